// The home's lock, through the host I/O table so tests can fail its calls.
#include "platform/homelock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/hostio.h"

namespace homelock {
namespace {
int g_fd = -1;
}

std::string lock_path(const std::string& home) { return home + ".kestrane.lock"; }

int take(const std::string& home, Mode mode) {
  release();
  std::string file = lock_path(home);
  // The home's one open rule: never through a link, never waiting on a FIFO, a regular
  // file only.
  int fd = hostio::open_home_file(file.c_str(), O_RDWR | O_CREAT, 0600);
  if (fd < 0) return -1;
  int op = (mode == Mode::kExclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
  if (hostio::flock(fd, op) != 0) {
    int e = errno;
    hostio::close(fd);
    errno = e;
    return e == EWOULDBLOCK ? 0 : -1;
  }
  g_fd = fd;
  return 1;
}

void release() {
  if (g_fd < 0) return;
  hostio::close(g_fd);
  g_fd = -1;
}

}  // namespace homelock
