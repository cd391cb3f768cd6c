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

#if defined(__i386__) && !defined(__SSE2_MATH__)
// The x87 unit of 32-bit x86 rounds every result to a 64-bit mantissa,
// and rounding that again to a double can give another double than one
// rounding would: 3/11 times 22539 is 6146.99... rounded once, and the
// exact 6147 rounded twice, and the entry came out 6147. So the unit
// rounds the quotient and the product to double's 53 bits. Each result
// is also stored as a double, which brings its exponent into double's
// range; no entry is known to need that (none in a search of every entry
// of ramps up to 40 entries, and of the overflowing exponents): the
// quotient lies in [0, 1), and a product past double's range is infinite
// to std::isinf, which compares it with the largest double. pow runs at
// the unit's own precision, which it needs; its result is stored too,
// though glibc's pow returns a double's value already (the same search
// found no entry that the store changes), for a C library whose pow
// returns the register's wider value.
constexpr std::uint16_t precision_bits = 0x0300;
constexpr std::uint16_t double_precision = 0x0200;

std::uint16_t x87_control() {
  std::uint16_t control = 0;
  asm volatile("fnstcw %0" : "=m"(control));
  return control;
}

// `value` passes through the instruction, so that the arithmetic that
// makes it comes before the switch and the arithmetic that uses it after.
double with_x87_control(std::uint16_t control, double value) {
  asm volatile("fldcw %1" : "+t"(value) : "m"(control));
  return value;
}

double as_double(double value) {
  volatile double stored = value;
  return stored;
}

template <typename operation> double rounded_once(double left, double right, operation apply) {
  const std::uint16_t extended = x87_control();
  const auto rounding = static_cast<std::uint16_t>((extended & ~precision_bits) | double_precision);
  left = with_x87_control(rounding, left);
  return as_double(with_x87_control(extended, apply(left, right)));
}

double quotient(double dividend, double divisor) {
  return rounded_once(dividend, divisor, [](double left, double right) { return left / right; });
}

double power(double base, double exponent) { return as_double(std::pow(base, exponent)); }

double product(double factor, double other) {
  return rounded_once(factor, other, [](double left, double right) { return left * right; });
}
#else
// Everywhere else double arithmetic rounds once, to double.
double quotient(double dividend, double divisor) { return dividend / divisor; }

double power(double base, double exponent) { return std::pow(base, exponent); }

double product(double factor, double other) { return factor * other; }
#endif

} // namespace

void build_ramp(std::uint16_t *entries, int ramp_size, int brightness, double gbase) {
  const double size = static_cast<double>(ramp_size);
  const double peak = static_cast<double>(brightness);
  for (int i = 0; i < ramp_size; ++i)
    entries[i] = to_entry(product(power(quotient(static_cast<double>(i), size), gbase), peak));
}
