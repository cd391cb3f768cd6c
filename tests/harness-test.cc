// The harness's own guarantees, each of which the other tests rely on
// without seeing it: a server is stopped with its whole process group,
// and ends when its test process ends however that ends; a server's exit
// status is its own; run() sets and removes environment variables as
// asked; each test starts with an empty folder; a test whose server is
// missing skips, or fails in strict mode.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "processes.h"
#include "test_names.h"
#include "x_servers.h"

namespace {

// Whether `pid` is a process that has not ended: a zombie, which nobody
// has reaped yet, has ended.
bool running(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line))
    return false;
  const auto state = line.find(") ");
  return state != std::string::npos && line.at(state + 2) != 'Z';
}

// Waits up to `seconds` for `pid` to end.
bool ends_within(pid_t pid, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (running(pid) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return !running(pid);
}

// The pid written to `path`, once it is there.
pid_t pid_in(const std::filesystem::path &path, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!std::filesystem::exists(path) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::ifstream in(path);
  pid_t pid = 0;
  in >> pid;
  return pid;
}

TEST(harness, stops_a_server_with_its_whole_process_group) {
  const auto dir = harness::test_work_dir();
  const auto pid_file = dir / "child.pid";
  std::string why;
  auto server = harness::start_x_server(
      {"/bin/sh", "-c", "sleep 300 & echo $! >\"$0\"; echo 42 >&\"$2\"; wait", pid_file.string()}, dir, "server.log",
      why);
  ASSERT_NE(server, nullptr) << why;
  EXPECT_EQ(server->display_number(), 42);
  const pid_t child = pid_in(pid_file, 10);
  ASSERT_GT(child, 0);
  ASSERT_TRUE(running(child));
  server.reset();
  EXPECT_TRUE(ends_within(child, 5)) << "the server's own child outlived it";
}

TEST(harness, gives_a_servers_own_exit_status) {
  for (const auto &[script, status] :
       std::vector<std::pair<std::string, int>>{{"exit 0", 0}, {"exit 3", 3}, {"kill -TERM $$", 128 + SIGTERM}}) {
    std::string why;
    const auto server = harness::start_x_server({"/bin/sh", "-c", "echo 42 >&\"$2\"; " + script, "sh"},
                                                harness::test_work_dir(), "server.log", why);
    ASSERT_NE(server, nullptr) << why;
    EXPECT_EQ(server->wait_for_exit(10000), status) << script;
  }
}

// The server of a test process that is killed (SIGKILL, as a ctest
// timeout kills) ends with it.
TEST(harness, a_server_ends_with_its_test_process) {
  const auto pid_file = harness::test_work_dir() / "server.pid";
  const pid_t helper = fork();
  if (helper == 0) {
    setenv("XRAMP_HARNESS_PID_FILE", pid_file.c_str(), 1);
    execl(HARNESS_HELPER, "harness_helper", "--gtest_filter=harness_helper.starts_a_server_and_waits", nullptr);
    _exit(127);
  }
  ASSERT_GT(helper, 0);
  const pid_t server = pid_in(pid_file, 20);
  ASSERT_GT(server, 0) << "the helper started no server";
  ASSERT_TRUE(running(server));
  kill(helper, SIGKILL);
  waitpid(helper, nullptr, 0);
  const bool ended = ends_within(server, 5);
  if (!ended)
    kill(server, SIGKILL);
  EXPECT_TRUE(ended) << "the server outlived its test process";
}

TEST(harness, run_sets_and_removes_environment_variables) {
  setenv("XRAMP_HARNESS_REMOVED", "here", 1);
  setenv("XRAMP_HARNESS_KEPT", "here", 1);
  const auto result =
      harness::run("/usr/bin/env", {"env"}, {{"XRAMP_HARNESS_REMOVED", std::nullopt}, {"XRAMP_HARNESS_SET", "yes"}});
  unsetenv("XRAMP_HARNESS_REMOVED");
  unsetenv("XRAMP_HARNESS_KEPT");
  const std::string out = "\n" + result.out;
  EXPECT_EQ(out.find("\nXRAMP_HARNESS_REMOVED="), std::string::npos) << result.out;
  EXPECT_NE(out.find("\nXRAMP_HARNESS_SET=yes\n"), std::string::npos) << result.out;
  EXPECT_NE(out.find("\nXRAMP_HARNESS_KEPT=here\n"), std::string::npos) << result.out;
}

// Each test starts with an empty folder of its own, whatever an earlier
// run of it left there: the helper's test leaves a file, then runs again.
TEST(harness, empties_a_tests_folder_when_it_starts) {
  for (const std::string mode : {"write", "check"}) {
    const auto result =
        harness::run(HARNESS_HELPER, {"harness_helper", "--gtest_filter=harness_helper.leaves_a_file_in_its_folder"},
                     {{"XRAMP_HARNESS_MODE", mode}});
    EXPECT_EQ(result.status, 0) << mode << ":\n" << result.out << result.err;
  }
}

// Output of a test program, shown inside this test's own: GoogleTest's
// skip marker is defaced, for ctest would count this test as skipped.
std::string quoted(std::string output) {
  for (auto at = output.find("[  SKIPPED ]"); at != std::string::npos; at = output.find("[  SKIPPED ]", at))
    output.replace(at, 12, "[  skipped ]");
  return output;
}

// The verdict of a server test whose server is missing: a skip that names
// the program and its package, and a failure in strict mode, which
// XRAMP_REQUIRE_ALL=1 and no other value turns on. It runs
// the helper's server test, with a PATH that holds no server.
TEST(harness, skips_a_test_whose_server_is_missing_and_fails_it_only_with_require_all_1) {
  const std::string reason = "X server did not start: needs Xvfb (Debian: xvfb)";
  // Built, so that no failure report holds the marker that it looks for.
  const std::string skipped_line = std::string("[  SKIPPED") + " ] harness_helper.needs_xvfb";
  for (const std::optional<std::string> &value :
       std::vector<std::optional<std::string>>{std::nullopt, "1", "", "0", "true", "yes", "01", "1 "}) {
    const std::string shown = value ? "XRAMP_REQUIRE_ALL=\"" + *value + "\"" : "XRAMP_REQUIRE_ALL unset";
    const auto result = harness::run(HARNESS_HELPER, {"harness_helper", "--gtest_filter=harness_helper.needs_xvfb"},
                                     {{"PATH", "/nonexistent"}, {"XRAMP_REQUIRE_ALL", value}});
    if (value == "1") {
      EXPECT_EQ(result.status, 1) << shown << ":\n" << quoted(result.out);
      EXPECT_NE(result.out.find(reason + " (XRAMP_REQUIRE_ALL=1: a skip is a failure)"), std::string::npos)
          << shown << ":\n"
          << quoted(result.out);
      EXPECT_NE(result.out.find("[  FAILED  ] harness_helper.needs_xvfb"), std::string::npos) << shown << ":\n"
                                                                                              << quoted(result.out);
    } else {
      EXPECT_EQ(result.status, 0) << shown << ":\n" << quoted(result.out);
      EXPECT_NE(result.out.find(reason + "\n"), std::string::npos) << shown << ":\n" << quoted(result.out);
      EXPECT_NE(result.out.find(skipped_line), std::string::npos) << shown << ":\n" << quoted(result.out);
      EXPECT_EQ(result.out.find("[  FAILED  ]"), std::string::npos) << shown << ":\n" << quoted(result.out);
    }
  }
}

} // namespace
