// What the harness's own tests need a test process of its own for: one
// that starts a server and is then killed, and one whose work folder is
// looked at across two runs. Run only by harness-test.cc, never by ctest.

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "test_names.h"
#include "x_servers.h"

namespace {

const char *required(const char *name) {
  const char *value = std::getenv(name);
  return value != nullptr ? value : "";
}

// Starts a server that writes its pid to XRAMP_HARNESS_PID_FILE, then
// waits to be killed.
TEST(harness_helper, starts_a_server_and_waits) {
  const std::string pid_file = required("XRAMP_HARNESS_PID_FILE");
  ASSERT_NE(pid_file, "");
  std::string why;
  const auto server = harness::start_x_server(
      {"/bin/sh", "-c", "echo $$ >\"$0.part\" && mv \"$0.part\" \"$0\" && echo 42 >&\"$2\" && exec sleep 300",
       pid_file},
      harness::test_work_dir(), "server.log", why);
  ASSERT_NE(server, nullptr) << why;
  std::this_thread::sleep_for(std::chrono::seconds(300));
}

// With XRAMP_HARNESS_MODE=write, leaves a file in the test's folder; with
// check, expects the folder that it is given to be empty.
TEST(harness_helper, leaves_a_file_in_its_folder) {
  const std::string mode = required("XRAMP_HARNESS_MODE");
  const auto dir = harness::test_work_dir();
  if (mode == "write") {
    std::ofstream(dir / "left-behind") << "from an earlier run\n";
  } else {
    ASSERT_EQ(mode, "check");
    EXPECT_TRUE(std::filesystem::is_empty(dir)) << dir << " holds what an earlier run left";
  }
}

// A server test as every other: it skips, or fails in strict mode, where
// Xvfb cannot start.
TEST(harness_helper, needs_xvfb) {
  std::unique_ptr<harness::x_server> server;
  XRAMP_START_SERVER(server, harness::start_xvfb);
}

} // namespace
