#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <span>

#include "command_line.h"
#include "gamma_ramp.h"

namespace {

// A daemon may start xramp with standard input, output or error closed.
// The X connection would then take the lowest free descriptor, and a
// message meant for standard error would go to the server as a request.
// Each closed one of the three is opened on /dev/null instead.
void open_closed_standard_streams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
      continue;
    // open() takes the lowest free descriptor, which is this one. Without
    // /dev/null (a bare chroot) no descriptor is safe to give, so the run
    // ends before any X connection is made.
    if (open("/dev/null", O_RDWR) != fd)
      std::exit(1);
  }
}

} // namespace

int main(int argc, char *argv[]) {
  open_closed_standard_streams();
  // An empty argument vector has no name to show, and Linux hands it on as
  // a lone empty string; either way the default name stands in.
  if (argc > 0 && argv[0] != nullptr && argv[0][0] != '\0')
    program_name = argv[0];
  const auto accepted = accept_operands(std::span<const char *const>(argv, static_cast<std::size_t>(argc)));
  if (!accepted)
    print_usage();
  apply_brightness_ramp(accepted->brightness, accepted->gbase);
}
