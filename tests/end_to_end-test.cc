// The built binary against real X servers: Xorg with the dummy driver for
// the ramp itself, Xvfb for a server without the extension.

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"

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

// The default screen's ramp, as the test reader reads it back.
screen_ramp read_ramp(const harness::x_server &server) {
  const auto read = harness::run(RAMP_READER, {"ramp_reader"}, {{"DISPLAY", server.display()}});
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

class xorg_dummy : public testing::Test {
protected:
  void SetUp() override { XRAMP_START_SERVER(server, harness::start_xorg); }
  std::unique_ptr<harness::x_server> server;
};

class installs_ramp : public xorg_dummy, public testing::WithParamInterface<std::vector<std::string>> {};

// The server keeps 8 bits per entry; what it reads back is each written
// level rounded down to a multiple of 257.
TEST_P(installs_ramp, as_red_green_and_blue) {
  const auto operands = GetParam();
  const auto before = read_ramp(*server);
  ASSERT_GT(before.size, 0);

  const auto result = harness::run(XRAMP_BINARY, xramp_with(operands), {{"DISPLAY", server->display()}});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");

  auto expected = harness::expected_ramp(before.size, operands);
  for (auto &entry : expected)
    entry = static_cast<std::uint16_t>((entry >> 8) * 257);

  const auto after = read_ramp(*server);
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

TEST_F(xorg_dummy, refused_operands_leave_the_ramp_alone) {
  ASSERT_EQ(harness::run(XRAMP_BINARY, xramp_with({"40000"}), {{"DISPLAY", server->display()}}).status, 0);
  const auto before = read_ramp(*server);
  for (const auto &operands : std::vector<std::vector<std::string>>{{"65536"}, {"40000", "0"}, {"4295007296"}}) {
    const auto result = harness::run(XRAMP_BINARY, xramp_with(operands), {{"DISPLAY", server->display()}});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, usage_text("xramp"));
  }
  const auto after = read_ramp(*server);
  EXPECT_EQ(after.red, before.red);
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
  const auto result = harness::run(XRAMP_BINARY, c.arguments, {{"DISPLAY", std::nullopt}});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, usage_text(c.name_shown));
}

INSTANTIATE_TEST_SUITE_P(
    arguments, prints_usage,
    testing::Values(usage_case{"no_operand", {"xramp"}, "xramp"},
                    usage_case{"three_operands", {"xramp", "1", "2", "3"}, "xramp"},
                    usage_case{"brightness_65536", {"/usr/local/bin/xramp", "65536"}, "/usr/local/bin/xramp"},
                    usage_case{"gbase_abc", {"./bin/my ramp", "40000", "abc"}, "./bin/my ramp"},
                    // An empty argument vector (which recent kernels pass on as a
                    // lone empty string) has no name to show.
                    usage_case{"empty_argument_vector", {}, "xramp"}, usage_case{"empty_program_name", {""}, "xramp"}),
    [](const auto &param_info) { return param_info.param.name; });

TEST(no_display, names_the_program_as_invoked_and_exits_1) {
  for (const auto &display : std::vector<std::optional<std::string>>{std::nullopt, ":4093", "/nonexistent/socket:0"}) {
    const auto result = harness::run(XRAMP_BINARY, {"./odd/xramp-name", "40000"}, {{"DISPLAY", display}});
    EXPECT_EQ(result.status, 1) << display.value_or("(unset)");
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "./odd/xramp-name:  unable to open default display.\n");
  }
}

class xvfb_server : public testing::Test {
protected:
  void SetUp() override { XRAMP_START_SERVER(server, harness::start_xvfb); }
  std::unique_ptr<harness::x_server> server;
};

TEST_F(xvfb_server, without_the_extension_cannot_query_the_size) {
  const auto result = harness::run(XRAMP_BINARY, xramp_with({"40000"}), {{"DISPLAY", server->display()}});
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "Xlib:  extension \"XFree86-VidModeExtension\" missing on display \"" + server->display() +
                            "\".\nUnable to query gamma ramp size\n");
}

} // namespace
