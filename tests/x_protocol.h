#ifndef XRAMP_TESTS_X_PROTOCOL_H
#define XRAMP_TESTS_X_PROTOCOL_H

// The little of the X11 protocol that the test server speaks and the
// tests read back: opcodes, error codes, and numbers in the byte order
// that the client chose.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace x_protocol {

// Opcodes and codes of the X11 core protocol.
constexpr std::uint8_t op_get_property = 20;
constexpr std::uint8_t op_get_input_focus = 43;
constexpr std::uint8_t op_create_gc = 55;
constexpr std::uint8_t op_free_gc = 60;
constexpr std::uint8_t op_query_extension = 98;
constexpr std::uint8_t bad_request = 1;
constexpr std::uint8_t bad_value = 2;
constexpr std::uint8_t bad_access = 10;
constexpr std::uint8_t bad_alloc = 11;
constexpr std::uint8_t bad_length = 16;

// The opcodes that the test server gives its extensions (those of a
// real Xorg), and the VidMode requests for the gamma ramp.
constexpr std::uint8_t big_requests_major = 133;
constexpr std::uint8_t vidmode_major = 151;
constexpr std::uint8_t vidmode_first_error = 172;
constexpr std::uint8_t vidmode_client_not_local = vidmode_first_error + 5;
constexpr std::uint8_t vidmode_get_gamma_ramp = 17;
constexpr std::uint8_t vidmode_set_gamma_ramp = 18;
constexpr std::uint8_t vidmode_get_gamma_ramp_size = 19;

// The 16- or 32-bit number at byte `at` of `b`, most significant byte
// first or last.
inline std::uint32_t get16(bool msb_first, const std::vector<std::uint8_t> &b, std::size_t at) {
  const std::uint32_t first = b.at(at);
  const std::uint32_t second = b.at(at + 1);
  return msb_first ? first << 8 | second : second << 8 | first;
}

inline std::uint32_t get32(bool msb_first, const std::vector<std::uint8_t> &b, std::size_t at) {
  const std::uint32_t first = get16(msb_first, b, at);
  const std::uint32_t second = get16(msb_first, b, at + 2);
  return msb_first ? first << 16 | second : second << 16 | first;
}

} // namespace x_protocol

#endif
