// The built binary against real X servers: Xorg with the dummy driver for
// the ramp itself (one screen, two screens, over TCP), Xwayland under a
// headless Weston for a server that has the extension but no ramp, and
// Xvfb for a server without the extension.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "expected_ramp.h"
#include "prerequisites.h"
#include "processes.h"
#include "test_names.h"
#include "x_servers.h"

namespace {

std::string usage_text(const std::string &name_shown) {
  return name_shown + " builds a brightness ramp for X11.\n\n" + "usage:  " + name_shown +
         " BRIGHTNESS [ GBASE ]\n\n"
         "where BRIGHTNESS is a number from 0 to 65535.\n"
         "where GBASE is a float number from 0.0 to 10.0. (default=1.0)\n";
}

std::vector<std::string> xramp_with(const std::vector<std::string> &operands) {
  std::vector<std::string> arguments{"xramp"};
  arguments.insert(arguments.end(), operands.begin(), operands.end());
  return arguments;
}

struct screen_ramp {
  int size = 0;
  std::vector<std::uint16_t> red, green, blue;
};

// The default screen's ramp of `display`, as the ramp reader reads it back.
screen_ramp read_ramp(const std::string &display) {
  const auto read = harness::run(RAMP_READER, {"ramp_reader"}, {{"DISPLAY", display}});
  EXPECT_EQ(read.status, 0) << read.err;
  screen_ramp ramp;
  std::istringstream lines(read.out);
  lines >> ramp.size;
  unsigned red = 0, green = 0, blue = 0;
  while (lines >> red >> green >> blue) {
    ramp.red.push_back(static_cast<std::uint16_t>(red));
    ramp.green.push_back(static_cast<std::uint16_t>(green));
    ramp.blue.push_back(static_cast<std::uint16_t>(blue));
  }
  return ramp;
}

// The ramp xramp sends for `operands`, as the dummy driver reads it back:
// it keeps 8 bits per entry, so each level is rounded down to a multiple
// of 257.
std::vector<std::uint16_t> as_read_back(int size, const std::vector<std::string> &operands) {
  auto expected = harness::expected_ramp(size, operands);
  for (auto &entry : expected)
    entry = static_cast<std::uint16_t>((entry >> 8) * 257);
  return expected;
}

// Runs xramp with `operands` on `display` and expects a silent success.
void expect_installed(const std::string &display, const std::vector<std::string> &operands) {
  const auto result = harness::run(harness::xramp_binary(), xramp_with(operands), {{"DISPLAY", display}});
  EXPECT_EQ(result.status, 0) << "on " << display;
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
}

// A test with a server of its own, started by `starter` before the test
// and stopped after it.
template <auto starter> class on_server : public testing::Test {
protected:
  void SetUp() override { XRAMP_START_SERVER(server, starter); }
  std::unique_ptr<harness::x_server> server;
};

using xorg_dummy = on_server<harness::start_xorg>;

class installs_ramp : public xorg_dummy, public testing::WithParamInterface<std::vector<std::string>> {};

TEST_P(installs_ramp, as_red_green_and_blue) {
  const auto &operands = GetParam();
  const auto before = read_ramp(server->display());
  ASSERT_GT(before.size, 0);

  expect_installed(server->display(), operands);

  const auto expected = as_read_back(before.size, operands);
  const auto after = read_ramp(server->display());
  ASSERT_EQ(after.size, before.size);
  EXPECT_EQ(after.red, expected);
  EXPECT_EQ(after.green, expected);
  EXPECT_EQ(after.blue, expected);
}

INSTANTIATE_TEST_SUITE_P(operands, installs_ramp,
                         testing::Values(std::vector<std::string>{"40000"}, std::vector<std::string>{"65535"},
                                         std::vector<std::string>{"40000", "2.2"},
                                         std::vector<std::string>{"1000", "0.5"}, std::vector<std::string>{"0"},
                                         std::vector<std::string>{"65535", "-1.0"},
                                         std::vector<std::string>{"30000", "nan"}),
                         [](const auto &param_info) { return harness::test_name(param_info.param); });

// The ramp set first is one that no refused operand would install, not
// even a BRIGHTNESS that wraps as atoi wraps it (4295007296 as 40000).
TEST_F(xorg_dummy, refused_operands_leave_the_ramp_alone) {
  ASSERT_EQ(
      harness::run(harness::xramp_binary(), xramp_with({"12345", "0.7"}), {{"DISPLAY", server->display()}}).status, 0);
  const auto before = read_ramp(server->display());
  ASSERT_EQ(before.red, as_read_back(before.size, {"12345", "0.7"}));
  for (const auto &operands : std::vector<std::vector<std::string>>{
           {"65536"}, {"40000", "0"}, {"4295007296"}, {"-1"}, {"00"}, {"40000", "abc"}, {"1", "2", "3"}}) {
    const auto result = harness::run(harness::xramp_binary(), xramp_with(operands), {{"DISPLAY", server->display()}});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, usage_text("xramp"));
  }
  const auto after = read_ramp(server->display());
  EXPECT_EQ(after.red, before.red);
  EXPECT_EQ(after.green, before.green);
  EXPECT_EQ(after.blue, before.blue);
}

// Worked values of the curve, typed out rather than computed with the
// program's own builder, as the dummy driver reads them back: 8 bits kept,
// so a level L shows as (L >> 8) * 257.
TEST_F(xorg_dummy, installs_the_worked_values_of_65535) {
  expect_installed(server->display(), {"65535"});
  const auto ramp = read_ramp(server->display());
  ASSERT_EQ(ramp.size, 256);
  // entry: level as sent, then as read back
  const std::vector<std::pair<std::size_t, std::uint16_t>> worked{
      {0, 0},           // 0
      {1, 0},           // 255
      {2, 257},         // 511
      {127, 126 * 257}, // 32511
      {128, 127 * 257}, // 32767
      {254, 253 * 257}, // 65023
      {255, 254 * 257}, // 65279, not 65535: the input stops short of 1
  };
  for (const auto &[entry, level] : worked) {
    EXPECT_EQ(ramp.red.at(entry), level) << "entry " << entry;
    EXPECT_EQ(ramp.green.at(entry), level) << "entry " << entry;
    EXPECT_EQ(ramp.blue.at(entry), level) << "entry " << entry;
  }
}

// No display opens for a screen number that the server lacks: one past
// its screens, or a negative one, which Xlib itself lets through.
TEST_F(xorg_dummy, a_screen_that_the_server_lacks_opens_no_display) {
  for (const std::string suffix : {".1", ".-1"}) {
    const auto result =
        harness::run(harness::xramp_binary(), xramp_with({"40000"}), {{"DISPLAY", server->display() + suffix}});
    EXPECT_EQ(result.status, 1) << suffix;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "xramp:  unable to open default display.\n") << suffix;
  }
}

// The first try that the README gives, a line to paste into a terminal
// of the X session.
std::string first_try_line() {
  std::ifstream readme(XRAMP_SOURCE_DIR "/README.md");
  for (std::string line; std::getline(readme, line);)
    if (line.find("build/xramp ") != std::string::npos && line.find("xgamma -gamma 1.0") != std::string::npos)
      return line;
  return "";
}

struct first_try_case {
  std::string shell;   // the user's shell, which runs the pasted line
  int signal;          // sent to its process group a second in, or 0
  int seconds_at_most; // how long the line may take
};

class readme_first_try : public xorg_dummy, public testing::WithParamInterface<first_try_case> {};

// The line, pasted into a shell whose process group a terminal signals
// (Ctrl+C, or the terminal closing), restores the identity ramp however
// it ends. Another ramp is set first, so that the identity ramp at the end
// is the undo's work.
TEST_P(readme_first_try, restores_the_identity_ramp_however_it_ends) {
  const auto &param = GetParam();
  const std::string line = first_try_line();
  ASSERT_NE(line, "") << "README.md gives no first try with build/xramp and xgamma -gamma 1.0";
  if (!harness::on_path("xgamma"))
    XRAMP_SKIP_OR_FAIL("needs xgamma (Debian: x11-xserver-utils)");
  if (!harness::on_path(param.shell))
    XRAMP_SKIP_OR_FAIL("needs " + param.shell);
  const auto dir = harness::test_work_dir();
  std::filesystem::create_directories(dir / "build");
  std::filesystem::create_symlink(harness::xramp_binary(), dir / "build" / "xramp");
  expect_installed(server->display(), {"12345", "0.7"});
  ASSERT_EQ(read_ramp(server->display()).red, as_read_back(256, {"12345", "0.7"})) << "the ramp to undo is not set";

  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent)
      _exit(127);
    // As a terminal's shell runs it: a process group of its own that the
    // terminal signals, with the signals' own actions.
    setpgid(0, 0);
    for (const int sig : {SIGINT, SIGHUP, SIGTERM})
      std::signal(sig, SIG_DFL);
    const int log = open((dir / "first-try.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(log, STDOUT_FILENO);
    dup2(log, STDERR_FILENO);
    if (chdir(dir.c_str()) != 0 || setenv("DISPLAY", server->display().c_str(), 1) != 0)
      _exit(126);
    execlp(param.shell.c_str(), param.shell.c_str(), "-c", line.c_str(), nullptr);
    _exit(127);
  }
  ASSERT_GT(pid, 0);
  setpgid(pid, pid);
  const auto started = std::chrono::steady_clock::now();
  if (param.signal != 0) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    kill(-pid, param.signal);
  }
  int status = 0;
  pid_t done = 0;
  while ((done = waitpid(pid, &status, WNOHANG)) == 0 &&
         std::chrono::steady_clock::now() - started < std::chrono::seconds(param.seconds_at_most))
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (done == 0) {
    kill(-pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    FAIL() << "the line had not ended after " << param.seconds_at_most << " s: " << line;
  }
  // The undo may run after the outer shell is gone; it is in the group.
  for (int waited = 0; waited < 200 && kill(-pid, 0) == 0; ++waited)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));

  const auto ramp = read_ramp(server->display());
  ASSERT_EQ(ramp.size, 256);
  std::vector<std::uint16_t> identity(static_cast<std::size_t>(ramp.size));
  for (std::size_t i = 0; i < identity.size(); ++i)
    identity[i] = static_cast<std::uint16_t>(i * 257);
  std::ifstream log(dir / "first-try.log");
  const std::string output((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  EXPECT_EQ(ramp.red, identity) << "after: " << line << "\nits output:\n" << output;
  EXPECT_EQ(ramp.green, identity);
  EXPECT_EQ(ramp.blue, identity);
}

INSTANTIATE_TEST_SUITE_P(readme, readme_first_try,
                         testing::Values(first_try_case{"sh", SIGINT, 5}, first_try_case{"bash", SIGINT, 5},
                                         first_try_case{"sh", SIGHUP, 5}, first_try_case{"sh", SIGTERM, 5},
                                         // Left alone, it ends by itself after its ten seconds.
                                         first_try_case{"sh", 0, 20}),
                         [](const auto &param_info) {
                           const int sig = param_info.param.signal;
                           return param_info.param.shell + "_" +
                                  (sig == SIGINT    ? "ctrl_c"
                                   : sig == SIGHUP  ? "hang_up"
                                   : sig == SIGTERM ? "terminated"
                                                    : "left_alone");
                         });

using xorg_two_screens = on_server<harness::start_xorg_two_screens>;

// Each screen has a ramp of its own; the screen that DISPLAY names is the
// one that changes, and a display without a screen number means screen 0.
TEST_F(xorg_two_screens, changes_the_screen_that_display_names_and_no_other) {
  const std::string screen_0 = server->display() + ".0";
  const std::string screen_1 = server->display() + ".1";
  const auto untouched_0 = read_ramp(screen_0);
  const auto untouched_1 = read_ramp(screen_1);
  ASSERT_GT(untouched_0.size, 0);
  ASSERT_EQ(untouched_1.size, untouched_0.size);
  const int size = untouched_0.size;

  expect_installed(screen_1, {"40000"});
  EXPECT_EQ(read_ramp(screen_1).red, as_read_back(size, {"40000"}));
  EXPECT_EQ(read_ramp(screen_1).blue, as_read_back(size, {"40000"}));
  EXPECT_EQ(read_ramp(screen_0).red, untouched_0.red) << "screen 0 changed";

  for (const auto &[display, operands] : std::vector<std::pair<std::string, std::vector<std::string>>>{
           {server->display(), {"20000", "2.2"}}, {screen_0, {"1000", "0.5"}}}) {
    expect_installed(display, operands);
    EXPECT_EQ(read_ramp(screen_0).red, as_read_back(size, operands)) << "on " << display;
    EXPECT_EQ(read_ramp(screen_1).red, as_read_back(size, {"40000"})) << "screen 1 changed from " << display;
  }
}

using xorg_over_tcp = on_server<harness::start_xorg_tcp>;

// Whether a TCP connection to `port` on 127.0.0.1 can be made: not where
// the loopback interface is down, as in a build root without a network.
bool loopback_reaches(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool connected = connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
  close(fd);
  return connected;
}

// Xorg counts a TCP client on its own host as local, so the write that it
// refuses to remote clients goes through.
TEST_F(xorg_over_tcp, a_client_on_the_same_host_sets_the_ramp) {
  constexpr int x_tcp_port = 6000;
  if (!loopback_reaches(x_tcp_port + server->display_number()))
    XRAMP_SKIP_OR_FAIL("no TCP connection to 127.0.0.1:" + std::to_string(x_tcp_port + server->display_number()) +
                       ": the loopback interface is down or filtered");
  const int size = read_ramp(server->display()).size;
  ASSERT_GT(size, 0);
  for (const auto &[host, operands] : std::vector<std::pair<std::string, std::vector<std::string>>>{
           {"127.0.0.1", {"40000"}}, {"localhost", {"20000", "2.2"}}}) {
    const std::string display = host + ":" + std::to_string(server->display_number());
    expect_installed(display, operands);
    EXPECT_EQ(read_ramp(server->display()).red, as_read_back(size, operands)) << "on " << display;
  }
}

using weston_xwayland = on_server<harness::start_weston_xwayland>;

// Xwayland offers the extension but reports a ramp of 0 entries.
TEST_F(weston_xwayland, has_no_ramp_to_set) {
  const auto result = harness::run(harness::xramp_binary(), xramp_with({"40000"}), {{"DISPLAY", server->display()}});
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "Unable to query gamma ramp size\n");
}

struct usage_case {
  std::string name;
  std::vector<std::string> arguments; // the whole argument vector
  std::string name_shown;
};

class prints_usage : public testing::TestWithParam<usage_case> {};

TEST_P(prints_usage, on_standard_error_with_status_1) {
  const auto &c = GetParam();
  // No display either: the usage text must come before any X connection.
  const auto result = harness::run(harness::xramp_binary(), c.arguments, {{"DISPLAY", std::nullopt}});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, usage_text(c.name_shown));
}

INSTANTIATE_TEST_SUITE_P(
    arguments, prints_usage,
    testing::Values(usage_case{"no_operand", {"xramp"}, "xramp"},
                    usage_case{"no_operand_under_a_path", {"./bin/xramp"}, "./bin/xramp"},
                    usage_case{"three_operands", {"xramp", "1", "2", "3"}, "xramp"},
                    usage_case{"brightness_65536", {"/usr/local/bin/xramp", "65536"}, "/usr/local/bin/xramp"},
                    usage_case{"gbase_abc", {"./bin/my ramp", "40000", "abc"}, "./bin/my ramp"},
                    // An empty argument vector (which recent kernels pass on as a
                    // lone empty string) has no name to show.
                    usage_case{"empty_argument_vector", {}, "xramp"}, usage_case{"empty_program_name", {""}, "xramp"}),
    [](const auto &param_info) { return param_info.param.name; });

TEST(no_display, names_the_program_as_invoked_and_exits_1) {
  for (const auto &display : std::vector<std::optional<std::string>>{std::nullopt, ":4093", "/nonexistent/socket:0"}) {
    const auto result = harness::run(harness::xramp_binary(), {"./odd/xramp-name", "40000"}, {{"DISPLAY", display}});
    EXPECT_EQ(result.status, 1) << display.value_or("(unset)");
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "./odd/xramp-name:  unable to open default display.\n");
  }
}

using xvfb_server = on_server<harness::start_xvfb>;

TEST_F(xvfb_server, without_the_extension_cannot_query_the_size) {
  const auto result = harness::run(harness::xramp_binary(), xramp_with({"40000"}), {{"DISPLAY", server->display()}});
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "Xlib:  extension \"XFree86-VidModeExtension\" missing on display \"" + server->display() +
                            "\".\nUnable to query gamma ramp size\n");
}

} // namespace
