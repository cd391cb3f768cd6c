// Preloaded into xramp by the tests (LD_PRELOAD): the first allocation
// after the gamma ramp size query fails, as it would with no memory left.
// Every other allocation goes to the C library as usual.

#include <dlfcn.h>

#include <cerrno>
#include <cstddef>

#include <X11/Xlib.h>
#include <X11/extensions/xf86vmode.h>

// glibc's own allocator, which its malloc calls.
// NOLINTNEXTLINE(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp,readability-identifier-naming)
extern "C" void *__libc_malloc(std::size_t size);

namespace {
bool fail_next_allocation = false;
} // namespace

extern "C" Bool XF86VidModeGetGammaRampSize(Display *display, int screen, int *size) {
  using size_query = Bool (*)(Display *, int, int *);
  static const auto real_query = reinterpret_cast<size_query>(dlsym(RTLD_NEXT, "XF86VidModeGetGammaRampSize"));
  const Bool answered = real_query(display, screen, size);
  fail_next_allocation = true;
  return answered;
}

extern "C" void *malloc(std::size_t size) { // NOLINT(cert-dcl37-c,cert-dcl51-cpp)
  if (fail_next_allocation) {
    fail_next_allocation = false;
    errno = ENOMEM;
    return nullptr;
  }
  return __libc_malloc(size);
}
