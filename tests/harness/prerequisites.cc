/*
 * Answers from environment variables and the file system whether a test can run on this machine
 * and which binary it runs. Nothing is cached, so each call sees the current state.
 */
#include "prerequisites.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string_view>

namespace harness {

bool strict() {
  const char *required = std::getenv("XRAMP_REQUIRE_ALL");
  return required != nullptr && std::string(required) == "1";
}

bool on_path(const std::string &program) {
  const char *path = std::getenv("PATH");
  std::string_view folders = path != nullptr ? path : "";
  while (!folders.empty()) {
    const auto end = folders.find(':');
    // After the last colon `end` is npos and substr takes the whole rest. An empty entry, as in
    // "/bin::/usr/bin", is skipped rather than taken as the current folder.
    const std::string folder(folders.substr(0, end));
    if (!folder.empty() && access(std::string(folder).append("/").append(program).c_str(), X_OK) == 0)
      return true;
    folders = end == std::string_view::npos ? "" : folders.substr(end + 1);
  }
  return false;
}

std::optional<std::string> missing_program(const std::vector<std::pair<std::string, std::string>> &needed) {
  for (const auto &[program, package] : needed)
    if (!on_path(program))
      return std::string("needs ").append(program).append(" (Debian: ").append(package).append(")");
  return std::nullopt;
}

bool has_xorg_dummy_driver() {
  std::vector<std::filesystem::path> folders{"/usr/lib/xorg/modules"};
  std::error_code error;
  // With the error_code, a /usr/lib that cannot be opened gives an empty range instead of an
  // exception.
  for (const auto &entry : std::filesystem::directory_iterator("/usr/lib", error))
    folders.push_back(entry.path() / "xorg" / "modules");
  for (const auto &folder : folders)
    if (std::filesystem::exists(folder / "drivers" / "dummy_drv.so", error))
      return true;
  return false;
}

std::string xramp_binary() {
  const char *chosen = std::getenv("XRAMP_BINARY");
  // An XRAMP_BINARY that is set but empty counts as unset.
  return chosen != nullptr && *chosen != '\0' ? chosen : XRAMP_BUILT_BINARY;
}

} // namespace harness
