// The built binary, through the real Xlib and libXxf86vm, against the test
// server of fake_x_server.cc: every way the X conversation can fail, and
// ramp sizes that no real server here offers.

#include <algorithm>
#include <bit>
#include <csignal>
#include <cstdint>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "conversation.h"
#include "expected_ramp.h"
#include "prerequisites.h"
#include "processes.h"
#include "test_names.h"
#include "x_protocol.h"

namespace {

using namespace x_protocol;
using harness::converse;
using harness::decode_set_gamma_ramp;
using harness::scenario_word;
using harness::setup;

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
  // Xlib speaks the host's byte order, and the server read it so.
  EXPECT_EQ(c.order, std::endian::native == std::endian::big ? "msb" : "lsb");
  ASSERT_EQ(c.vidmode_minors(),
            (std::vector<int>{vidmode_get_gamma_ramp_size, vidmode_get_gamma_ramp, vidmode_set_gamma_ramp}));

  const auto expected = harness::expected_ramp(param.size, param.operands);

  for (const auto &r : c.requests) {
    if (r.major == vidmode_major && r.minor == vidmode_get_gamma_ramp) {
      EXPECT_EQ(r.u16(6), static_cast<std::uint32_t>(param.size)) << "read asked for another size";
    }
    if (r.major != vidmode_major || r.minor != vidmode_set_gamma_ramp)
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
        refusal{"size-bad-access", 256, "Unable to query gamma ramp size\n", {vidmode_get_gamma_ramp_size}},
        refusal{"size-bad-alloc", 256, "Unable to query gamma ramp size\n", {vidmode_get_gamma_ramp_size}},
        refusal{"size-zero", 256, "Unable to query gamma ramp size\n", {vidmode_get_gamma_ramp_size}},
        refusal{"read-bad-access",
                256,
                "Unable to query brightness\n",
                {vidmode_get_gamma_ramp_size, vidmode_get_gamma_ramp}},
        refusal{"read-bad-alloc",
                256,
                "Unable to query brightness\n",
                {vidmode_get_gamma_ramp_size, vidmode_get_gamma_ramp}},
        // The reply claims one entry more than was asked for.
        refusal{"read-oversize",
                256,
                "Unable to query brightness\n",
                {vidmode_get_gamma_ramp_size, vidmode_get_gamma_ramp}},
        // Too long for one write request: refused instead of sent
        // with a wrapped length.
        refusal{"normal", 43689, "Unable to set brightness", {vidmode_get_gamma_ramp_size, vidmode_get_gamma_ramp}},
        refusal{"normal", 65535, "Unable to set brightness", {vidmode_get_gamma_ramp_size, vidmode_get_gamma_ramp}}),
    [](const auto &param_info) {
      return harness::test_name({scenario_word(param_info.param.scenario), std::to_string(param_info.param.size)});
    });

// Started with standard input, output or error closed, as a daemon may
// start it, xramp must still end by itself with its status, and nothing
// but the X requests of the run may reach the server: a message written to
// a descriptor that the X connection took would arrive as a request.
struct closed_streams_case {
  std::vector<int> closed;
  std::string scenario;
  int status;
};

class with_closed_streams : public testing::TestWithParam<closed_streams_case> {};

TEST_P(with_closed_streams, ends_with_its_status_and_sends_only_x_requests) {
  const auto &param = GetParam();
  setup closed;
  closed.closed = param.closed;
  const auto c = converse(param.scenario, 256, {"40000", "2.2"}, closed);
  EXPECT_EQ(c.result.signal, 0) << "xramp did not end by itself";
  EXPECT_EQ(c.result.status, param.status) << c.result.err;
  EXPECT_EQ(c.end, "end orderly");
  // Every request that an orderly run makes, and nothing else: the core
  // requests of opening and closing, the extension queries, BIG-REQUESTS
  // and the gamma requests.
  const std::vector<int> x_requests{op_get_property,    op_get_input_focus, op_create_gc, op_free_gc,
                                    op_query_extension, big_requests_major, vidmode_major};
  for (const auto &r : c.requests)
    EXPECT_NE(std::find(x_requests.begin(), x_requests.end(), r.major), x_requests.end())
        << "request " << r.major << " " << r.minor << " is none of the run's";
  if (param.status == 0) {
    ASSERT_NE(c.gamma_write(), nullptr);
    EXPECT_EQ(decode_set_gamma_ramp(*c.gamma_write()).red, harness::expected_ramp(256, {"40000", "2.2"}));
  } else {
    EXPECT_EQ(c.vidmode_minors(), (std::vector<int>{vidmode_get_gamma_ramp_size}));
  }
}

std::vector<closed_streams_case> closed_streams_cases() {
  std::vector<closed_streams_case> cases;
  for (const auto &closed : std::vector<std::vector<int>>{{0}, {1}, {2}, {0, 1, 2}}) {
    cases.push_back({closed, "normal", 0});
    // A failure that xramp reports with a message of its own.
    cases.push_back({closed, "size-zero", 2});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(descriptors, with_closed_streams, testing::ValuesIn(closed_streams_cases()),
                         [](const auto &param_info) {
                           std::vector<std::string> words{"closed"};
                           for (const int fd : param_info.param.closed)
                             words.push_back(std::to_string(fd));
                           words.push_back(scenario_word(param_info.param.scenario));
                           return harness::test_name(words);
                         });

TEST(x_conversation, write_error_goes_to_xlibs_handler_and_never_reports_success) {
  const auto c = converse("write-not-local", 256, {"40000"});
  EXPECT_EQ(c.result.status, 1);
  EXPECT_EQ(c.result.out, "");
  EXPECT_EQ(c.result.err.rfind("X Error of failed request:  XF86VidModeClientNotLocal\n", 0), 0U) << c.result.err;
  EXPECT_NE(c.result.err.find("Minor opcode of failed request:  18 (XF86VidModeSetGammaRamp)"), std::string::npos)
      << c.result.err;
  EXPECT_EQ(c.vidmode_minors(),
            (std::vector<int>{vidmode_get_gamma_ramp_size, vidmode_get_gamma_ramp, vidmode_set_gamma_ramp}));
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
      EXPECT_EQ(c.vidmode_minors(), (std::vector<int>{vidmode_get_gamma_ramp_size, vidmode_get_gamma_ramp}));
    }
  }
}

// Every other error on a request with a reply goes to Xlib's default
// handler, which prints its report and exits with status 1: no message of
// xramp's own, no later request, no orderly close.
struct xlib_handled {
  std::string scenario;
  std::string error; // the first line of Xlib's report
  int minor;
  std::string minor_name;
};

class xlib_reports_error : public testing::TestWithParam<xlib_handled> {};

TEST_P(xlib_reports_error, and_exits_1) {
  const auto &param = GetParam();
  const auto c = converse(param.scenario, 256, {"40000"});
  EXPECT_EQ(c.result.status, 1);
  EXPECT_EQ(c.result.out, "");
  EXPECT_EQ(c.result.err.rfind("X Error of failed request:  " + param.error + "\n", 0), 0U) << c.result.err;
  EXPECT_NE(c.result.err.find("Major opcode of failed request:  151 (XFree86-VidModeExtension)\n"), std::string::npos)
      << c.result.err;
  EXPECT_NE(c.result.err.find("Minor opcode of failed request:  " + std::to_string(param.minor) + " (" +
                              param.minor_name + ")\n"),
            std::string::npos)
      << c.result.err;
  EXPECT_EQ(c.result.err.find("Unable to"), std::string::npos) << c.result.err;
  ASSERT_FALSE(c.vidmode_minors().empty()) << "no VidMode request arrived";
  EXPECT_EQ(c.vidmode_minors().back(), param.minor);
  EXPECT_EQ(c.end, "end abrupt");
}

INSTANTIATE_TEST_SUITE_P(
    scenarios, xlib_reports_error,
    testing::Values(xlib_handled{"size-bad-value", "BadValue (integer parameter out of range for operation)",
                                 vidmode_get_gamma_ramp_size, "XF86VidModeGetGammaRampSize"},
                    xlib_handled{"size-bad-request", "BadRequest (invalid request code or no such operation)",
                                 vidmode_get_gamma_ramp_size, "XF86VidModeGetGammaRampSize"},
                    xlib_handled{"read-bad-value", "BadValue (integer parameter out of range for operation)",
                                 vidmode_get_gamma_ramp, "XF86VidModeGetGammaRamp"},
                    xlib_handled{"read-bad-request", "BadRequest (invalid request code or no such operation)",
                                 vidmode_get_gamma_ramp, "XF86VidModeGetGammaRamp"}),
    [](const auto &param_info) { return harness::test_name({scenario_word(param_info.param.scenario)}); });

// The screen that DISPLAY names goes into all three gamma requests.
TEST(x_conversation, every_gamma_request_names_the_screen_of_display) {
  for (const auto &[suffix, screen] :
       std::vector<std::pair<std::string, std::uint32_t>>{{"", 0}, {".0", 0}, {".1", 1}}) {
    setup two_screens;
    two_screens.screens = 2;
    two_screens.screen_suffix = suffix;
    const auto c = converse("normal", 256, {"40000"}, two_screens);
    EXPECT_EQ(c.result.status, 0) << "DISPLAY " << c.display << suffix << ": " << c.result.err;
    ASSERT_EQ(c.vidmode_minors(),
              (std::vector<int>{vidmode_get_gamma_ramp_size, vidmode_get_gamma_ramp, vidmode_set_gamma_ramp}));
    for (const auto &r : c.requests) {
      if (r.major == vidmode_major) {
        EXPECT_EQ(r.u16(4), screen) << "request " << r.minor << " on DISPLAY " << c.display << suffix;
      }
    }
  }
}

// A default screen that the server lacks, past its screens or negative,
// is a display that did not open: no gamma request goes out.
TEST(x_conversation, a_screen_outside_the_servers_opens_no_display) {
  for (const std::string suffix : {".2", ".-1", ".-2"}) {
    setup two_screens;
    two_screens.screens = 2;
    two_screens.screen_suffix = suffix;
    const auto c = converse("normal", 256, {"40000"}, two_screens);
    EXPECT_EQ(c.result.status, 1) << "DISPLAY " << c.display << suffix;
    EXPECT_EQ(c.result.out, "");
    EXPECT_EQ(c.result.err, "xramp:  unable to open default display.\n") << "DISPLAY " << c.display << suffix;
    EXPECT_EQ(c.vidmode_minors(), std::vector<int>{}) << "DISPLAY " << c.display << suffix;
  }
}

// The write must fit the request length that the display advertises,
// whatever it is: 2 + 3 * ceil(n / 2) words for n entries. For each limit,
// the largest ramp that fits, one entry fewer, and one entry more.
struct request_limit_case {
  int max_request_words;
  int size;
  bool sent;
};

class request_limit : public testing::TestWithParam<request_limit_case> {};

TEST_P(request_limit, is_the_one_the_display_advertises) {
  const auto &param = GetParam();
  setup limited;
  limited.max_request_words = param.max_request_words;
  const auto c = converse("normal", param.size, {"40000", "2.2"}, limited);
  EXPECT_EQ(c.result.out, "");
  EXPECT_EQ(c.end, "end orderly");
  if (!param.sent) {
    EXPECT_EQ(c.result.status, 2);
    EXPECT_EQ(c.result.err, "Unable to set brightness");
    EXPECT_EQ(c.vidmode_minors(), (std::vector<int>{vidmode_get_gamma_ramp_size, vidmode_get_gamma_ramp}));
    return;
  }
  EXPECT_EQ(c.result.status, 0) << c.result.err;
  EXPECT_EQ(c.result.err, "");
  ASSERT_NE(c.gamma_write(), nullptr);
  const std::uint32_t words = 2 + 3 * ((static_cast<std::uint32_t>(param.size) + 1) / 2);
  EXPECT_EQ(c.gamma_write()->u16(2), words) << "the core length field";
  EXPECT_LE(words, static_cast<std::uint32_t>(param.max_request_words));
  const auto sent = decode_set_gamma_ramp(*c.gamma_write());
  const auto expected = harness::expected_ramp(param.size, {"40000", "2.2"});
  EXPECT_EQ(sent.red, expected);
  EXPECT_EQ(sent.green, expected);
  EXPECT_EQ(sent.blue, expected);
}

std::vector<request_limit_case> request_limit_cases() {
  std::vector<request_limit_case> cases;
  // 2048 is below what X11 promises every client; the limit still holds.
  for (const int limit : {2048, 4096, 8192, 16384, 16385, 65535}) {
    const int largest = (limit - 2) / 3 * 2;
    cases.push_back({limit, largest - 1, true});
    cases.push_back({limit, largest, true});
    cases.push_back({limit, largest + 1, false});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(limits, request_limit, testing::ValuesIn(request_limit_cases()), [](const auto &param_info) {
  return harness::test_name({"limit", std::to_string(param_info.param.max_request_words), "size",
                             std::to_string(param_info.param.size), param_info.param.sent ? "sent" : "refused"});
});

// Worked values of the curve, typed out rather than computed with the
// program's own builder, exactly as they go to the server.
TEST(x_conversation, sends_the_worked_values_of_the_curve) {
  struct worked {
    int size;
    std::vector<std::string> operands;
    std::vector<std::uint16_t> entries;
  };
  for (const auto &w : std::vector<worked>{
           {4, {"32768", "2.0"}, {0, 2048, 8192, 18432}},
           {8, {"1000", "0.5"}, {0, 353, 500, 612, 707, 790, 866, 935}},
           {4, {"100", "-1.0"}, {0, 400, 200, 133}},
           {1, {"65535"}, {0}},
           {3, {"65535", "nan"}, {0, 0, 0}},
           // Whole levels from thirds, which binary cannot hold.
           {3, {"30000"}, {0, 10000, 20000}},
           {3, {"65535"}, {0, 21845, 43690}},
       }) {
    const auto c = converse("normal", w.size, w.operands);
    EXPECT_EQ(c.result.status, 0) << c.result.err;
    ASSERT_NE(c.gamma_write(), nullptr) << "size " << w.size;
    const auto sent = decode_set_gamma_ramp(*c.gamma_write());
    EXPECT_EQ(sent.red, w.entries) << "size " << w.size << ", " << w.operands.at(0);
    EXPECT_EQ(sent.green, w.entries) << "size " << w.size << ", " << w.operands.at(0);
    EXPECT_EQ(sent.blue, w.entries) << "size " << w.size << ", " << w.operands.at(0);
  }
}

// The program never sets the locale, so GBASE keeps the C locale's decimal
// point even where the user's locale has a comma.
TEST(x_conversation, reads_gbase_in_the_c_locale_whatever_the_environment) {
  const auto dir = harness::test_work_dir();
  const auto locales = dir / "locales";
  std::filesystem::create_directories(locales);
  // The locale's sources and the charmap come with Debian's locales.
  const auto built = harness::run("/usr/bin/localedef",
                                  {"localedef", "-i", "de_DE", "-f", "UTF-8", (locales / "de_DE.UTF-8").string()});
  if (built.status != 0)
    XRAMP_SKIP_OR_FAIL("localedef cannot build de_DE.UTF-8 (Debian: locales): " + built.err);
  const std::map<std::string, std::optional<std::string>> german{
      {"LC_ALL", "de_DE.UTF-8"}, {"LOCPATH", locales.string()}, {"LANG", std::nullopt}};
  const auto decimal_point = harness::run("/usr/bin/locale", {"locale", "decimal_point"}, german);
  ASSERT_EQ(decimal_point.out, ",\n") << "the test's locale is not in force: " << decimal_point.err;

  setup in_german;
  in_german.environment = german;
  const auto c = converse("normal", 256, {"40000", "2.5"}, in_german);
  EXPECT_EQ(c.result.status, 0) << c.result.err;
  ASSERT_NE(c.gamma_write(), nullptr);
  EXPECT_EQ(decode_set_gamma_ramp(*c.gamma_write()).red, harness::expected_ramp(256, {"40000", "2.5"}));
}

#ifdef FAIL_ALLOCATION
// A preloaded library fails the first allocation after the size query,
// the buffer's: the message gives the real byte count, nothing more is
// asked of the server, and the display is closed in order.
TEST(x_conversation, allocation_failure_names_the_bytes_and_exits_2) {
  for (const int size : {256, 43688}) {
    setup preloaded;
    preloaded.environment = {{"LD_PRELOAD", FAIL_ALLOCATION}};
    const auto c = converse("normal", size, {"40000"}, preloaded);
    EXPECT_EQ(c.result.status, 2);
    EXPECT_EQ(c.result.out, "");
    EXPECT_EQ(c.result.err, "could not allocate " + std::to_string(2 * size) + " bytes, aborting\n");
    EXPECT_EQ(c.vidmode_minors(), (std::vector<int>{vidmode_get_gamma_ramp_size}));
    EXPECT_EQ(c.end, "end orderly");
  }
}
#elif !defined(XRAMP_SANITIZED)
// Only the sanitizer build leaves the preloaded library out.
TEST(x_conversation, allocation_failure_names_the_bytes_and_exits_2) {
  FAIL() << "built without FAIL_ALLOCATION: the allocation failure is not tested";
}
#endif

} // namespace
