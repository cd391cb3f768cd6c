#include "x_servers.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string_view>
#include <thread>

#include "processes.h"

namespace harness {

namespace {

constexpr int server_start_timeout_ms = 15000;
constexpr int server_stop_timeout_ms = 5000;
// How a server's log starts when it got no /tmp of its own.
constexpr const char *no_private_tmp = "no /tmp of the server's own";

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

// Set by enter_private_tmp when the system refused the unprivileged user
// namespace that a user other than root needs for it.
bool refused_user_namespace = false;

// In a child before exec: a mount namespace of its own whose /tmp is an
// empty tmpfs, for a server that writes its lock file and socket there.
// They go with the namespace when its last process ends, SIGKILL
// included, and no other root or user sees them. A user other than root
// gets the right to mount from a user namespace that maps only itself.
bool enter_private_tmp() {
  const uid_t uid = geteuid();
  const gid_t gid = getegid();
  if (uid != 0) {
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
      refused_user_namespace = true;
      return false;
    }
    const auto write_text = [](const char *path, const std::string &text) {
      std::ofstream out(path);
      return static_cast<bool>(out << text << std::flush);
    };
    // A security module may grant the namespace and refuse its maps.
    if (!write_text("/proc/self/setgroups", "deny") ||
        !write_text("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1") ||
        !write_text("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1")) {
      refused_user_namespace = true;
      return false;
    }
  } else if (unshare(CLONE_NEWNS) != 0) {
    return false;
  }
  // Nothing mounted here may show elsewhere. In a chroot "/" is no mount
  // point and cannot be made private; the mounts there must be private
  // already (as scripts/test-in makes them), or the tmpfs could show in
  // the namespace that the chroot was made from.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    if (errno != EINVAL)
      return false;
    std::ifstream mounts("/proc/self/mountinfo");
    for (std::string line; std::getline(mounts, line);)
      if (line.find(" shared:") != std::string::npos) {
        errno = EINVAL;
        return false;
      }
  }
  // X's socket folder, which the server expects to find.
  return mount("tmpfs", "/tmp", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") == 0 && mkdir("/tmp/.X11-unix", 0) == 0 &&
         chmod("/tmp/.X11-unix", 01777) == 0;
}

// Starts `command` in a process group of its own, with its output in
// `log_path` and `environment` added to the tests' own, keeping `keep_fd`
// open across exec, and with a /tmp of its own when `private_tmp` is set.
// Returns the pid, or -1.
pid_t spawn_server(std::vector<std::string> command, const std::filesystem::path &log_path, int keep_fd,
                   const std::map<std::string, std::string> &environment = {}, bool private_tmp = false) {
  std::vector<char *> argv = c_strings(command);
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    die_with(parent);
    if (keep_fd >= 0)
      fcntl(keep_fd, F_SETFD, 0);
    // Opened before /tmp is replaced, in case the build tree lies in it.
    const int log = open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int null_in = open("/dev/null", O_RDONLY);
    dup2(null_in, STDIN_FILENO);
    dup2(log, STDOUT_FILENO);
    dup2(log, STDERR_FILENO);
    if (private_tmp && !enter_private_tmp()) {
      const int error = errno;
      std::fprintf(stderr, "%s%s: %s\n", no_private_tmp,
                   refused_user_namespace ? ", for the system refuses an unprivileged user namespace" : "",
                   std::strerror(error));
      _exit(126);
    }
    // Its own process group, so a terminal's signals go to the tests only.
    setpgid(0, 0);
    for (const auto &[name, value] : environment) {
      setenv(name.c_str(), value.c_str(), 1);
      // A folder named by the environment is made here, in the server's
      // own /tmp, and only its user may enter it.
      if (name == "XDG_RUNTIME_DIR")
        mkdir(value.c_str(), 0700);
    }
    execvp(argv[0], argv.data());
    _exit(127);
  }
  // Set on both sides, so that the group exists whichever runs first.
  if (pid > 0)
    setpgid(pid, pid);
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
  if (const auto missing = missing_program({{"Xorg", "xserver-xorg-core"}})) {
    why = *missing;
    return nullptr;
  }
  if (!has_xorg_dummy_driver()) {
    why = "needs Xorg's dummy video driver (Debian: xserver-xorg-video-dummy)";
    return nullptr;
  }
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

std::unique_ptr<x_server> start_weston_xwayland(const std::filesystem::path &work_dir, std::string &why) {
  // Weston makes its display's lock file and Unix socket in /tmp, and one
  // that is killed leaves both behind: it runs with a /tmp of its own,
  // which also holds its runtime folder at a path short enough for a
  // socket's name wherever the build tree lies. Clients reach Xwayland
  // through its abstract socket, which no mount namespace hides.
  if (const auto missing = missing_program({{"weston", "weston"}, {"Xwayland", "xwayland"}})) {
    why = *missing;
    return nullptr;
  }
  const auto log_path = work_dir / "weston.log";
  const pid_t pid = spawn_server({"weston", "--backend=headless-backend.so", "--xwayland", "--no-config",
                                  "--idle-time=0", "--socket=xramp-" + std::to_string(getpid())},
                                 log_path, -1, {{"XDG_RUNTIME_DIR", "/tmp/runtime"}}, true);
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
    const std::string log = read_file(log_path);
    // The cause alone where the server never started.
    if (log.rfind(no_private_tmp, 0) == 0)
      why = log.substr(0, log.find('\n'));
    else
      why = "weston reported no X display; its log " + log_path.string() + " says:\n" + log;
    return nullptr;
  }
  return server;
}

std::unique_ptr<x_server> start_xvfb(const std::filesystem::path &work_dir, std::string &why) {
  if (const auto missing = missing_program({{"Xvfb", "xvfb"}})) {
    why = *missing;
    return nullptr;
  }
  return start_x_server({"Xvfb", "-noreset", "-nolisten", "tcp", "-nolisten", "unix", "-screen", "0", "640x480x24"},
                        work_dir, "Xvfb.log", why);
}

} // namespace harness
