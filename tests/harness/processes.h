#ifndef XRAMP_TESTS_HARNESS_PROCESSES_H
#define XRAMP_TESTS_HARNESS_PROCESSES_H

// Running a program and keeping everything it wrote, and what every child
// that the harness starts does before exec.

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace harness {

struct run_result {
  int status = -1; // exit status, or -1 when killed by a signal
  int signal = 0;  // the signal that ended it, if any
  std::string out; // standard output
  std::string err; // standard error
};

// Runs `path` with exactly `arguments` as its argument vector (argv[0]
// included, which may differ from the path, or be absent) in the current
// environment changed by `environment`: a value sets a variable, nullopt
// removes it. The descriptors in `closed` (of 0, 1 and 2) are closed in
// the program, as a daemon may start it; what it would write there is lost.
run_result run(const std::string &path, const std::vector<std::string> &arguments,
               const std::map<std::string, std::optional<std::string>> &environment = {},
               const std::vector<int> &closed = {});

// Pointers to `strings`, then a null pointer: an argument vector or an
// environment for exec.
std::vector<char *> c_strings(std::vector<std::string> &strings);

// In a child before exec: the kernel sends SIGTERM when the test process
// ends, however it ends (SIGKILL, an abort, a ctest timeout), so that no
// child outlives its test. A parent already gone means no signal will
// come, so the child ends at once.
void die_with(pid_t parent);

std::string read_file(const std::filesystem::path &path);

} // namespace harness

#endif
