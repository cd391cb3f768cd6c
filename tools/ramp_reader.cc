// Reads the default screen's gamma ramp back and prints it: the size on the
// first line, then one line per entry with its red, green and blue levels.
// A helper for scripts/run and the tests; it is never installed.

#include <cstdio>
#include <vector>

// Last: Xlibint.h (for _XRead) defines min and max as macros.
#include <X11/Xlib.h>
#include <X11/Xlibint.h>
#include <X11/extensions/xf86vmode.h>

int main() {
  Display *display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fputs("ramp_reader: cannot open display\n", stderr);
    return 1;
  }
  const int screen = DefaultScreen(display);
  int size = 0;
  if (!XF86VidModeGetGammaRampSize(display, screen, &size) || size <= 0) {
    std::fputs("ramp_reader: no gamma ramp size\n", stderr);
    return 2;
  }
  const auto entries = static_cast<std::size_t>(size);
  // libXxf86vm reads the reply as 3 * size entries straight into the three
  // channels, but the server pads each channel to whole 4-byte words. For
  // an odd size that puts one padding entry after red and one after green,
  // and leaves the last 3 entries of the reply unread. So the whole reply
  // is read as one run of entries and the channels are taken out of it.
  const std::size_t stride = entries + entries % 2;
  std::vector<unsigned short> reply(3 * stride);
  unsigned short *red = reply.data();
  unsigned short *green = red + entries;
  unsigned short *blue = green + entries;
  if (!XF86VidModeGetGammaRamp(display, screen, size, red, green, blue)) {
    std::fputs("ramp_reader: cannot read the gamma ramp\n", stderr);
    return 2;
  }
  if (entries % 2 != 0)
    _XRead(display, reinterpret_cast<char *>(blue + entries), 3 * static_cast<long>(sizeof(unsigned short)));
  std::printf("%d\n", size);
  for (std::size_t i = 0; i < entries; ++i)
    std::printf("%u %u %u\n", reply[i], reply[stride + i], reply[2 * stride + i]);
  XCloseDisplay(display);
  return 0;
}
