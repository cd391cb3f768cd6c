// The test server's own verdicts, which every conversation test relies
// on: an orderly end only for a client that closed the display as
// XCloseDisplay does, and no scenario that it does not know.

#include <string>

#include <gtest/gtest.h>

#include "conversation.h"
#include "test_names.h"
#include "x_servers.h"

namespace {

using harness::converse;
using harness::setup;

TEST(fake_x_server, calls_an_end_orderly_only_after_xclosedisplay) {
  for (const auto &[how, end] : std::vector<std::pair<std::string, std::string>>{
           {"close", "end orderly"}, {"sync", "end abrupt"}, {"exit", "end abrupt"}}) {
    setup client;
    client.program = X_CLIENT;
    const auto c = converse("normal", 256, {how}, client);
    EXPECT_EQ(c.result.status, 0) << how << ": " << c.result.err;
    EXPECT_EQ(c.end, end) << "a client that ends with " << how;
  }
}

TEST(fake_x_server, refuses_a_scenario_that_it_does_not_know) {
  std::string why;
  const auto server = harness::start_x_server(
      {FAKE_X_SERVER, "--scenario", "size-bad-acess", "--record", (harness::test_work_dir() / "record").string()},
      harness::test_work_dir(), "fake_x_server.log", why);
  EXPECT_EQ(server, nullptr) << "a misspelt scenario was played";
  EXPECT_NE(why.find("fake_x_server: unknown scenario size-bad-acess"), std::string::npos) << why;
}

} // namespace
