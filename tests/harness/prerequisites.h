#ifndef XRAMP_TESTS_HARNESS_PREREQUISITES_H
#define XRAMP_TESTS_HARNESS_PREREQUISITES_H

// What a test needs from the machine, and what it does when the machine
// lacks it: it skips, naming the program and its Debian package, or in
// the project's strict mode (XRAMP_REQUIRE_ALL=1) it fails. The shell
// tests' half of this rule is tests/lib/test-lib.sh.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace harness {

// True in the project's own strict mode (XRAMP_REQUIRE_ALL=1, and no
// other value), where whatever the machine lacks (a server, a tool) fails
// the test rather than skipping it.
bool strict();

// Whether `program` is a command in a folder of PATH.
bool on_path(const std::string &program);

// Of the programs `needed`, each with its Debian package, the first one
// missing as "needs PROGRAM (Debian: PACKAGE)", or nothing.
std::optional<std::string> missing_program(const std::vector<std::pair<std::string, std::string>> &needed);

bool has_xorg_dummy_driver();

// The xramp under test: the one that XRAMP_BINARY names, such as an
// installed /usr/bin/xramp, or else the one this build made.
std::string xramp_binary();

} // namespace harness

// Skips the running test for `reason`, or fails it in strict mode.
#define XRAMP_SKIP_OR_FAIL(reason)                                                                                     \
  do {                                                                                                                 \
    if (harness::strict())                                                                                             \
      FAIL() << (reason) << " (XRAMP_REQUIRE_ALL=1: a skip is a failure)";                                             \
    GTEST_SKIP() << (reason);                                                                                          \
  } while (0)

#endif
