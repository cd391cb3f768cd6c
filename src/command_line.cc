#include "command_line.h"

#include <cstdio>
#include <cstdlib>

const char *program_name = "xramp";

namespace {

constexpr int max_brightness = 65535;
constexpr double default_gbase = 1.0;

// The C locale's classes, written out so that a byte above 0x7f is never
// passed to <cctype> as a negative int.
constexpr bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads BRIGHTNESS the way atoi does (leading blanks, a sign, digits up to
// the first other character) but stops as soon as the value passes 65535,
// so a text beyond the range of int is refused instead of wrapping into it.
std::optional<int> accept_brightness(const char *text) {
  const char *cursor = text;
  while (is_space(*cursor))
    ++cursor;
  const bool negative = *cursor == '-';
  if (*cursor == '-' || *cursor == '+')
    ++cursor;
  int value = 0;
  for (; is_digit(*cursor); ++cursor) {
    value = value * 10 + (*cursor - '0');
    if (value > max_brightness)
      return std::nullopt;
  }
  if (value == 0) {
    // Zero only from the lone character 0: not "", "00", "-0" or " 0".
    if (is_digit(text[0]) && text[1] == '\0')
      return 0;
    return std::nullopt;
  }
  if (negative)
    return std::nullopt;
  return value;
}

std::optional<double> accept_gbase(const char *text) {
  const double gbase = std::strtod(text, nullptr);
  if (gbase == 0.0)
    return std::nullopt;
  return gbase;
}

} // namespace

std::optional<operands> accept_operands(std::span<const char *const> arguments) {
  if (arguments.size() != 2 && arguments.size() != 3)
    return std::nullopt;
  const std::optional<int> brightness = accept_brightness(arguments[1]);
  if (!brightness)
    return std::nullopt;
  if (arguments.size() == 2)
    return operands{*brightness, default_gbase};
  const std::optional<double> gbase = accept_gbase(arguments[2]);
  if (!gbase)
    return std::nullopt;
  return operands{*brightness, *gbase};
}

void print_usage() {
  std::fprintf(stderr, "%s builds a brightness ramp for X11.\n\n", program_name);
  std::fprintf(stderr, "usage:  %s BRIGHTNESS [ GBASE ]\n\n", program_name);
  std::fputs("where BRIGHTNESS is a number from 0 to 65535.\n", stderr);
  std::fputs("where GBASE is a float number from 0.0 to 10.0. (default=1.0)\n", stderr);
  std::exit(1);
}
