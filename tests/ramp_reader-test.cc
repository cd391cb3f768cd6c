// The ramp reader that scripts/run and the tests read ramps back with,
// against the test server and a server with no ramp.

#include <string>

#include <gtest/gtest.h>

#include "conversation.h"
#include "x_servers.h"

namespace {

using harness::converse;
using harness::setup;

// The ramp reader that scripts/run and the tests use reads every channel
// right, odd sizes included, whose channels the server pads. The test
// server answers a read with entry i of channel c (red 0, green 1, blue 2)
// as 3 i + c.
TEST(ramp_reader, reads_odd_and_even_sizes) {
  for (const int size : {1, 2, 255, 256}) {
    setup reader;
    reader.program = RAMP_READER;
    const auto c = converse("normal", size, {}, reader);
    EXPECT_EQ(c.result.status, 0) << c.result.err;
    EXPECT_EQ(c.result.signal, 0) << c.result.err;
    EXPECT_EQ(c.result.err, "");
    std::string expected = std::to_string(size) + "\n";
    for (int i = 0; i < size; ++i)
      expected.append(std::to_string(3 * i))
          .append(" ")
          .append(std::to_string(3 * i + 1))
          .append(" ")
          .append(std::to_string(3 * i + 2))
          .append("\n");
    EXPECT_EQ(c.result.out, expected) << "size " << size;
    EXPECT_EQ(c.end, "end orderly");
  }
}

// Where the server has no ramp, the reader says so with status 2 and
// reads nothing: the test server with a size of 0, and Xwayland.
TEST(ramp_reader, fails_where_the_server_has_no_ramp) {
  setup reader;
  reader.program = RAMP_READER;
  const auto c = converse("size-zero", 256, {}, reader);
  EXPECT_EQ(c.result.status, 2);
  EXPECT_EQ(c.result.out, "");
  EXPECT_EQ(c.result.err, "ramp_reader: no gamma ramp size\n");
}

class ramp_reader_on_xwayland : public testing::Test {
protected:
  void SetUp() override { XRAMP_START_SERVER(server, harness::start_weston_xwayland); }
  std::unique_ptr<harness::x_server> server;
};

TEST_F(ramp_reader_on_xwayland, fails_with_status_2) {
  const auto read = harness::run(RAMP_READER, {"ramp_reader"}, {{"DISPLAY", server->display()}});
  EXPECT_EQ(read.status, 2) << read.err;
  EXPECT_EQ(read.out, "");
}

} // namespace
