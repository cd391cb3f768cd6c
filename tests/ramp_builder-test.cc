#include "ramp_builder.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_names.h"

namespace {

std::vector<std::uint16_t> ramp(int size, int brightness, double gbase) {
  std::vector<std::uint16_t> entries(static_cast<std::size_t>(size), 0xbeef);
  build_ramp(entries.data(), size, brightness, gbase);
  return entries;
}

struct worked_value {
  int size;
  int brightness;
  double gbase;
  std::map<int, std::uint16_t> entries; // index -> expected entry
};

class ramp_builder_worked_values : public testing::TestWithParam<worked_value> {};

TEST_P(ramp_builder_worked_values, gives_the_worked_entries) {
  const auto &value = GetParam();
  const auto entries = ramp(value.size, value.brightness, value.gbase);
  for (const auto &[index, expected] : value.entries)
    EXPECT_EQ(entries.at(static_cast<std::size_t>(index)), expected) << "entry " << index;
}

INSTANTIATE_TEST_SUITE_P(
    table, ramp_builder_worked_values,
    testing::Values(
        worked_value{
            256, 65535, 1.0, {{0, 0}, {1, 255}, {2, 511}, {127, 32511}, {128, 32767}, {254, 65023}, {255, 65279}}},
        worked_value{256, 40000, 1.0, {{0, 0}, {1, 156}, {128, 20000}, {255, 39843}}},
        worked_value{4, 32768, 2.0, {{0, 0}, {1, 2048}, {2, 8192}, {3, 18432}}},
        worked_value{8, 1000, 0.5, {{0, 0}, {1, 353}, {2, 500}, {3, 612}, {4, 707}, {5, 790}, {6, 866}, {7, 935}}},
        worked_value{1, 65535, 1.0, {{0, 0}}},
        // A negative exponent: entry 0 is infinite and stores 0.
        worked_value{4, 100, -1.0, {{0, 0}, {1, 400}, {2, 200}, {3, 133}}},
        // Levels above the 16-bit range saturate instead of keeping their
        // low 16 bits (65280 for entry 1 here).
        worked_value{256, 65535, -1.0, {{0, 0}, {1, 65535}, {2, 65535}, {255, 65535}}},
        worked_value{4, 65535, -0.5, {{0, 0}, {1, 65535}, {3, 65535}}},
        // Entry 1 here is 65535 * 256^2, past the 32-bit range: still 65535.
        worked_value{256, 65535, -2.0, {{0, 0}, {1, 65535}, {2, 65535}, {128, 65535}, {255, 65535}}},
        // Whole levels from fractions that binary cannot hold (1/3, 120/256
        // is fine but 256/120 is not): a double holds the product exactly
        // as the whole number, which wider intermediate arithmetic, rounded
        // twice, misses by one.
        worked_value{3, 30000, 1.0, {{0, 0}, {1, 10000}, {2, 20000}}},
        worked_value{3, 65535, 1.0, {{0, 0}, {1, 21845}, {2, 43690}}},
        worked_value{256, 30000, -1.0, {{120, 64000}, {192, 40000}, {240, 32000}}},
        // (153 / 255)^3 is 0.216 exactly, but the double nearest 0.6 lies
        // below it, so the level is 8639.99...: pow(153, 3) / pow(255, 3)
        // would give 8640.
        worked_value{255, 40000, 3.0, {{153, 8639}}},
        // Products that the x87 unit of 32-bit x86 rounds twice, to its
        // 64-bit mantissa and then to a double, unless it is set to
        // double's 53 bits: 3/11 * 22539 is 6146.99... rounded once,
        // and the exact 6147 rounded twice; 40965 / (5/7) is 57350.99...,
        // and 57351.
        worked_value{11, 22539, 1.0, {{3, 6146}}}, worked_value{7, 40965, -1.0, {{5, 57350}}}),
    [](const auto &param_info) {
      const auto &value = param_info.param;
      char gbase[32];
      std::snprintf(gbase, sizeof gbase, "%g", value.gbase);
      return harness::test_name(
          {"size", std::to_string(value.size), "brightness", std::to_string(value.brightness), "gbase", gbase});
    });

// The double nearest to `exact`, where `estimate` is within one unit in
// the last place of it and `residual(c)` gives exact - c exactly (by fma)
// for each candidate c. Independent of the precision that the hardware
// computes in, so the reference is the same on every architecture.
template <typename residual_of> double nearest(double estimate, residual_of residual) {
  double best = estimate;
  for (const double candidate : {std::nextafter(estimate, -HUGE_VAL), std::nextafter(estimate, HUGE_VAL)}) {
    const double here = std::fabs(residual(candidate));
    const double there = std::fabs(residual(best));
    int exponent = 0;
    // A tie goes to the even mantissa, as the hardware rounds.
    if (here < there || (here == there && std::fmod(std::ldexp(std::frexp(candidate, &exponent), 53), 2.0) == 0.0))
      best = candidate;
  }
  return best;
}

// The curve's entry i: x = i / n and p * BRIGHTNESS each rounded once to
// double, then truncated.
std::uint16_t reference_entry(int i, int size, int brightness, double gbase) {
  const auto dividend = static_cast<double>(i);
  const auto divisor = static_cast<double>(size);
  const auto peak = static_cast<double>(brightness);
  volatile double stored = dividend / divisor;
  const double x = nearest(stored, [&](double q) { return std::fma(-q, divisor, dividend); });
  stored = std::pow(x, gbase);
  const double p = stored;
  stored = p * peak;
  const double level = nearest(stored, [&](double v) { return -std::fma(-p, peak, v); });
  return static_cast<std::uint16_t>(static_cast<int>(level));
}

TEST(ramp_builder, matches_truncated_power_curve_bit_for_bit) {
  for (const int brightness : {65535, 40000, 30000, 1000})
    for (const double gbase : {1.0, 2.2, 0.5, 0.45, 3.0})
      for (const int size : {1, 3, 255, 256, 1024, 4096, 65535}) {
        const auto entries = ramp(size, brightness, gbase);
        for (int i = 0; i < size; ++i)
          ASSERT_EQ(entries[static_cast<std::size_t>(i)], reference_entry(i, size, brightness, gbase))
              << "size " << size << " brightness " << brightness << " gbase " << gbase << " entry " << i;
      }
}

TEST(ramp_builder, zero_brightness_gives_all_zeros_for_every_exponent) {
  const double inf = std::numeric_limits<double>::infinity();
  for (const double gbase : {1.0, 2.2, -1.0, -2.0, 1e300, 1e-320, inf, -inf, std::nan("")})
    for (const auto entry : ramp(256, 0, gbase))
      ASSERT_EQ(entry, 0) << "gbase " << gbase;
}

TEST(ramp_builder, not_a_number_or_infinite_exponent_gives_all_zeros) {
  const double inf = std::numeric_limits<double>::infinity();
  for (const double gbase : {std::nan(""), -std::nan(""), inf, -inf})
    for (const auto entry : ramp(256, 65535, gbase))
      ASSERT_EQ(entry, 0) << "gbase " << gbase;
}

TEST(ramp_builder, extreme_exponents_stay_in_range) {
  // 1e300 sends every entry below 1 to 0; -1e300 sends it to +inf, which
  // stores 0; a subnormal exponent rounds every power but 0's to 1.
  for (const auto entry : ramp(256, 65535, 1e300))
    EXPECT_EQ(entry, 0);
  for (const auto entry : ramp(256, 65535, -1e300))
    EXPECT_EQ(entry, 0);
  const auto flat = ramp(256, 65535, 1e-320);
  EXPECT_EQ(flat[0], 0);
  for (std::size_t i = 1; i < flat.size(); ++i)
    EXPECT_EQ(flat[i], 65535) << "entry " << i;
}

TEST(ramp_builder, writes_nothing_for_empty_or_negative_size) {
  for (const int size : {0, -1, -65536}) {
    std::vector<std::uint16_t> entries(4, 0xbeef);
    build_ramp(entries.data(), size, 65535, 1.0);
    EXPECT_EQ(entries, std::vector<std::uint16_t>(4, 0xbeef)) << "size " << size;
  }
}

TEST(ramp_builder, overwrites_every_earlier_entry) {
  for (const std::uint16_t fill : {std::uint16_t{0}, std::uint16_t{0xffff}}) {
    std::vector<std::uint16_t> entries(256, fill);
    build_ramp(entries.data(), 256, 40000, 1.0);
    EXPECT_EQ(entries, ramp(256, 40000, 1.0));
  }
}

} // namespace
