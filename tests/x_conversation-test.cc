// The built binary, through the real Xlib and libXxf86vm, against the test
// server of fake_x_server.cc: every way the X conversation can fail, and
// ramp sizes that no real server here offers.

#include <csignal>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"

namespace {

constexpr int vidmode_major = 151;
constexpr int get_gamma_ramp = 17;
constexpr int set_gamma_ramp = 18;
constexpr int get_gamma_ramp_size = 19;

struct request {
  int major = 0;
  int minor = 0;
  std::vector<std::uint8_t> bytes;
};

struct conversation {
  harness::run_result result;
  std::vector<request> requests;
  std::string end; // "end orderly" or "end abrupt"
  std::string display;

  std::vector<int> vidmode_minors() const {
    std::vector<int> minors;
    for (const auto &r : requests)
      if (r.major == vidmode_major)
        minors.push_back(r.minor);
    return minors;
  }
};

std::uint32_t get16(const std::vector<std::uint8_t> &b, std::size_t at) {
  return static_cast<std::uint32_t>(b.at(at) | (b.at(at + 1) << 8));
}

std::vector<std::uint8_t> from_hex(const std::string &hex) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

// Runs xramp with `operands` against a test server playing `scenario`.
conversation converse(const std::string &scenario, int size, const std::vector<std::string> &operands) {
  conversation c;
  const auto dir = harness::test_work_dir();
  const auto record = dir / ("record-" + scenario + "-" + std::to_string(size));
  std::string why;
  auto server = harness::start_x_server(
      {FAKE_X_SERVER, "--scenario", scenario, "--size", std::to_string(size), "--record", record.string()}, dir,
      "fake_x_server.log", why);
  // The test server is part of the suite: not starting it is always a fault.
  if (!server) {
    ADD_FAILURE() << "test server did not start: " << why;
    return c;
  }
  c.display = server->display();
  std::vector<std::string> arguments{"xramp"};
  arguments.insert(arguments.end(), operands.begin(), operands.end());
  c.result = harness::run(XRAMP_BINARY, arguments, {{"DISPLAY", c.display}});
  EXPECT_EQ(server->wait_for_exit(10000), 0) << "the test server did not finish cleanly";

  std::ifstream in(record);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string kind;
    words >> kind;
    if (kind == "request") {
      request r;
      std::string hex;
      words >> r.major >> r.minor >> hex;
      r.bytes = from_hex(hex);
      c.requests.push_back(std::move(r));
    } else {
      c.end = line;
    }
  }
  return c;
}

// The three channels of a SetGammaRamp request, checked against its
// framing: the big form when the core length cannot hold it, and each
// channel padded to a whole number of words.
struct sent_ramp {
  std::uint32_t screen = 0;
  std::uint32_t size = 0;
  std::vector<std::uint16_t> red, green, blue;
};

sent_ramp decode_set_gamma_ramp(const request &r) {
  sent_ramp ramp;
  const bool big = get16(r.bytes, 2) == 0;
  const std::size_t at = big ? 8 : 4;
  ramp.screen = get16(r.bytes, at);
  ramp.size = get16(r.bytes, at + 2);
  const std::size_t padded = (ramp.size + 1) & ~1U;
  EXPECT_EQ(r.bytes.size(), at + 4 + padded * 2 * 3) << "request length does not fit the ramp size";
  std::size_t offset = at + 4;
  for (auto *channel : {&ramp.red, &ramp.green, &ramp.blue}) {
    for (std::size_t i = 0; i < ramp.size; ++i)
      channel->push_back(static_cast<std::uint16_t>(get16(r.bytes, offset + 2 * i)));
    offset += padded * 2;
  }
  return ramp;
}

struct sized_run {
  int size;
  std::vector<std::string> operands;
};

class sends_the_built_ramp : public testing::TestWithParam<sized_run> {};

TEST_P(sends_the_built_ramp, once_as_red_green_and_blue) {
  const auto &param = GetParam();
  const auto c = converse("normal", param.size, param.operands);
  EXPECT_EQ(c.result.status, 0);
  EXPECT_EQ(c.result.out, "");
  EXPECT_EQ(c.result.err, "");
  EXPECT_EQ(c.end, "end orderly");
  ASSERT_EQ(c.vidmode_minors(), (std::vector<int>{get_gamma_ramp_size, get_gamma_ramp, set_gamma_ramp}));

  const auto expected = harness::expected_ramp(param.size, param.operands);

  for (const auto &r : c.requests) {
    if (r.major == vidmode_major && r.minor == get_gamma_ramp) {
      EXPECT_EQ(get16(r.bytes, 6), static_cast<std::uint32_t>(param.size)) << "read asked for another size";
    }
    if (r.major != vidmode_major || r.minor != set_gamma_ramp)
      continue;
    const auto sent = decode_set_gamma_ramp(r);
    EXPECT_EQ(sent.screen, 0U);
    EXPECT_EQ(sent.size, static_cast<std::uint32_t>(param.size));
    EXPECT_EQ(sent.red, expected);
    EXPECT_EQ(sent.green, expected);
    EXPECT_EQ(sent.blue, expected);
  }
}

std::vector<sized_run> sized_runs() {
  const std::vector<std::vector<std::string>> operand_sets{{"65535"}, {"40000", "2.2"},  {"1000", "0.5"},
                                                           {"0"},     {"65535", "-1.0"}, {"30000", "nan"}};
  std::vector<sized_run> runs;
  // 43688 is the largest ramp that one core-form request can carry.
  for (const int size : {1, 2, 255, 256, 1024, 4096, 43688})
    for (const auto &operands : operand_sets)
      runs.push_back({size, operands});
  return runs;
}

std::string sized_run_name(const testing::TestParamInfo<sized_run> &info) {
  std::vector<std::string> words{"size", std::to_string(info.param.size)};
  words.insert(words.end(), info.param.operands.begin(), info.param.operands.end());
  return harness::test_name(words);
}

INSTANTIATE_TEST_SUITE_P(sizes, sends_the_built_ramp, testing::ValuesIn(sized_runs()), sized_run_name);

// Refusals that xramp reports itself: exact message, status 2, the gamma
// requests that went out, and the connection closed in order.
struct refusal {
  std::string scenario;
  int size;
  std::string message;
  std::vector<int> vidmode_minors;
};

class reports_refusal : public testing::TestWithParam<refusal> {};

TEST_P(reports_refusal, closes_the_display_and_exits_2) {
  const auto &param = GetParam();
  const auto c = converse(param.scenario, param.size, {"40000", "2.2"});
  std::string message = param.message;
  if (param.scenario == "no-vidmode")
    message = "Xlib:  extension \"XFree86-VidModeExtension\" missing on display \"" + c.display + "\".\n" + message;
  EXPECT_EQ(c.result.status, 2);
  EXPECT_EQ(c.result.out, "");
  EXPECT_EQ(c.result.err, message);
  EXPECT_EQ(c.vidmode_minors(), param.vidmode_minors);
  EXPECT_EQ(c.end, "end orderly");
}

INSTANTIATE_TEST_SUITE_P(
    scenarios, reports_refusal,
    testing::Values(
        refusal{"no-vidmode", 256, "Unable to query gamma ramp size\n", {}},
        refusal{"size-bad-access", 256, "Unable to query gamma ramp size\n", {get_gamma_ramp_size}},
        refusal{"size-zero", 256, "Unable to query gamma ramp size\n", {get_gamma_ramp_size}},
        refusal{"read-bad-access", 256, "Unable to query brightness\n", {get_gamma_ramp_size, get_gamma_ramp}},
        // The reply claims one entry more than was asked for.
        refusal{"read-oversize", 256, "Unable to query brightness\n", {get_gamma_ramp_size, get_gamma_ramp}},
        // Too long for one write request: refused instead of sent
        // with a wrapped length.
        refusal{"normal", 43689, "Unable to set brightness", {get_gamma_ramp_size, get_gamma_ramp}},
        refusal{"normal", 65535, "Unable to set brightness", {get_gamma_ramp_size, get_gamma_ramp}}),
    [](const auto &param_info) {
      return harness::test_name({param_info.param.scenario, std::to_string(param_info.param.size)});
    });

TEST(x_conversation, write_error_goes_to_xlibs_handler_and_never_reports_success) {
  const auto c = converse("write-not-local", 256, {"40000"});
  EXPECT_EQ(c.result.status, 1);
  EXPECT_EQ(c.result.out, "");
  EXPECT_EQ(c.result.err.rfind("X Error of failed request:  XF86VidModeClientNotLocal\n", 0), 0U) << c.result.err;
  EXPECT_NE(c.result.err.find("Minor opcode of failed request:  18 (XF86VidModeSetGammaRamp)"), std::string::npos)
      << c.result.err;
  EXPECT_EQ(c.vidmode_minors(), (std::vector<int>{get_gamma_ramp_size, get_gamma_ramp, set_gamma_ramp}));
}

TEST(x_conversation, server_hanging_up_gives_xlibs_fatal_io_report_only) {
  for (const std::string scenario : {"hang-up-at-size", "hang-up-at-read"}) {
    const auto c = converse(scenario, 256, {"40000"});
    EXPECT_NE(c.result.status, 0) << scenario;
    EXPECT_EQ(c.result.out, "");
    EXPECT_EQ(c.result.err, "X connection to " + c.display + " broken (explicit kill or server shutdown).\r\n")
        << scenario;
    EXPECT_EQ(c.end, "end abrupt");
  }
}

// A read reply whose length does not match the entries it claims: the run
// fails, either through xramp's own message or through Xlib's report, and
// (the sanitizer build checks this) never writes past the buffer. A reply
// too short for its entries is caught before the ramp is written.
TEST(x_conversation, hostile_read_reply_never_succeeds) {
  for (const std::string scenario : {"read-short-length", "read-long-length"}) {
    const auto c = converse(scenario, 256, {"40000"});
    const bool own_message = c.result.status == 2 && c.result.err == "Unable to query brightness\n";
    const bool xlib_report = c.result.err.rfind("[xcb] ", 0) == 0 && c.result.signal == SIGABRT;
    EXPECT_TRUE(own_message || xlib_report)
        << scenario << ": status " << c.result.status << ", signal " << c.result.signal << ", stderr:\n"
        << c.result.err;
    if (scenario == "read-short-length") {
      EXPECT_EQ(c.vidmode_minors(), (std::vector<int>{get_gamma_ramp_size, get_gamma_ramp}));
    }
  }
}

} // namespace
