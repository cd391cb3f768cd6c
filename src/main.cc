#include <span>

#include "command_line.h"
#include "gamma_ramp.h"

int main(int argc, char *argv[]) {
  // An empty argument vector has no name to show, and Linux hands it on as
  // a lone empty string; either way the default name stands in.
  if (argc > 0 && argv[0] != nullptr && argv[0][0] != '\0')
    program_name = argv[0];
  const auto accepted = accept_operands(std::span<const char *const>(argv, static_cast<std::size_t>(argc)));
  if (!accepted)
    print_usage();
  apply_brightness_ramp(accepted->brightness, accepted->gbase);
}
