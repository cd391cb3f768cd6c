#ifndef XRAMP_TESTS_HARNESS_EXPECTED_RAMP_H
#define XRAMP_TESTS_HARNESS_EXPECTED_RAMP_H

#include <cstdint>
#include <string>
#include <vector>

namespace harness {

// What the builder makes of `operands` (BRIGHTNESS, then GBASE if given)
// for a ramp of `size` entries: the ramp xramp is expected to send.
std::vector<std::uint16_t> expected_ramp(int size, const std::vector<std::string> &operands);

} // namespace harness

#endif
