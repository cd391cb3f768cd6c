#ifndef XRAMP_TESTS_HARNESS_X_SERVERS_H
#define XRAMP_TESTS_HARNESS_X_SERVERS_H

// A private X server per test: how each is started, reached and stopped.
// tools/lib/private-xorg.sh starts an Xorg of the same recipe for
// scripts/run and the shell tests, which build no test code; every C++
// test starts its servers here.

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "prerequisites.h"
#include "test_names.h"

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

} // namespace harness

// Starts a server into `server`, or skips the test (fails in strict mode).
#define XRAMP_START_SERVER(server, starter)                                                                            \
  do {                                                                                                                 \
    std::string start_failure;                                                                                         \
    (server) = (starter)(harness::test_work_dir(), start_failure);                                                     \
    if (!(server))                                                                                                     \
      XRAMP_SKIP_OR_FAIL("X server did not start: " + start_failure);                                                  \
  } while (0)

#endif
