/*
 * Drives accept_operands with tables of operand lists and checks which it refuses and which
 * numbers it returns for the rest. Each table row becomes one test: its operands go through
 * accept, which puts a program name in front of them, and the test body compares the result with
 * the row's expected values. The three tables vary the operand count, BRIGHTNESS and GBASE in
 * turn. The function is called in process, so no X server or child process is involved.
 */
#include "command_line.h"

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_names.h"

namespace {

// The pointers borrow the caller's strings, which outlive the call; the result holds only numbers,
// so nothing points back into them.
std::optional<operands> accept(const std::vector<std::string> &operand_texts) {
  std::vector<const char *> arguments{"xramp"};
  // The reference matters: a copy would be destroyed after each pass and leave its c_str() pointer
  // dangling.
  for (const auto &text : operand_texts)
    arguments.push_back(text.c_str());
  return accept_operands(arguments);
}

// One table row. With brightness at nullopt, gbase is never compared; a row that omits gbase
// expects 1.0, the value used when GBASE is not given.
struct acceptance_case {
  std::vector<std::string> operands;
  std::optional<int> brightness; // nullopt: refused
  double gbase = 1.0;
};

// GoogleTest looks for this name to print a parameter.
void PrintTo(const acceptance_case &c, std::ostream *out) { // NOLINT(readability-identifier-naming)
  *out << "{";
  for (const auto &text : c.operands)
    *out << " \"" << text << "\"";
  *out << " }";
}

std::string case_name(const testing::TestParamInfo<acceptance_case> &info) {
  std::vector<std::string> words{info.param.brightness ? "accepts" : "refuses"};
  words.insert(words.end(), info.param.operands.begin(), info.param.operands.end());
  // GoogleTest needs distinct names within a suite; the index provides that even if two rows'
  // words give the same text.
  return harness::test_name(words) + "_" + std::to_string(info.index);
}

class operand_acceptance : public testing::TestWithParam<acceptance_case> {};

TEST_P(operand_acceptance, accepts_or_refuses) {
  const auto &expected = GetParam();
  const auto accepted = accept(expected.operands);
  if (!expected.brightness) {
    if (accepted)
      ADD_FAILURE() << "accepted as " << accepted->brightness << ", " << accepted->gbase;
    return;
  }
  // ADD_FAILURE does not leave the function, so the return keeps the empty optional from being
  // dereferenced below.
  if (!accepted) {
    ADD_FAILURE() << "refused";
    return;
  }
  EXPECT_EQ(accepted->brightness, *expected.brightness);
  // NaN is unequal to itself, so EXPECT_EQ would fail even on the right result.
  if (std::isnan(expected.gbase))
    EXPECT_TRUE(std::isnan(accepted->gbase));
  else
    EXPECT_EQ(accepted->gbase, expected.gbase);
}

constexpr std::nullopt_t refused = std::nullopt;
const double inf = std::numeric_limits<double>::infinity();

// With the program name in front, these rows make vectors of 1, 4 and 5 arguments, around the
// accepted sizes 2 and 3.
INSTANTIATE_TEST_SUITE_P(operand_count, operand_acceptance,
                         testing::Values(acceptance_case{{}, refused}, acceptance_case{{"1", "2", "3"}, refused},
                                         acceptance_case{{"1", "2", "3", "4"}, refused}),
                         case_name);

// 4295007296 is 2^32 + 40000, which would wrap to a valid 40000; the reader stops at its sixth
// digit, where 42950 becomes 429500. In "\3775" the octal escape ends after three digits, giving
// byte 0xff and then '5'.
INSTANTIATE_TEST_SUITE_P(
    brightness, operand_acceptance,
    testing::Values(
        // The range and its ends.
        acceptance_case{{"1"}, 1}, acceptance_case{{"40000"}, 40000}, acceptance_case{{"65535"}, 65535},
        acceptance_case{{"65536"}, refused}, acceptance_case{{"-1"}, refused}, acceptance_case{{"-65535"}, refused},
        // atoi's reading: blanks, a sign, digits up to the first other character.
        acceptance_case{{" \t\n\v\f\r42"}, 42}, acceptance_case{{"+42"}, 42}, acceptance_case{{"12abc"}, 12},
        acceptance_case{{"7.9"}, 7}, acceptance_case{{"000040000"}, 40000}, acceptance_case{{"5 6"}, 5},
        acceptance_case{{"0x10"}, refused}, acceptance_case{{"- 5"}, refused}, acceptance_case{{"+-5"}, refused},
        acceptance_case{{"abc"}, refused}, acceptance_case{{"\3775"}, refused},
        // Blanks come before the sign, never between sign and digits; the
        // digits end at the first character that is not one, ':' included.
        acceptance_case{{" -5"}, refused}, acceptance_case{{" +5"}, 5}, acceptance_case{{":"}, refused},
        acceptance_case{{"4000:"}, 4000}, acceptance_case{{"4000/"}, 4000},
        // Zero comes only from the lone character 0.
        acceptance_case{{"0"}, 0}, acceptance_case{{""}, refused}, acceptance_case{{"00"}, refused},
        acceptance_case{{"+0"}, refused}, acceptance_case{{"-0"}, refused}, acceptance_case{{" 0"}, refused},
        acceptance_case{{"0 "}, refused}, acceptance_case{{"0abc"}, refused}, acceptance_case{{"a"}, refused},
        // One character that converts to nothing is no zero either.
        acceptance_case{{"+"}, refused}, acceptance_case{{"-"}, refused}, acceptance_case{{" "}, refused},
        acceptance_case{{"9"}, 9},
        // Beyond the range of int: refused, never wrapped into range.
        acceptance_case{{"2147483647"}, refused}, acceptance_case{{"2147483648"}, refused},
        acceptance_case{{"4294967296"}, refused}, acceptance_case{{"4295007296"}, refused},
        acceptance_case{{"99999999999999999999"}, refused}, acceptance_case{{"-4294967295"}, refused},
        acceptance_case{{"-2147483648"}, refused}, acceptance_case{{"18446744073709591616"}, refused}),
    case_name);

// Only a value of zero is refused, so -1 and 11 pass. Text that converts to nothing also reads as
// 0, as does 1e-400 by underflow, while 1e400 overflows to infinity and is accepted.
INSTANTIATE_TEST_SUITE_P(
    gbase, operand_acceptance,
    testing::Values(acceptance_case{{"40000"}, 40000, 1.0}, acceptance_case{{"40000", "2.2"}, 40000, 2.2},
                    acceptance_case{{"40000", "-1"}, 40000, -1.0}, acceptance_case{{"40000", "11"}, 40000, 11.0},
                    acceptance_case{{"40000", " 0.5x"}, 40000, 0.5}, acceptance_case{{"40000", "0x1p-2"}, 40000, 0.25},
                    acceptance_case{{"40000", "nan"}, 40000, std::nan("")},
                    acceptance_case{{"40000", "inf"}, 40000, inf}, acceptance_case{{"40000", "-infinity"}, 40000, -inf},
                    acceptance_case{{"40000", "1e400"}, 40000, inf}, acceptance_case{{"40000", "0"}, refused},
                    acceptance_case{{"40000", "0.0"}, refused}, acceptance_case{{"40000", "-0"}, refused},
                    acceptance_case{{"40000", "abc"}, refused}, acceptance_case{{"40000", ""}, refused},
                    acceptance_case{{"40000", "1e-400"}, refused},
                    // Subnormal exponents are not zero: accepted as they stand.
                    acceptance_case{{"40000", "4.9e-324"}, 40000, 4.9e-324},
                    acceptance_case{{"40000", "-1e-320"}, 40000, -1e-320},
                    // BRIGHTNESS is refused before GBASE is looked at.
                    acceptance_case{{"65536", "2.2"}, refused}),
    case_name);

} // namespace
