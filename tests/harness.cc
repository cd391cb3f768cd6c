#include "harness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string_view>
#include <thread>

#include "ramp_builder.h"

extern char **environ;

namespace harness {

namespace {

constexpr int server_start_timeout_ms = 15000;
constexpr int server_stop_timeout_ms = 5000;
constexpr unsigned program_timeout_seconds = 30;

std::vector<char *> c_strings(std::vector<std::string> &strings) {
  std::vector<char *> pointers;
  pointers.reserve(strings.size() + 1);
  for (auto &s : strings)
    pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

std::string read_all(int fd) {
  std::string text;
  char chunk[4096];
  for (;;) {
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0)
      break;
    text.append(chunk, static_cast<std::size_t>(got));
  }
  return text;
}

// In a child before exec: the kernel sends SIGTERM when the test process
// ends, however it ends (SIGKILL, an abort, a ctest timeout), so that no
// server outlives its test. A parent already gone means no signal will
// come, so the child ends at once.
void die_with(pid_t parent) {
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (getppid() != parent)
    _exit(127);
}

std::string read_file(const std::filesystem::path &path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

namespace {

// Where a display's lock file and Unix socket live, by X's convention.
std::string lock_path(int display_number) { return "/tmp/.X" + std::to_string(display_number) + "-lock"; }

std::string socket_path(int display_number) { return "/tmp/.X11-unix/X" + std::to_string(display_number); }

// The pid that a display's lock file names, or 0 when there is none.
pid_t lock_owner(int display_number) {
  std::ifstream in(lock_path(display_number));
  pid_t owner = 0;
  return (in >> owner) ? owner : 0;
}

// A server ended by SIGKILL leaves its lock file and socket behind (Weston
// and the test server make both; Xorg and Xvfb, with only an abstract
// socket, leave nothing), and a socket that root left cannot be removed by
// another user's server, which then fails to start on that number. They
// go once the process that the lock names is gone, the rule that Xorg
// itself applies to a stale lock.
void remove_stale_display_files(int display_number) {
  const pid_t owner = lock_owner(display_number);
  if (owner <= 0 || kill(owner, 0) == 0 || errno != ESRCH)
    return;
  unlink(socket_path(display_number).c_str());
  unlink(lock_path(display_number).c_str());
}

// A ctest timeout kills the test's whole process tree with SIGKILL, its
// servers included, so no server can clean up after itself then, and
// PR_SET_PDEATHSIG has nothing left to stop. A watcher outside that tree,
// started with the first server, learns each server's pid through a pipe
// as soon as it is forked, before the server has chosen a display. The
// pipe closes when the test process ends, however it ends; the watcher
// then waits for each server to be gone and removes the lock files that
// name one of them, with their sockets.
[[noreturn]] void watch_servers(int channel) {
  std::vector<pid_t> servers;
  std::istringstream pids(read_all(channel));
  for (pid_t pid = 0; pids >> pid;)
    servers.push_back(pid);
  for (const pid_t pid : servers)
    for (int waited_ms = 0; waited_ms < server_stop_timeout_ms && kill(pid, 0) == 0; waited_ms += 20)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::error_code unreadable;
  for (const auto &entry : std::filesystem::directory_iterator("/tmp", unreadable)) {
    // Lock files are named /tmp/.X<display number>-lock.
    const std::string name = entry.path().filename().string();
    static constexpr std::string_view prefix = ".X";
    static constexpr std::string_view suffix = "-lock";
    if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix))
      continue;
    const std::string number = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    if (number.find_first_not_of("0123456789") != std::string::npos)
      continue;
    const int display_number = std::atoi(number.c_str());
    if (std::find(servers.begin(), servers.end(), lock_owner(display_number)) != servers.end())
      remove_stale_display_files(display_number);
  }
  _exit(0);
}

// Starts the watcher, detached from the test's process tree by a double
// fork and holding no descriptor but its end of the pipe (ctest waits for
// every holder of a test's output to close it). Returns the pipe's write
// end, or -1.
int start_watcher() {
  int channel[2];
  if (pipe2(channel, O_CLOEXEC) != 0)
    return -1;
  const pid_t child = fork();
  if (child == 0) {
    setsid();
    if (fork() != 0)
      _exit(0);
    const int null_fd = open("/dev/null", O_RDWR);
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
      dup2(null_fd, fd);
    dup2(channel[0], 3);
    close_range(4, ~0U, 0);
    watch_servers(3);
  }
  close(channel[0]);
  if (child < 0) {
    close(channel[1]);
    return -1;
  }
  waitpid(child, nullptr, 0);
  return channel[1];
}

void watch_server(pid_t pid) {
  static const int to_watcher = start_watcher();
  if (to_watcher < 0 || pid <= 0)
    return;
  const std::string line = std::to_string(pid) + "\n";
  if (write(to_watcher, line.data(), line.size()) < 0)
    return; // no watcher: only a killed run would miss it
}

} // namespace

// The server leads a process group of its own, which also holds what it
// started itself (Weston's Xwayland); the whole group is stopped.
x_server::~x_server() {
  if (!reaped_) {
    kill(-pid_, SIGTERM);
    if (!wait_for_exit(server_stop_timeout_ms)) {
      kill(-pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      reaped_ = true;
      if (display_number_ >= 0)
        remove_stale_display_files(display_number_);
    }
  }
  kill(-pid_, SIGKILL);
}

std::optional<int> x_server::wait_for_exit(int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!reaped_) {
    int status = 0;
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      reaped_ = true;
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    if (done < 0 || std::chrono::steady_clock::now() > deadline)
      return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return std::nullopt;
}

namespace {

// Starts `command` in a process group of its own, with its output in
// `log_path` and `environment` added to the tests' own, keeping `keep_fd`
// open across exec. Returns the pid, or -1.
pid_t spawn_server(std::vector<std::string> command, const std::filesystem::path &log_path, int keep_fd,
                   const std::map<std::string, std::string> &environment = {}) {
  std::vector<char *> argv = c_strings(command);
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    die_with(parent);
    if (keep_fd >= 0)
      fcntl(keep_fd, F_SETFD, 0);
    const int log = open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int null_in = open("/dev/null", O_RDONLY);
    dup2(null_in, STDIN_FILENO);
    dup2(log, STDOUT_FILENO);
    dup2(log, STDERR_FILENO);
    // Its own process group, so a terminal's signals go to the tests only.
    setpgid(0, 0);
    for (const auto &[name, value] : environment)
      setenv(name.c_str(), value.c_str(), 1);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  // Set on both sides, so that the group exists whichever runs first.
  if (pid > 0) {
    setpgid(pid, pid);
    watch_server(pid);
  }
  return pid;
}

} // namespace

std::unique_ptr<x_server> start_x_server(std::vector<std::string> command, const std::filesystem::path &work_dir,
                                         const std::string &log_name, std::string &why) {
  int display_pipe[2];
  if (pipe2(display_pipe, O_CLOEXEC) != 0) {
    why = std::strerror(errno);
    return nullptr;
  }
  const std::filesystem::path log_path = work_dir / log_name;
  command.push_back("-displayfd");
  command.push_back(std::to_string(display_pipe[1]));
  // The write end must survive exec; the server writes the display there.
  const pid_t pid = spawn_server(command, log_path, display_pipe[1]);
  close(display_pipe[1]);
  if (pid < 0) {
    why = std::strerror(errno);
    close(display_pipe[0]);
    return nullptr;
  }

  std::string number;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(server_start_timeout_ms);
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    pollfd ready{display_pipe[0], POLLIN, 0};
    if (left <= 0 || poll(&ready, 1, static_cast<int>(left)) <= 0)
      break;
    char c = 0;
    if (read(display_pipe[0], &c, 1) != 1 || c == '\n')
      break;
    number.push_back(c);
  }
  close(display_pipe[0]);

  auto server = std::make_unique<x_server>(pid, number.empty() ? -1 : std::atoi(number.c_str()));
  if (number.empty()) {
    why = command[0] + " reported no display; its log " + log_path.string() + " says:\n" + read_file(log_path);
    return nullptr; // the destructor stops whatever did start
  }
  return server;
}

namespace {

std::unique_ptr<x_server> start_xorg_from(const char *config, bool listen_tcp, const std::filesystem::path &work_dir,
                                          std::string &why) {
  // A copy of the config in the test's folder, with an empty folder as the
  // config directory, so that nothing of the machine's own is read. Only
  // the abstract socket (-nolisten unix), which goes with the process, so
  // that a server killed with SIGKILL leaves no socket in /tmp.
  const auto conf = work_dir / "xorg.conf";
  const auto conf_dir = work_dir / "xorg.conf.d";
  std::filesystem::copy_file(config, conf, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::create_directories(conf_dir);
  return start_x_server({"Xorg", "-config", conf.string(), "-configdir", conf_dir.string(), "-logfile",
                         (work_dir / "Xorg.log").string(), "-noreset", "-nolisten", "unix",
                         listen_tcp ? "-listen" : "-nolisten", "tcp"},
                        work_dir, "Xorg.stderr", why);
}

} // namespace

std::unique_ptr<x_server> start_xorg(const std::filesystem::path &work_dir, std::string &why) {
  return start_xorg_from(XRAMP_XORG_CONF, false, work_dir, why);
}

std::unique_ptr<x_server> start_xorg_two_screens(const std::filesystem::path &work_dir, std::string &why) {
  return start_xorg_from(XRAMP_XORG_TWO_SCREENS_CONF, false, work_dir, why);
}

std::unique_ptr<x_server> start_xorg_tcp(const std::filesystem::path &work_dir, std::string &why) {
  return start_xorg_from(XRAMP_XORG_CONF, true, work_dir, why);
}

namespace {

// Weston takes the first display number whose lock file it can make, then
// gives up if that number's socket is a stale one it may not remove: one
// of another user's, left without its lock by a server that was killed.
// Such numbers are held with lock files of this process's own while Weston
// chooses; the locks name a live process, so Weston passes them by.
class display_numbers_held {
public:
  display_numbers_held() {
    if (geteuid() == 0)
      return; // root removes whatever stale socket it finds
    for (int number = 0; number < max_display_number; ++number) {
      const std::string socket = socket_path(number);
      const std::string lock = lock_path(number);
      struct stat status = {};
      if (lstat(socket.c_str(), &status) != 0 || status.st_uid == geteuid() || access(lock.c_str(), F_OK) == 0)
        continue;
      const int fd = open(lock.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0444);
      if (fd < 0)
        continue;
      char pid[16];
      const int length = std::snprintf(pid, sizeof pid, "%10d\n", static_cast<int>(getpid()));
      const bool written = write(fd, pid, static_cast<std::size_t>(length)) == length;
      close(fd);
      if (written)
        locks_.push_back(lock);
      else
        unlink(lock.c_str());
    }
  }
  display_numbers_held(const display_numbers_held &) = delete;
  display_numbers_held &operator=(const display_numbers_held &) = delete;
  ~display_numbers_held() {
    for (const auto &lock : locks_)
      unlink(lock.c_str());
  }

private:
  static constexpr int max_display_number = 64;
  std::vector<std::string> locks_;
};

} // namespace

std::unique_ptr<x_server> start_weston_xwayland(const std::filesystem::path &work_dir, std::string &why) {
  // Weston wants a runtime folder that only its user can enter.
  const auto runtime_dir = work_dir / "runtime";
  std::filesystem::create_directories(runtime_dir);
  std::filesystem::permissions(runtime_dir, std::filesystem::perms::owner_all);
  // Xwayland's socket folder, shared by every user as Xorg makes it.
  if (std::filesystem::create_directories("/tmp/.X11-unix"))
    std::filesystem::permissions("/tmp/.X11-unix", std::filesystem::perms::all | std::filesystem::perms::sticky_bit);
  const auto log_path = work_dir / "weston.log";
  const display_numbers_held held;
  const pid_t pid = spawn_server({"weston", "--backend=headless-backend.so", "--xwayland", "--no-config",
                                  "--idle-time=0", "--socket=xramp-" + std::to_string(getpid())},
                                 log_path, -1, {{"XDG_RUNTIME_DIR", runtime_dir.string()}});
  if (pid < 0) {
    why = std::strerror(errno);
    return nullptr;
  }
  // Weston takes a free display number and names it in its log; it starts
  // Xwayland there on the first connection.
  static constexpr std::string_view listening = "xserver listening on display :";
  int display_number = -1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(server_start_timeout_ms);
  while (display_number < 0 && std::chrono::steady_clock::now() < deadline && waitpid(pid, nullptr, WNOHANG) == 0) {
    const std::string log = read_file(log_path);
    const auto at = log.find(listening);
    if (at != std::string::npos && log.find('\n', at) != std::string::npos)
      display_number = std::atoi(log.c_str() + at + listening.size());
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  auto server = std::make_unique<x_server>(pid, display_number);
  if (display_number < 0) {
    why = "weston reported no X display; its log " + log_path.string() + " says:\n" + read_file(log_path);
    return nullptr;
  }
  return server;
}

std::unique_ptr<x_server> start_xvfb(const std::filesystem::path &work_dir, std::string &why) {
  return start_x_server({"Xvfb", "-noreset", "-nolisten", "tcp", "-nolisten", "unix", "-screen", "0", "640x480x24"},
                        work_dir, "Xvfb.log", why);
}

std::filesystem::path test_work_dir() {
  static std::string prepared;
  const auto *info = testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  for (char &c : name)
    if (c == '/')
      c = '_';
  std::filesystem::path dir = std::filesystem::path(XRAMP_TEST_WORK_DIR) / name;
  if (prepared != name) {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    prepared = name;
  }
  return dir;
}

run_result run(const std::string &path, const std::vector<std::string> &arguments,
               const std::map<std::string, std::optional<std::string>> &environment) {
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
    // A pending alarm survives exec: a program that hangs ends by SIGALRM.
    alarm(program_timeout_seconds);
    dup2(fileno(out_file), STDOUT_FILENO);
    dup2(fileno(err_file), STDERR_FILENO);
    execve(path.c_str(), argv.data(), envp.data());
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

std::vector<std::uint16_t> expected_ramp(int size, const std::vector<std::string> &operands) {
  const int brightness = std::stoi(operands.at(0));
  const double gbase = operands.size() > 1 ? std::stod(operands[1]) : 1.0;
  std::vector<std::uint16_t> entries(static_cast<std::size_t>(size));
  build_ramp(entries.data(), size, brightness, gbase);
  return entries;
}

std::string test_name(const std::vector<std::string> &words) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string name;
  for (const auto &word : words) {
    if (!name.empty())
      name += '_';
    for (const char signed_c : word) {
      const auto c = static_cast<unsigned char>(signed_c);
      if (std::isalnum(c) != 0 || c == '_') {
        name += static_cast<char>(c);
      } else if (c == '.') {
        name += 'p';
      } else if (c == '-') {
        name += 'm';
      } else {
        name += 'x';
        name += hex[c >> 4];
        name += hex[c & 0xf];
      }
    }
  }
  return name.empty() ? "none" : name;
}

bool in_ci() {
  const char *ci = std::getenv("CI");
  return ci != nullptr && std::string(ci) == "true";
}

} // namespace harness
