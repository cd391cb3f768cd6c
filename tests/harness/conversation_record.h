#ifndef XRAMP_TESTS_HARNESS_CONVERSATION_RECORD_H
#define XRAMP_TESTS_HARNESS_CONVERSATION_RECORD_H

// What the test server wrote down of one client: the byte order it chose,
// each request it sent, and how it ended; and the ramp that a
// SetGammaRamp request carried.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace harness {

// A request as the client sent it, in the byte order that it chose.
struct request {
  int major = 0;
  int minor = 0;
  std::vector<std::uint8_t> bytes;
  bool msb_first = false;

  std::uint32_t u16(std::size_t at) const;
};

struct conversation_record {
  std::vector<request> requests;
  std::string end;   // "end orderly" or "end abrupt"
  std::string order; // "lsb" or "msb", as the client chose

  // The one SetGammaRamp request, or null.
  const request *gamma_write() const;
  // The minor opcodes of the VidMode requests, in the order sent.
  std::vector<int> vidmode_minors() const;
};

// The record at `path`; empty where there is none.
conversation_record read_record(const std::filesystem::path &path);

// The three channels of a SetGammaRamp request, checked against its
// framing: the big form when the core length cannot hold it, and each
// channel padded to a whole number of words.
struct sent_ramp {
  std::uint32_t screen = 0;
  std::uint32_t size = 0;
  std::vector<std::uint16_t> red, green, blue;
};

sent_ramp decode_set_gamma_ramp(const request &r);

} // namespace harness

#endif
