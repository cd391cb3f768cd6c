#include "conversation.h"

#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

#include "test_names.h"
#include "x_servers.h"

namespace harness {

namespace {

// How long the test server may take to end once its client is gone.
constexpr int server_finish_timeout_ms = 10000;

} // namespace

conversation converse(const std::string &scenario, int size, const std::vector<std::string> &operands,
                      const setup &with) {
  conversation c;
  const auto dir = test_work_dir();
  const auto record = dir / ("record-" + scenario + "-" + std::to_string(size));
  // A test may converse more than once: no record of an earlier run.
  std::filesystem::remove(record);
  std::string why;
  auto server = start_x_server({FAKE_X_SERVER, "--scenario", scenario, "--size", std::to_string(size), "--screens",
                                std::to_string(with.screens), "--max-request-words",
                                std::to_string(with.max_request_words), "--record", record.string()},
                               dir, "fake_x_server.log", why);
  // The test server is part of the suite: not starting it is always a fault.
  if (!server) {
    ADD_FAILURE() << "test server did not start: " << why;
    return c;
  }
  c.display = server->display();
  std::vector<std::string> arguments{"xramp"};
  arguments.insert(arguments.end(), operands.begin(), operands.end());
  auto environment = with.environment;
  environment["DISPLAY"] = c.display + with.screen_suffix;
  c.result = run(with.program, arguments, environment, with.closed);
  // The server opens its record when a client connects. A client that
  // never did is gone, and the server would wait for it in vain.
  if (std::filesystem::exists(record))
    EXPECT_EQ(server->wait_for_exit(server_finish_timeout_ms), 0) << "the test server did not finish cleanly";
  else
    ADD_FAILURE() << with.program << " never connected to the test server";
  static_cast<conversation_record &>(c) = read_record(record);
  return c;
}

std::string scenario_word(std::string scenario) {
  std::replace(scenario.begin(), scenario.end(), '-', '_');
  return scenario;
}

} // namespace harness
