/*
 * Turns arbitrary parameter words into valid test names, so that "-1.5" becomes m1p5, and gives
 * the running test a folder named after its suite and name.
 */
#include "test_names.h"

#include <cctype>

#include <gtest/gtest.h>

namespace harness {

std::string test_name(const std::vector<std::string> &words) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string name;
  for (const auto &word : words) {
    if (!name.empty())
      name += '_';
    for (const char signed_c : word) {
      // isalnum needs a non-negative value, and so does the index into `hex`: the byte 0xc3
      // becomes xc3.
      const auto c = static_cast<unsigned char>(signed_c);
      if (std::isalnum(c) != 0 || c == '_') {
        name += static_cast<char>(c);
      } else if (c == '.') {
        name += 'p';
      } else if (c == '-') {
        name += 'm';
      } else {
        name += 'x';
        name += hex[c >> 4];
        name += hex[c & 0xf];
      }
    }
  }
  return name.empty() ? "none" : name;
}

std::filesystem::path test_work_dir() {
  static std::string prepared;
  const auto *info = testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  for (char &c : name)
    if (c == '/')
      c = '_';
  std::filesystem::path dir = std::filesystem::path(XRAMP_TEST_WORK_DIR) / name;
  // Only a test's first call empties the folder; later calls return it with the logs already
  // written there.
  if (prepared != name) {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    prepared = name;
  }
  return dir;
}

} // namespace harness
