// The home's lock, through the host I/O table so tests can fail its calls.
#include "platform/homelock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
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
  // Non-blocking and never through a link: a FIFO or a planted link must not hold us up
  // or make us create a file elsewhere.
  int fd = hostio::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                        0600);
  if (fd < 0) return -1;
  struct stat st{};
  if (hostio::fstat(fd, &st) != 0) {
    int e = errno;
    hostio::close(fd);
    errno = e;
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    hostio::close(fd);
    errno = EINVAL;
    return -1;
  }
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
