// A purpose-built X server for the tests: it speaks just enough of the X11
// core protocol for Xlib to open and close a display, plus BIG-REQUESTS and
// the three gamma-ramp requests of the XFree86-VidModeExtension, and it
// refuses, lies or hangs up on command. It serves one client, records every
// request it receives, and exits when that client is gone.
//
//   fake_x_server --scenario NAME [--size N] [--screens N]
//                 [--max-request-words N] --record FILE -displayfd FD
//
// A scenario names what to refuse: "size-" or "read-" and an error
// ("bad-access", "bad-alloc", "bad-value", "bad-request") answer that
// gamma request with that error; others lie or hang up (see below).
//
// It takes the first free display number from 100 up on the abstract
// socket only, as Xorg and Xvfb do here, so that nothing is written to
// /tmp and the kernel keeps the number unique until the server ends. It
// writes that number and a line end to FD, and writes the record to FILE:
// "order lsb" or "order msb", the byte order that the client chose; one
// line per request, "request <major> <minor> <hex bytes>", in that order;
// then "end orderly" when the client closed the way XCloseDisplay does
// (FreeGC, GetInputFocus, end of stream) or "end abrupt" otherwise.

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "x_protocol.h"

namespace {

using namespace x_protocol;

constexpr std::uint32_t big_request_max_words = 4194303;
// Enough for every request Xlib makes before the gamma ramp write; below
// the 4096 words that X11 promises, for servers that advertise less.
constexpr std::uint32_t min_request_words = 512;
constexpr int give_up_seconds = 60;

// Every scenario that the server plays (see answer_vidmode).
constexpr std::string_view scenarios[] = {
    "normal",           "no-vidmode",       "size-zero",         "size-bad-access",  "size-bad-alloc",
    "size-bad-value",   "size-bad-request", "read-bad-access",   "read-bad-alloc",   "read-bad-value",
    "read-bad-request", "read-oversize",    "read-short-length", "read-long-length", "hang-up-at-size",
    "hang-up-at-read",  "write-not-local"};

struct options {
  std::string scenario = "normal";
  int size = 256;
  int screens = 1;
  std::uint32_t max_request_words = 65535; // advertised and enforced
  std::string record_path;
  int display_fd = -1;
};

[[noreturn]] void die(const std::string &what) {
  const int error = errno;
  std::fprintf(stderr, "fake_x_server: %s: %s\n", what.c_str(), std::strerror(error));
  std::exit(EXIT_FAILURE);
}

[[noreturn]] void usage_error(const std::string &what) {
  std::fprintf(stderr, "fake_x_server: %s\n", what.c_str());
  std::exit(EXIT_FAILURE);
}

options parse_options(int argc, char **argv) {
  options parsed;
  for (int i = 1; i < argc; ++i) {
    const std::string_view flag = argv[i];
    if (i + 1 >= argc)
      usage_error("missing value after " + std::string(flag));
    const char *value = argv[++i];
    if (flag == "--scenario")
      parsed.scenario = value;
    else if (flag == "--size")
      parsed.size = std::atoi(value);
    else if (flag == "--screens")
      parsed.screens = std::atoi(value);
    else if (flag == "--max-request-words")
      parsed.max_request_words = static_cast<std::uint32_t>(std::atoi(value));
    else if (flag == "--record")
      parsed.record_path = value;
    else if (flag == "-displayfd")
      parsed.display_fd = std::atoi(value);
    else
      usage_error("unknown option " + std::string(flag));
  }
  if (parsed.record_path.empty() || parsed.display_fd < 0)
    usage_error("--record and -displayfd are required");
  // A misspelt scenario must not play the normal one.
  if (std::find(std::begin(scenarios), std::end(scenarios), parsed.scenario) == std::end(scenarios))
    usage_error("unknown scenario " + parsed.scenario);
  if (parsed.screens < 1 || parsed.screens > 255 || parsed.max_request_words < min_request_words ||
      parsed.max_request_words > 65535)
    usage_error("--screens or --max-request-words out of range");
  return parsed;
}

// Encoding in the byte order that the client chose.
struct message {
  bool msb_first = false;
  std::vector<std::uint8_t> bytes;
  message &u8(std::uint32_t v) {
    bytes.push_back(static_cast<std::uint8_t>(v));
    return *this;
  }
  message &u16(std::uint32_t v) {
    return msb_first ? u8((v >> 8) & 0xff).u8(v & 0xff) : u8(v & 0xff).u8((v >> 8) & 0xff);
  }
  message &u32(std::uint32_t v) { return msb_first ? u16(v >> 16).u16(v & 0xffff) : u16(v & 0xffff).u16(v >> 16); }
  message &zeros(std::size_t n) {
    bytes.insert(bytes.end(), n, 0);
    return *this;
  }
  message &text(std::string_view s) {
    bytes.insert(bytes.end(), s.begin(), s.end());
    return zeros((4 - s.size() % 4) % 4);
  }
};

// Binds the abstract socket of the first free display from 100 up. The
// kernel refuses a name that is bound already, so servers started side by
// side (in any root that shares this network namespace) never share a
// number, and the name goes with the process, however it ends.
int listen_on_free_display(int &display_number) {
  for (int number = 100; number < 1000; ++number) {
    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0)
      die("socket()");
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // An abstract name starts with a null byte; the rest is Xlib's path.
    const int length = std::snprintf(address.sun_path + 1, sizeof address.sun_path - 1, "/tmp/.X11-unix/X%d", number);
    const auto address_size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + std::size_t(length));
    if (bind(listener, reinterpret_cast<sockaddr *>(&address), address_size) != 0) {
      if (errno != EADDRINUSE)
        die("bind() :" + std::to_string(number));
      close(listener);
      continue;
    }
    if (listen(listener, 1) != 0)
      die("listen()");
    display_number = number;
    return listener;
  }
  usage_error("no free display number");
}

class connection {
public:
  connection(int fd, const options &chosen) : fd_(fd), options_(chosen) {}

  // Serves the client until it goes; returns the record's last line.
  std::string serve(std::ofstream &record) {
    if (!setup())
      return "end abrupt";
    record << "order " << (msb_first_ ? "msb" : "lsb") << '\n';
    std::vector<std::uint8_t> request;
    while (read_request(request)) {
      ++sequence_;
      record << "request " << static_cast<int>(request[0]) << ' ' << static_cast<int>(request[1]) << ' ';
      static constexpr char hex[] = "0123456789abcdef";
      for (const std::uint8_t byte : request)
        record << hex[byte >> 4] << hex[byte & 0xf];
      record << '\n';
      record.flush();
      recent_[0] = recent_[1];
      recent_[1] = request[0];
      // A core-form request longer than the advertised limit is refused,
      // as a server with that limit would.
      if (u16_at(request, 2) > options_.max_request_words) {
        error(bad_length, request[0], request[1]);
        continue;
      }
      if (!answer(request))
        return "end abrupt";
    }
    if (!clean_end_)
      return "end abrupt";
    const bool orderly = recent_[0] == op_free_gc && recent_[1] == op_get_input_focus;
    return orderly ? "end orderly" : "end abrupt";
  }

private:
  std::uint32_t u16_at(const std::vector<std::uint8_t> &b, std::size_t at) const { return get16(msb_first_, b, at); }
  std::uint32_t u32_at(const std::vector<std::uint8_t> &b, std::size_t at) const { return get32(msb_first_, b, at); }
  message out() const { return message{msb_first_, {}}; }

  bool read_exact(std::uint8_t *into, std::size_t count) {
    while (count > 0) {
      const ssize_t got = read(fd_, into, count);
      if (got < 0 && errno == EINTR)
        continue;
      if (got <= 0)
        return false;
      into += got;
      count -= static_cast<std::size_t>(got);
    }
    return true;
  }

  void send(const message &m) {
    std::size_t sent = 0;
    while (sent < m.bytes.size()) {
      const ssize_t put = write(fd_, m.bytes.data() + sent, m.bytes.size() - sent);
      if (put < 0 && errno == EINTR)
        continue;
      if (put <= 0)
        return; // the client is gone; the next read tells
      sent += static_cast<std::size_t>(put);
    }
  }

  bool setup() {
    std::vector<std::uint8_t> head(12);
    if (!read_exact(head.data(), head.size()))
      return false;
    // The client's first byte names its byte order: 'B' for MSB first,
    // 'l' for LSB first. Everything after it, both ways, is in that order.
    if (head[0] != 'B' && head[0] != 'l')
      usage_error("the first byte names no byte order");
    msb_first_ = head[0] == 'B';
    const std::size_t name_length = u16_at(head, 6);
    const std::size_t data_length = u16_at(head, 8);
    std::vector<std::uint8_t> auth((name_length + 3) / 4 * 4 + (data_length + 3) / 4 * 4);
    if (!read_exact(auth.data(), auth.size()))
      return false;

    const std::string_view vendor = "xramp test server";
    message body = out();
    body.u32(1)          // release
        .u32(0x00200000) // resource-id-base
        .u32(0x001fffff) // resource-id-mask
        .u32(256)        // motion-buffer-size
        .u16(static_cast<std::uint32_t>(vendor.size()))
        .u16(options_.max_request_words) // maximum-request-length
        .u8(static_cast<std::uint32_t>(options_.screens))
        .u8(2)                  // pixmap formats
        .u8(msb_first_ ? 1 : 0) // image-byte-order: the client's
        .u8(0)                  // bitmap-bit-order
        .u8(32)                 // scanline unit
        .u8(32)                 // scanline pad
        .u8(8)                  // min-keycode
        .u8(255)                // max-keycode
        .zeros(4)
        .text(vendor);
    body.u8(1).u8(1).u8(32).zeros(5);   // format: depth 1
    body.u8(24).u8(32).u8(32).zeros(5); // format: depth 24
    for (std::uint32_t screen = 0; screen < static_cast<std::uint32_t>(options_.screens); ++screen) {
      const std::uint32_t ids = screen * 0x10;
      body.u32(0x100 + ids) // root window
          .u32(0x20 + ids)  // default colormap
          .u32(0xffffff)    // white
          .u32(0)           // black
          .u32(0)           // current input masks
          .u16(1024)
          .u16(768)
          .u16(270)
          .u16(203)
          .u16(1)
          .u16(1)          // installed maps
          .u32(0x21 + ids) // root visual
          .u8(0)
          .u8(0)
          .u8(24)
          .u8(1);                        // backing, save-unders, depth, depths
      body.u8(24).u8(0).u16(1).zeros(4); // depth 24 with one visual
      body.u32(0x21 + ids).u8(4).u8(8).u16(256).u32(0xff0000).u32(0xff00).u32(0xff).zeros(4);
    }

    message reply = out();
    reply.u8(1).u8(0).u16(11).u16(0).u16(static_cast<std::uint32_t>(body.bytes.size() / 4));
    reply.bytes.insert(reply.bytes.end(), body.bytes.begin(), body.bytes.end());
    send(reply);
    return true;
  }

  // One whole request, in its big form once BIG-REQUESTS is enabled.
  bool read_request(std::vector<std::uint8_t> &request) {
    request.assign(4, 0);
    if (!read_exact(request.data(), 4)) {
      clean_end_ = true;
      return false;
    }
    std::size_t words = u16_at(request, 2);
    if (words == 0) {
      if (!big_requests_)
        usage_error("request of length 0 before BIG-REQUESTS");
      request.resize(8);
      if (!read_exact(request.data() + 4, 4))
        return false;
      words = u32_at(request, 4);
      if (words < 2)
        usage_error("big request shorter than its header");
    }
    const std::size_t have = request.size();
    request.resize(words * 4);
    return read_exact(request.data() + have, request.size() - have);
  }

  // Where the payload starts: after 4 header bytes, or 8 for a big request.
  std::size_t payload_offset(const std::vector<std::uint8_t> &request) const { return u16_at(request, 2) == 0 ? 8 : 4; }

  void reply(const message &rest, std::uint32_t extra_words = 0, std::uint8_t detail = 0) {
    message m = out();
    m.u8(1).u8(detail).u16(sequence_).u32(extra_words);
    m.bytes.insert(m.bytes.end(), rest.bytes.begin(), rest.bytes.end());
    m.zeros(32 - std::min<std::size_t>(32, m.bytes.size()));
    send(m);
  }

  void error(std::uint8_t code, std::uint8_t major, std::uint32_t minor) {
    message m = out();
    m.u8(0).u8(code).u16(sequence_).u32(0).u16(minor).u8(major).zeros(21);
    send(m);
  }

  bool is(std::string_view scenario) const { return options_.scenario == scenario; }

  // The error that the scenario "<request><error>" names for the request
  // `request` ("size-" or "read-"), or 0 when it names none.
  std::uint8_t refusal(std::string_view request) const {
    const std::string_view scenario = options_.scenario;
    if (scenario.substr(0, request.size()) != request)
      return 0;
    const std::string_view name = scenario.substr(request.size());
    if (name == "bad-access")
      return bad_access;
    if (name == "bad-alloc")
      return bad_alloc;
    if (name == "bad-value")
      return bad_value;
    if (name == "bad-request")
      return bad_request;
    return 0;
  }

  bool answer(const std::vector<std::uint8_t> &request) {
    const std::uint8_t major = request[0];
    const std::uint8_t minor = request[1];
    switch (major) {
    case op_create_gc:
    case op_free_gc:
      return true;
    case op_get_property:
      reply(out().u32(0).u32(0).u32(0)); // type None, nothing after
      return true;
    case op_get_input_focus:
      reply(out().u32(1), 0, 0); // PointerRoot
      return true;
    case op_query_extension: {
      const std::size_t length = u16_at(request, 4);
      const std::string name(request.begin() + 8, request.begin() + 8 + static_cast<long>(length));
      if (name == "BIG-REQUESTS")
        reply(out().u8(1).u8(big_requests_major).u8(0).u8(0));
      else if (name == "XFree86-VidModeExtension" && !is("no-vidmode"))
        reply(out().u8(1).u8(vidmode_major).u8(0).u8(vidmode_first_error));
      else
        reply(out().u8(0).u8(0).u8(0).u8(0));
      return true;
    }
    case big_requests_major:
      big_requests_ = true;
      reply(out().u32(big_request_max_words));
      return true;
    case vidmode_major:
      return answer_vidmode(request, minor);
    default:
      error(bad_request, major, 0);
      return true;
    }
  }

  bool answer_vidmode(const std::vector<std::uint8_t> &request, std::uint8_t minor) {
    const std::size_t at = payload_offset(request);
    // Xorg answers a screen it does not have with BadValue.
    const std::uint32_t screen = u16_at(request, at);
    if (screen >= static_cast<std::uint32_t>(options_.screens)) {
      error(bad_value, vidmode_major, minor);
      return true;
    }
    const auto size = static_cast<std::uint32_t>(options_.size);
    // Each channel goes padded to a whole number of 4-byte words.
    const std::uint32_t padded = (size + 1) & ~1U;
    switch (minor) {
    case vidmode_get_gamma_ramp_size:
      if (is("hang-up-at-size"))
        return false;
      if (const std::uint8_t code = refusal("size-"))
        error(code, vidmode_major, minor);
      else
        reply(out().u16(is("size-zero") ? 0 : size));
      return true;
    case vidmode_get_gamma_ramp: {
      if (is("hang-up-at-read"))
        return false;
      if (const std::uint8_t code = refusal("read-")) {
        error(code, vidmode_major, minor);
        return true;
      }
      const std::uint32_t asked = u16_at(request, at + 2);
      // A lying reply: more entries than asked for, or a length that
      // does not cover the entries it claims.
      const std::uint32_t claimed = is("read-oversize") ? asked + 1 : asked;
      const std::uint32_t claimed_padded = (claimed + 1) & ~1U;
      std::uint32_t words = claimed_padded / 2 * 3;
      if (is("read-short-length"))
        words = words / 2;
      if (is("read-long-length"))
        words = words + 64;
      message data = out();
      data.u16(claimed).zeros(22);
      // Entry i of channel c (red 0, green 1, blue 2) is 3 i + c, so that
      // a reader that mixes up or repeats channels reads wrong values; the
      // padding after an odd channel, and whatever lies past the three
      // channels, is 0xeeee.
      for (std::uint32_t i = 0; i < words * 2; ++i) {
        const std::uint32_t channel = i / claimed_padded;
        const std::uint32_t entry = i % claimed_padded;
        data.u16(channel < 3 && entry < claimed ? (3 * entry + channel) & 0xffff : 0xeeee);
      }
      reply(data, words);
      return true;
    }
    case vidmode_set_gamma_ramp: {
      const std::uint32_t sent_size = u16_at(request, at + 2);
      const std::size_t expected_bytes = at + 4 + std::size_t{padded} * 2 * 3;
      if (sent_size != size || request.size() != expected_bytes) {
        error(bad_length, vidmode_major, minor);
        return true;
      }
      if (is("write-not-local"))
        error(vidmode_client_not_local, vidmode_major, minor);
      return true;
    }
    default:
      error(bad_request, vidmode_major, minor);
      return true;
    }
  }

  int fd_;
  const options &options_;
  std::uint16_t sequence_ = 0;
  bool msb_first_ = false;
  bool big_requests_ = false;
  bool clean_end_ = false;
  std::uint8_t recent_[2] = {0, 0};
};

} // namespace

int main(int argc, char **argv) {
  const options chosen = parse_options(argc, argv);
  signal(SIGPIPE, SIG_IGN);
  // Never outlive a test that forgot the server.
  alarm(give_up_seconds);

  int display_number = -1;
  const int listener = listen_on_free_display(display_number);
  const std::string announced = std::to_string(display_number) + "\n";
  if (write(chosen.display_fd, announced.data(), announced.size()) < 0)
    die("write display fd");
  close(chosen.display_fd);

  const int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  if (client < 0)
    die("accept()");
  close(listener);

  std::ofstream record(chosen.record_path);
  if (!record)
    die("open " + chosen.record_path);
  connection served(client, chosen);
  record << served.serve(record) << '\n';
  close(client);
  return 0;
}
