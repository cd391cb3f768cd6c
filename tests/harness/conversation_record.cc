/*
 * Parses the test server's line-based record of a client back into requests, and decodes the ramp
 * carried by one of them. The order line has to come before the request lines, because each
 * request copies the byte order known at that point and every later 16-bit read of it depends on
 * that copy.
 */
#include "conversation_record.h"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "x_protocol.h"

namespace harness {

namespace {

std::vector<std::uint8_t> from_hex(const std::string &hex) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

} // namespace

std::uint32_t request::u16(std::size_t at) const { return x_protocol::get16(msb_first, bytes, at); }

const request *conversation_record::gamma_write() const {
  for (const auto &r : requests)
    if (r.major == x_protocol::vidmode_major && r.minor == x_protocol::vidmode_set_gamma_ramp)
      return &r;
  return nullptr;
}

std::vector<int> conversation_record::vidmode_minors() const {
  std::vector<int> minors;
  for (const auto &r : requests)
    if (r.major == x_protocol::vidmode_major)
      minors.push_back(r.minor);
  return minors;
}

conversation_record read_record(const std::filesystem::path &path) {
  conversation_record record;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string kind;
    words >> kind;
    if (kind == "order") {
      words >> record.order;
    } else if (kind == "request") {
      request r;
      std::string hex;
      words >> r.major >> r.minor >> hex;
      r.bytes = from_hex(hex);
      r.msb_first = record.order == "msb";
      record.requests.push_back(std::move(r));
    } else {
      // Any line of another kind lands here, a blank one included, and the last such line wins.
      record.end = line;
    }
  }
  return record;
}

sent_ramp decode_set_gamma_ramp(const request &r) {
  sent_ramp ramp;
  // A zero in the 16-bit length field marks the big form, whose extra 32-bit length moves the
  // fields that follow from offset 4 to 8.
  const bool big = r.u16(2) == 0;
  const std::size_t at = big ? 8 : 4;
  ramp.screen = r.u16(at);
  ramp.size = r.u16(at + 2);
  // Rounds up to an even count, as two entries fill a 4-byte word: size 5 gives 6, so each channel
  // takes 12 bytes.
  const std::size_t padded = (ramp.size + 1) & ~1U;
  EXPECT_EQ(r.bytes.size(), at + 4 + padded * 2 * 3) << "request length does not fit the ramp size";
  std::size_t offset = at + 4;
  for (auto *channel : {&ramp.red, &ramp.green, &ramp.blue}) {
    for (std::size_t i = 0; i < ramp.size; ++i)
      channel->push_back(static_cast<std::uint16_t>(r.u16(offset + 2 * i)));
    offset += padded * 2;
  }
  return ramp;
}

} // namespace harness
