/*
 * Runs a program to its end under limits on time and output, and returns how it ended with what it
 * wrote. run() prepares the argument and environment arrays before fork, the child redirects its
 * output and calls execve, and the parent reads the output files only once waitpid has returned.
 * c_strings and die_with also serve the code that starts the X servers.
 */
#include "processes.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>

extern char **environ;

namespace harness {

namespace {

constexpr unsigned program_timeout_seconds = 30;
// 8 MiB, which the kernel applies to each file the child writes, not to their sum.
constexpr rlim_t program_output_limit_bytes = rlim_t{8} << 20;

std::string read_all(int fd) {
  std::string text;
  char chunk[4096];
  for (;;) {
    const ssize_t got = read(fd, chunk, sizeof chunk);
    // An interrupted read is retried; other errors end the text just as end of file does.
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0)
      break;
    text.append(chunk, static_cast<std::size_t>(got));
  }
  return text;
}

} // namespace

// The pointers refer into `strings`, which must outlive them and not change while they are in use.
std::vector<char *> c_strings(std::vector<std::string> &strings) {
  std::vector<char *> pointers;
  pointers.reserve(strings.size() + 1);
  for (auto &s : strings)
    pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

void die_with(pid_t parent) {
  // Asked for before the parent is checked: a parent that died earlier is caught by getppid, and
  // one that dies later triggers the signal.
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (getppid() != parent)
    _exit(127);
}

std::string read_file(const std::filesystem::path &path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

run_result run(const std::string &path, const std::vector<std::string> &arguments,
               const std::map<std::string, std::optional<std::string>> &environment, const std::vector<int> &closed) {
  std::map<std::string, std::string> merged;
  for (char **entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const auto equals = text.find('=');
    if (equals != std::string::npos)
      merged[text.substr(0, equals)] = text.substr(equals + 1);
  }
  for (const auto &[name, value] : environment) {
    if (value)
      merged[name] = *value;
    else
      merged.erase(name);
  }
  std::vector<std::string> env_strings;
  env_strings.reserve(merged.size());
  for (const auto &[name, value] : merged)
    env_strings.push_back(std::string(name).append("=").append(value));
  std::vector<std::string> arg_strings = arguments;
  std::vector<char *> argv = c_strings(arg_strings);
  std::vector<char *> envp = c_strings(env_strings);

  // Output goes to files rather than pipes, so a large output can never
  // block the child while the parent waits for it.
  FILE *out_file = std::tmpfile();
  FILE *err_file = std::tmpfile();
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    die_with(parent);
    // A pending alarm survives exec: a program that hangs ends by SIGALRM,
    // and one that writes without end by SIGXFSZ.
    alarm(program_timeout_seconds);
    const rlimit output_limit{program_output_limit_bytes, program_output_limit_bytes};
    setrlimit(RLIMIT_FSIZE, &output_limit);
    dup2(fileno(out_file), STDOUT_FILENO);
    dup2(fileno(err_file), STDERR_FILENO);
    // Must follow the dup2 calls, which would open 1 and 2 again.
    for (const int fd : closed)
      close(fd);
    execve(path.c_str(), argv.data(), envp.data());
    // Reached only if execve fails, so a program that cannot be started shows up as status 127.
    // _exit leaves alone the stdio buffers copied from the parent.
    _exit(127);
  }
  run_result result;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status))
    result.status = WEXITSTATUS(status);
  else if (WIFSIGNALED(status))
    result.signal = WTERMSIG(status);
  for (auto [file, text] : {std::pair{out_file, &result.out}, std::pair{err_file, &result.err}}) {
    // Read through the descriptor, from its start, which the child moved.
    lseek(fileno(file), 0, SEEK_SET);
    *text = read_all(fileno(file));
    std::fclose(file);
  }
  return result;
}

} // namespace harness
