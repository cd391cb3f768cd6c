// Reads the default screen's gamma ramp back and prints it: the size on the
// first line, then one line per entry with its red, green and blue levels.
// A helper for scripts/run and the tests; it is never installed.

#include <cstdio>
#include <vector>

#include <X11/Xlib.h>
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
  std::vector<unsigned short> red(static_cast<std::size_t>(size)), green(red), blue(red);
  if (!XF86VidModeGetGammaRamp(display, screen, size, red.data(), green.data(), blue.data())) {
    std::fputs("ramp_reader: cannot read the gamma ramp\n", stderr);
    return 2;
  }
  std::printf("%d\n", size);
  for (std::size_t i = 0; i < red.size(); ++i)
    std::printf("%u %u %u\n", red[i], green[i], blue[i]);
  XCloseDisplay(display);
  return 0;
}
