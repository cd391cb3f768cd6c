// Checks operand acceptance against a model written another way: strtol
// with errno for BRIGHTNESS and strtod for GBASE, with the character class
// of the lone-digit rule checked in full.
//
// Input: the first byte chooses the operand count (0 to 3), the rest is
// split at NUL bytes into the operands.

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "command_line.h"

namespace {

std::optional<operands> model(const std::vector<std::string> &operand_texts) {
  if (operand_texts.empty() || operand_texts.size() > 2)
    return std::nullopt;
  const char *text = operand_texts[0].c_str();
  errno = 0;
  char *end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (errno == ERANGE || value < INT_MIN || value > INT_MAX)
    return std::nullopt;
  if (value == 0) {
    const std::string &whole = operand_texts[0];
    const bool lone_digit = whole.size() == 1 && std::strchr("0123456789", whole[0]) != nullptr;
    if (!lone_digit)
      return std::nullopt;
  } else if (static_cast<unsigned>(value) >= 65536U) {
    return std::nullopt;
  }
  double gbase = 1.0;
  if (operand_texts.size() == 2) {
    gbase = std::strtod(operand_texts[1].c_str(), nullptr);
    if (gbase == 0.0)
      return std::nullopt;
  }
  return operands{static_cast<int>(value), gbase};
}

bool same(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

} // namespace

// libFuzzer's entry point, by the name it looks for.
// NOLINTNEXTLINE(readability-identifier-naming)
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size == 0)
    return 0;
  const std::size_t count = data[0] % 4;
  std::vector<std::string> operand_texts;
  std::string current;
  for (std::size_t i = 1; i < size && operand_texts.size() < count; ++i) {
    if (data[i] == 0) {
      operand_texts.push_back(current);
      current.clear();
    } else {
      current.push_back(static_cast<char>(data[i]));
    }
  }
  if (operand_texts.size() < count)
    operand_texts.push_back(current);

  std::vector<const char *> arguments{"xramp"};
  for (const auto &text : operand_texts)
    arguments.push_back(text.c_str());
  const auto accepted = accept_operands(arguments);
  const auto expected = model(operand_texts);

  const bool agree =
      accepted.has_value() == expected.has_value() &&
      (!accepted || (accepted->brightness == expected->brightness && same(accepted->gbase, expected->gbase)));
  if (!agree) {
    std::fprintf(stderr, "acceptance differs from the model for:");
    for (const auto &text : operand_texts)
      std::fprintf(stderr, " \"%s\"", text.c_str());
    std::fprintf(stderr, "\n  accepted: %s, model: %s\n", accepted ? "yes" : "no", expected ? "yes" : "no");
    std::abort();
  }
  return 0;
}
