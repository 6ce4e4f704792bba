// Child programs: found along PATH without regard to case, started with an argument vector
// (never a shell) in the host folder of the current DOS directory, their console output
// read from a pseudo-terminal and handed on one character at a time. The command
// interpreter runs in the foreground with the terminal, which comes back afterwards.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/brk.h"
#include "platform/dos/dos.h"
#include "platform/dos/dosint.h"
#include "platform/hostio.h"

extern char** environ;

namespace dos {
namespace {

using namespace detail;

// How long a child asked to end (SIGTERM) has before it is killed.
constexpr int kGraceMs = 1000;

// How the last child waited for ended: its signal, 0 for an exit.
int g_spawn_signal = 0;

bool executable(const std::string& path) {
  struct ::stat st{};
  return hostio::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && hostio::access(path.c_str(), X_OK) == 0;
}

// A program name along PATH: an exact match first, else the first entry equal but for case.
// Only absolute folders are searched: an empty or relative entry would find the program in
// whatever folder the child starts in (a drive's, a diskette's), not where PATH means.
// Returns the host path, or "" with errno (ENOENT none, EACCES found but not executable).
std::string search_path(const std::string& name) {
  const char* env = std::getenv("PATH");
  std::string path = env != nullptr ? env : "/usr/local/bin:/usr/bin:/bin";
  bool denied = false;
  size_t start = 0;
  while (start <= path.size()) {
    size_t colon = path.find(':', start);
    std::string dir = path.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    start = colon == std::string::npos ? path.size() + 1 : colon + 1;
    if (dir.empty() || dir[0] != '/') continue;
    std::vector<std::string> candidates;
    if (DIR* d = hostio::opendir(dir.c_str())) {
      while (struct dirent* de = hostio::readdir(d)) {
        std::string_view n = de->d_name;
        if (n == name) candidates.insert(candidates.begin(), std::string(n));
        else if (n.size() == name.size() && upper(n) == upper(name)) candidates.push_back(std::string(n));
      }
      hostio::closedir(d);
    }
    for (const auto& c : candidates) {
      std::string full = dir + "/" + c;
      if (executable(full)) return full;
      denied = true;
    }
  }
  errno = denied ? EACCES : ENOENT;
  return "";
}

// The host program for prog: a DOS path, or a name along PATH. DOS names carry .EXE, .COM
// or .BAT where host programs carry nothing, so a name with one of those is also looked up
// without it.
std::string find_program(const char* prog) {
  std::string p = prog;
  if (p.find_first_of("\\/:") != std::string::npos) {
    // Only a program DOS can see: a link or FIFO under the name is not there.
    Canon c;
    if (canon(p, &c) != 0) return "";
    Walk w;
    if (with_media(c.drive, false, [&] { return walk(c, &w); }) != 0) return "";
    if (!w.exists) { errno = ENOENT; return ""; }
    if (S_ISREG(w.entry.st.st_mode) && executable(w.host())) return w.host();
    errno = EACCES;
    return "";
  }
  std::string found = search_path(p);
  if (!found.empty()) return found;
  int e = errno;
  std::string up = upper(p);
  if (up.size() > 4 && (up.ends_with(".EXE") || up.ends_with(".COM") || up.ends_with(".BAT"))) {
    found = search_path(p.substr(0, p.size() - 4));
    if (!found.empty()) return found;
    if (errno == EACCES) e = EACCES;
  }
  errno = e;
  return "";
}

// Host folder of the current DOS directory.
int current_host_dir(std::string* out) {
  ensure_init();
  if (!g_drives[g_current].defined) { errno = ENODEV; return -1; }
  check_medium(g_current);
  Canon c{g_current, g_drives[g_current].cwd};
  Walk w;
  if (walk_to_existing(c, &w) != 0) return -1;
  *out = w.host();
  return 0;
}

bool absolute_dos_path(std::string_view a) {
  return a.size() >= 3 && a[1] == ':' && (a[2] == '\\' || a[2] == '/') &&
         ((a[0] >= 'A' && a[0] <= 'Z') || (a[0] >= 'a' && a[0] <= 'z'));
}

// The host path of an argument that names an absolute DOS path, when its drive answers
// without asking anyone: an argument the program supplies never raises the critical error
// (an empty floppy drive leaves it as it was given).
bool argument_host_path(const std::string& a, std::string* out) {
  if (!absolute_dos_path(a)) return false;
  Canon c;
  if (canon(a, &c) != 0) return false;
  struct ::stat st{};
  if (hostio::stat(g_drives[c.drive].host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  Walk w;
  return walk(c, &w) == 0 && host_of(w, out) == 0;
}

// Ends a child asked to stop at a break: SIGTERM to its session, SIGKILL after the grace
// period, and reaped either way. Its output meanwhile is drained and dropped.
void end_child(pid_t pid, int master) {
  ::kill(-pid, SIGTERM);
  ::kill(pid, SIGTERM);
  int status = 0;
  for (int waited = 0; waited < kGraceMs; waited += 20) {
    if (::waitpid(pid, &status, WNOHANG) == pid) return;
    struct pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, 20) > 0) {
      unsigned char buf[512];
      if (::read(master, buf, sizeof buf) <= 0) ::usleep(20000);
    }
  }
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

int exit_code(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 255;
}

void default_signals() {
  for (int s : {SIGINT, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU, SIGPIPE, SIGCHLD}) ::signal(s, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

// Reports an exec failure through the pipe and ends the child.
[[noreturn]] void child_failed(int pipe_fd) {
  int e = errno;
  ssize_t ignored = ::write(pipe_fd, &e, sizeof e);
  (void)ignored;
  ::_exit(127);
}

// Waits for the child's errno after exec; 0 when exec succeeded (the pipe closed empty).
int exec_error(int pipe_fd) {
  int e = 0;
  ssize_t r;
  do r = ::read(pipe_fd, &e, sizeof e); while (r < 0 && errno == EINTR);
  ::close(pipe_fd);
  return r == static_cast<ssize_t>(sizeof e) ? e : 0;
}

int wait_child(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return exit_code(status);
}

}  // namespace

int spawn(const char* prog, const char* const argv[], ConsoleOut out) {
  kbreak::poll();
  g_spawn_signal = 0;
  if (prog == nullptr || prog[0] == '\0') { errno = ENOENT; return -1; }
  std::string exe = find_program(prog);
  if (exe.empty()) return -1;
  // No folder of a drive is kept open while a child runs: it may want to unmount one.
  forget_held();
  forget_unvouched_listings();
  std::string cwd;
  if (current_host_dir(&cwd) != 0) return -1;

  std::vector<std::string> args;
  args.push_back(argv != nullptr && argv[0] != nullptr ? argv[0] : prog);
  for (int i = 1; argv != nullptr && argv[0] != nullptr && argv[i] != nullptr; ++i) {
    std::string a = argv[i];
    std::string host;
    if (argument_host_path(a, &host)) a = host;
    args.push_back(a);
  }
  std::vector<char*> cargv;
  for (auto& a : args) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  // The child talks to a plain terminal: no escape sequences are wanted in the window.
  std::vector<std::string> env_store;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e)
    if (std::strncmp(*e, "TERM=", 5) != 0) env_store.push_back(*e);
  env_store.push_back("TERM=dumb");
  std::vector<char*> cenv;
  for (auto& e : env_store) cenv.push_back(e.data());
  cenv.push_back(nullptr);

  int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0) return -1;
  char slave_name[128];
  if (::grantpt(master) != 0 || ::unlockpt(master) != 0 ||
      ::ptsname_r(master, slave_name, sizeof slave_name) != 0) {
    int e = errno;
    ::close(master);
    errno = e;
    return -1;
  }
  struct winsize ws{};
  ws.ws_row = 25;
  ws.ws_col = 80;
  ::ioctl(master, TIOCSWINSZ, &ws);
  int pipefd[2];
  if (::pipe2(pipefd, O_CLOEXEC) != 0) {
    int e = errno;
    ::close(master);
    errno = e;
    return -1;
  }
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid < 0) {
    int e = errno;
    ::close(master);
    ::close(pipefd[0]);
    ::close(pipefd[1]);
    errno = e;
    return -1;
  }
  if (pid == 0) {
    ::close(pipefd[0]);
    default_signals();
    ::setsid();
    int slave = ::open(slave_name, O_RDWR);
    if (slave < 0) child_failed(pipefd[1]);
    ::ioctl(slave, TIOCSCTTY, 0);
    int null_in = ::open("/dev/null", O_RDONLY);
    if (null_in < 0 || ::dup2(null_in, 0) < 0 || ::dup2(slave, 1) < 0 || ::dup2(slave, 2) < 0)
      child_failed(pipefd[1]);
    if (slave > 2) ::close(slave);
    if (null_in > 2) ::close(null_in);
    if (::chdir(cwd.c_str()) != 0) child_failed(pipefd[1]);
    ::execve(exe.c_str(), cargv.data(), cenv.data());
    child_failed(pipefd[1]);
  }
  ::close(pipefd[1]);
  int e = exec_error(pipefd[0]);
  if (e != 0) {
    wait_child(pid);
    ::close(master);
    errno = e;
    return -1;
  }
  // Copy the output until the last writer of the terminal has gone (read then fails with
  // EIO) or, once the child has ended, until nothing more is waiting.
  bool ended = false;
  int status = 0;
  // A break reaches its handler while the child runs; "abort" ends the child.
  auto break_aborts = [&] {
    if (!kbreak::pending() || kbreak::ask() != 0) return false;
    end_child(pid, master);
    ::close(master);
    diskette_forget();
    errno = EINTR;
    return true;
  };
  for (;;) {
    kbreak::watch();
    if (!ended && break_aborts()) return -1;
    struct pollfd p{master, POLLIN, 0};
    int n = ::poll(&p, 1, ended ? 0 : 100);
    if (n > 0) {
      unsigned char buf[512];
      ssize_t r = ::read(master, buf, sizeof buf);
      if (r > 0) {
        if (out != nullptr)
          for (ssize_t i = 0; i < r; ++i) out(buf[i]);
        continue;
      }
      if (r < 0 && errno == EINTR) continue;
      break;  // EIO or end: every writer has closed the terminal
    }
    if (n < 0 && errno != EINTR) break;
    if (ended) break;
    pid_t w = ::waitpid(pid, &status, WNOHANG);
    if (w == pid) ended = true;
  }
  // The terminal is closed but the child lives on: wait for it, still open to a break.
  while (!ended) {
    kbreak::watch();
    if (break_aborts()) return -1;
    pid_t w = ::waitpid(pid, &status, WNOHANG);
    if (w == pid || (w < 0 && errno != EINTR)) ended = true;
    else ::usleep(50000);
  }
  ::close(master);
  // The child may have changed what lies on a diskette.
  diskette_forget();
  g_spawn_signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return exit_code(status);
}

int spawn_signal() { return g_spawn_signal; }

int shell() {
  kbreak::poll();
  const char* env = std::getenv("SHELL");
  std::string sh = env != nullptr && env[0] == '/' ? env : "/bin/sh";
  forget_held();
  forget_unvouched_listings();
  std::string cwd;
  if (current_host_dir(&cwd) != 0) return -1;
  bool tty = ::isatty(0) != 0;
  struct termios saved{};
  bool have_modes = tty && ::tcgetattr(0, &saved) == 0;
  int pipefd[2];
  if (::pipe2(pipefd, O_CLOEXEC) != 0) return -1;
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid < 0) {
    int e = errno;
    ::close(pipefd[0]);
    ::close(pipefd[1]);
    errno = e;
    return -1;
  }
  if (pid == 0) {
    ::close(pipefd[0]);
    ::setpgid(0, 0);
    if (tty) {
      ::signal(SIGTTOU, SIG_IGN);
      ::tcsetpgrp(0, ::getpgrp());
    }
    default_signals();
    if (::chdir(cwd.c_str()) != 0) child_failed(pipefd[1]);
    ::execl(sh.c_str(), sh.c_str(), static_cast<char*>(nullptr));
    child_failed(pipefd[1]);
  }
  ::close(pipefd[1]);
  ::setpgid(pid, pid);
  if (tty) ::tcsetpgrp(0, pid);
  int e = exec_error(pipefd[0]);
  int code = wait_child(pid);
  diskette_forget();
  if (tty) {
    // Taking the terminal back from the background would stop us without this.
    struct sigaction ign{}, old{};
    ign.sa_handler = SIG_IGN;
    sigemptyset(&ign.sa_mask);
    ::sigaction(SIGTTOU, &ign, &old);
    ::tcsetpgrp(0, ::getpgrp());
    if (have_modes) ::tcsetattr(0, TCSADRAIN, &saved);
    ::sigaction(SIGTTOU, &old, nullptr);
  }
  if (e != 0) {
    errno = e;
    return -1;
  }
  return code;
}

}  // namespace dos
