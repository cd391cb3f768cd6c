#ifndef XRAMP_TESTS_HARNESS_CONVERSATION_H
#define XRAMP_TESTS_HARNESS_CONVERSATION_H

// One client, xramp by default, against the test server of
// fake_x_server.cc playing a scenario: what the client did and what the
// server recorded of it.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "conversation_record.h"
#include "prerequisites.h"
#include "processes.h"

namespace harness {

// What the test server plays, and how the client is started against it.
struct setup {
  int screens = 1;
  int max_request_words = 65535;
  std::string screen_suffix;                                          // added to DISPLAY, such as ".1"
  std::map<std::string, std::optional<std::string>> environment = {}; // for the client
  std::string program = xramp_binary();                               // the client that talks to the server
  std::vector<int> closed = {};                                       // standard descriptors closed for it
};

struct conversation : conversation_record {
  run_result result;
  std::string display;
};

// Runs the client with `operands` against a test server playing
// `scenario`, with a ramp of `size` entries.
conversation converse(const std::string &scenario, int size, const std::vector<std::string> &operands,
                      const setup &with = {});

// A scenario's name as a word of a test name: "size-bad-value" as
// size_bad_value.
std::string scenario_word(std::string scenario);

} // namespace harness

#endif
