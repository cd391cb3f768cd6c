#ifndef XRAMP_TESTS_HARNESS_TEST_NAMES_H
#define XRAMP_TESTS_HARNESS_TEST_NAMES_H

// Names for parameterized tests, and the running test's own folder.

#include <filesystem>
#include <string>
#include <vector>

namespace harness {

// A test name for a parameter: `words` joined by '_', with '.' as p, '-'
// as m and every other character that a name cannot hold as x and its hex
// code.
std::string test_name(const std::vector<std::string> &words);

// A fresh folder for the running test, under the build tree, kept
// afterwards so that server logs can be read.
std::filesystem::path test_work_dir();

} // namespace harness

#endif
