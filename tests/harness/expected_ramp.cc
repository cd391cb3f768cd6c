/*
 * Parses the operands and lets build_ramp fill the entries; a missing BRIGHTNESS throws from at(),
 * and a missing GBASE counts as 1.0.
 */
#include "expected_ramp.h"

#include "ramp_builder.h"

namespace harness {

std::vector<std::uint16_t> expected_ramp(int size, const std::vector<std::string> &operands) {
  const int brightness = std::stoi(operands.at(0));
  const double gbase = operands.size() > 1 ? std::stod(operands[1]) : 1.0;
  std::vector<std::uint16_t> entries(static_cast<std::size_t>(size));
  build_ramp(entries.data(), size, brightness, gbase);
  return entries;
}

} // namespace harness
