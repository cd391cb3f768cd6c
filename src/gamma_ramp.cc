#include "gamma_ramp.h"

#include <cstdio>
#include <cstdlib>

#include "command_line.h"
#include "ramp_builder.h"

// Last: Xlibint.h defines min and max as macros. It is here for
// _XEatData, because libXxf86vm's ramp read leaves a reply's padding
// unread for odd ramp sizes (see below).
#include <X11/Xlib.h>
#include <X11/Xlibint.h>
#include <X11/extensions/xf86vmode.h>

namespace {

// The server pads each channel of a ramp read to a whole number of 4-byte
// words, so an odd ramp size leaves 2 bytes per channel that libXxf86vm
// never reads; Xlib then aborts at the next reply ("Extra reply data still
// left in queue"). Eating them completes the reply.
constexpr unsigned long unread_read_padding = 3UL * 2UL;

// The ramp write goes out as one request in the core form, whose 16-bit
// length field libXxf86vm fills without BIG-REQUESTS: a ramp longer than
// that length can describe (43688 entries at the usual limit of 65535
// words) would wrap it and send the rest of the ramp as garbage requests.
// The limit is the one the display advertises, whatever its size.
bool write_fits_one_request(Display *display, int ramp_size) {
  const long header_words = 2;
  const long words_per_channel = (static_cast<long>(ramp_size) + 1) / 2;
  const long words = header_words + 3 * words_per_channel;
  return words <= XMaxRequestSize(display);
}

[[noreturn]] void no_display() {
  std::fprintf(stderr, "%s:  unable to open default display.\n", program_name);
  std::exit(1);
}

[[noreturn]] void close_and_exit(Display *display, int status) {
  XCloseDisplay(display);
  std::exit(status);
}

[[noreturn]] void fail(Display *display, const char *message) {
  std::fputs(message, stderr);
  close_and_exit(display, 2);
}

} // namespace

void apply_brightness_ramp(int brightness, double gbase) {
  Display *display = XOpenDisplay(nullptr);
  if (display == nullptr)
    no_display();
  // Xlib refuses a screen number past the server's screens but takes a
  // negative one (":0.-1"), which names no screen either.
  const int screen = DefaultScreen(display);
  if (screen < 0 || screen >= ScreenCount(display)) {
    XCloseDisplay(display);
    no_display();
  }

  // A server without gamma support answers the query with 0 (Xwayland
  // does); there is then no ramp to read or write.
  int ramp_size = 0;
  if (!XF86VidModeGetGammaRampSize(display, screen, &ramp_size) || ramp_size <= 0)
    fail(display, "Unable to query gamma ramp size\n");

  const unsigned long byte_count = static_cast<unsigned long>(ramp_size) * sizeof(unsigned short);
  auto *entries = static_cast<unsigned short *>(std::malloc(byte_count));
  if (entries == nullptr) {
    std::fprintf(stderr, "could not allocate %lu bytes, aborting\n", byte_count);
    close_and_exit(display, 2);
  }

  // Only the success of the read matters: every entry is rebuilt below.
  if (!XF86VidModeGetGammaRamp(display, screen, ramp_size, entries, entries, entries))
    fail(display, "Unable to query brightness\n");
  if (ramp_size % 2 != 0)
    _XEatData(display, unread_read_padding);

  build_ramp(entries, ramp_size, brightness, gbase);

  // One buffer for all three channels: the same curve for red, green and blue.
  if (!write_fits_one_request(display, ramp_size) ||
      !XF86VidModeSetGammaRamp(display, screen, ramp_size, entries, entries, entries))
    fail(display, "Unable to set brightness");
  close_and_exit(display, 0);
}
