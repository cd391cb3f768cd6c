#include "ramp_builder.h"

#include <cmath>

namespace {

// The highest level a ramp entry holds.
constexpr double max_entry = 65535.0;

// Levels at or below this truncate past the smallest 32-bit integer.
constexpr double below_int32 = -2147483649.0;

// The stored level for one point of the curve: the level truncated toward
// zero. NaN and the infinities give 0, levels of 65535 and above saturate
// rather than wrap, and levels at or below -2^31 - 1 (beyond the 32-bit
// range) give 0; a negative level inside that range keeps its low 16
// bits, though no accepted operands give one. Each test is made in double
// before the cast, so no conversion can overflow.
std::uint16_t to_entry(double level) {
  if (std::isnan(level) || std::isinf(level) || level <= below_int32)
    return 0;
  if (level >= max_entry)
    return static_cast<std::uint16_t>(max_entry);
  return static_cast<std::uint16_t>(static_cast<std::int32_t>(level));
}

} // namespace

void build_ramp(std::uint16_t *entries, int ramp_size, int brightness, double gbase) {
  const double size = static_cast<double>(ramp_size);
  const double peak = static_cast<double>(brightness);
  for (int i = 0; i < ramp_size; ++i)
    entries[i] = to_entry(std::pow(static_cast<double>(i) / size, gbase) * peak);
}
