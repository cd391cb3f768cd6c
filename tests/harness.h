#ifndef XRAMP_TESTS_HARNESS_H
#define XRAMP_TESTS_HARNESS_H

// What the end-to-end tests share: a private X server per test, started
// from any command line that takes -displayfd, and a way to run a program
// and keep everything it wrote.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace harness {

// A running X server. The destructor stops it and its process group by its
// recorded pid: SIGTERM, then SIGKILL if it has not gone within a few
// seconds.
class x_server {
public:
  x_server(pid_t pid, int display_number) : pid_(pid), display_number_(display_number) {}
  x_server(const x_server &) = delete;
  x_server &operator=(const x_server &) = delete;
  ~x_server();

  // Appended rather than "+": GCC 12 at -O3 warns falsely (-Wrestrict) on ":" + a string.
  std::string display() const { return std::string(":").append(std::to_string(display_number_)); }
  int display_number() const { return display_number_; }
  // Waits for the server to end by itself, for servers that serve one client.
  std::optional<int> wait_for_exit(int timeout_ms);

private:
  pid_t pid_;
  int display_number_;
  bool reaped_ = false;
};

// Starts `command` with "-displayfd N" appended and its output in
// `log_name` inside `work_dir`, and reads the display number back. Returns
// null, with the reason in `why`, when the server does not come up.
std::unique_ptr<x_server> start_x_server(std::vector<std::string> command, const std::filesystem::path &work_dir,
                                         const std::string &log_name, std::string &why);

// Xorg with the dummy video driver, from a config of the test's own.
std::unique_ptr<x_server> start_xorg(const std::filesystem::path &work_dir, std::string &why);

// The same with two screens, each with a ramp of its own.
std::unique_ptr<x_server> start_xorg_two_screens(const std::filesystem::path &work_dir, std::string &why);

// The one-screen Xorg, listening on TCP as well.
std::unique_ptr<x_server> start_xorg_tcp(const std::filesystem::path &work_dir, std::string &why);

// Weston, headless, serving an X display through Xwayland, with a runtime
// folder of its own.
std::unique_ptr<x_server> start_weston_xwayland(const std::filesystem::path &work_dir, std::string &why);

// Xvfb, a real server without the XFree86-VidModeExtension.
std::unique_ptr<x_server> start_xvfb(const std::filesystem::path &work_dir, std::string &why);

// A fresh folder for the running test, under the build tree, kept
// afterwards so that server logs can be read.
std::filesystem::path test_work_dir();

struct run_result {
  int status = -1; // exit status, or -1 when killed by a signal
  int signal = 0;  // the signal that ended it, if any
  std::string out; // standard output
  std::string err; // standard error
};

// Runs `path` with exactly `arguments` as its argument vector (argv[0]
// included, which may differ from the path, or be absent) in the current
// environment changed by `environment`: a value sets a variable, nullopt
// removes it. The descriptors in `closed` (of 0, 1 and 2) are closed in
// the program, as a daemon may start it; what it would write there is lost.
run_result run(const std::string &path, const std::vector<std::string> &arguments,
               const std::map<std::string, std::optional<std::string>> &environment = {},
               const std::vector<int> &closed = {});

// What the builder makes of `operands` (BRIGHTNESS, then GBASE if given)
// for a ramp of `size` entries: the ramp xramp is expected to send.
std::vector<std::uint16_t> expected_ramp(int size, const std::vector<std::string> &operands);

// A test name for a parameter: `words` joined by '_', with '.' as p, '-'
// as m and every other character that a name cannot hold as x and its hex
// code.
std::string test_name(const std::vector<std::string> &words);

// The xramp under test: the one that XRAMP_BINARY names, such as an
// installed /usr/bin/xramp, or else the one this build made.
std::string xramp_binary();

// True in the project's own strict mode (XRAMP_REQUIRE_ALL=1), where
// whatever the machine lacks (a server, a tool) fails the test rather
// than skipping it.
bool strict();

} // namespace harness

// Skips the running test for `reason`, or fails it in strict mode.
#define XRAMP_SKIP_OR_FAIL(reason)                                                                                     \
  do {                                                                                                                 \
    if (harness::strict())                                                                                             \
      FAIL() << (reason) << " (XRAMP_REQUIRE_ALL=1: a skip is a failure)";                                             \
    GTEST_SKIP() << (reason);                                                                                          \
  } while (0)

// Starts a server into `server`, or skips the test (fails in strict mode).
#define XRAMP_START_SERVER(server, starter)                                                                            \
  do {                                                                                                                 \
    std::string start_failure;                                                                                         \
    (server) = (starter)(harness::test_work_dir(), start_failure);                                                     \
    if (!(server))                                                                                                     \
      XRAMP_SKIP_OR_FAIL("X server did not start: " + start_failure);                                                  \
  } while (0)

#endif
