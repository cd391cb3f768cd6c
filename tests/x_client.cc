// Opens the default display and ends the conversation as its one
// argument says: "close" (XCloseDisplay), "sync" (XSync, then exit
// without closing), or "exit" (exit at once). For the test server's own
// tests of how a client ended.

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include <X11/Xlib.h>

int main(int argc, char **argv) {
  const std::string_view how = argc == 2 ? argv[1] : "";
  if (how != "close" && how != "sync" && how != "exit") {
    std::fputs("usage: x_client close|sync|exit\n", stderr);
    return 2;
  }
  Display *display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fputs("x_client: cannot open display\n", stderr);
    return 1;
  }
  if (how == "close")
    XCloseDisplay(display);
  else if (how == "sync")
    XSync(display, False);
  // _exit: no handler of Xlib's or the C library's may run.
  std::_Exit(0);
}
