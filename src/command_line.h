#ifndef XRAMP_COMMAND_LINE_H
#define XRAMP_COMMAND_LINE_H

#include <optional>
#include <span>

// argv[0] as the process received it; set once at entry, read by every
// message that names the program.
extern const char *program_name;

struct operands {
  int brightness;
  double gbase;
};

// Accepts or refuses the whole argument vector, argv[0] included. Pure: it
// neither writes nor exits, so tests can call it directly.
std::optional<operands> accept_operands(std::span<const char *const> arguments);

// Writes the usage text to standard error and exits with status 1.
[[noreturn]] void print_usage();

#endif
