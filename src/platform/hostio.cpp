// The host I/O table and its fault seam. Every call counts itself, then asks the seam
// whether a planted fault fires, then reaches the host.
#include "platform/hostio.h"

#include <fcntl.h>
#include <unistd.h>
#include <sys/syscall.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace hostio {
namespace {

struct Fault {
  unsigned at = 0;  // absolute call count at which the fault fires; 0 = none
  int err = 0;
  bool sticky = false;
};

std::array<unsigned, kCallCount> g_count{};
std::array<Fault, kCallCount> g_fault{};
unsigned g_writes = 0;       // write + pwrite, for the crash point
unsigned g_crash_at = 0;     // absolute write count; 0 = none
int g_crash_code = 86;

constexpr std::array<const char*, kCallCount> kNames = {
    "open", "close", "read", "write", "pread", "pwrite", "lseek", "fsync", "fdatasync",
    "ftruncate", "rename", "unlink", "mkdir", "rmdir", "stat", "lstat", "fstat", "opendir",
    "readdir", "closedir", "statvfs", "fadvise", "chmod", "futimens", "fallocate"};

// Counts the call; true when a planted fault fires (errno is then set).
bool faulted(Call c) {
  unsigned n = ++g_count[c];
  Fault& f = g_fault[c];
  if (f.at != 0 && (n == f.at || (f.sticky && n > f.at))) {
    errno = f.err;
    return true;
  }
  return false;
}

void before_write() {
  ++g_writes;
  if (g_crash_at != 0 && g_writes == g_crash_at) _exit(g_crash_code);
}

}  // namespace

const char* call_name(Call c) { return (c >= 0 && c < kCallCount) ? kNames[c] : "?"; }

int open(const char* path, int flags, mode_t mode) {
  if (faulted(kOpen)) return -1;
  int fd;
  do fd = ::open(path, flags | O_CLOEXEC, mode); while (fd < 0 && errno == EINTR);
  return fd;
}
int close(int fd) {
  if (faulted(kClose)) { ::close(fd); return -1; }  // the descriptor is gone either way
  return ::close(fd);
}
ssize_t read(int fd, void* buf, size_t n) {
  if (faulted(kRead)) return -1;
  return ::read(fd, buf, n);
}
ssize_t write(int fd, const void* buf, size_t n) {
  if (faulted(kWrite)) return -1;
  before_write();
  return ::write(fd, buf, n);
}
ssize_t pread(int fd, void* buf, size_t n, off_t offset) {
  if (faulted(kPread)) return -1;
  return ::pread(fd, buf, n, offset);
}
ssize_t pwrite(int fd, const void* buf, size_t n, off_t offset) {
  if (faulted(kPwrite)) return -1;
  before_write();
  return ::pwrite(fd, buf, n, offset);
}
off_t lseek(int fd, off_t offset, int whence) {
  if (faulted(kLseek)) return -1;
  return ::lseek(fd, offset, whence);
}
int fsync(int fd) {
  if (faulted(kFsync)) return -1;
  return ::fsync(fd);
}
int fdatasync(int fd) {
  if (faulted(kFdatasync)) return -1;
  return ::fdatasync(fd);
}
int ftruncate(int fd, off_t length) {
  if (faulted(kFtruncate)) return -1;
  return ::ftruncate(fd, length);
}
int rename(const char* from, const char* to, bool noreplace) {
  if (faulted(kRename)) return -1;
  if (!noreplace) return ::rename(from, to);
#ifdef SYS_renameat2
  long r = ::syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, 1u /* RENAME_NOREPLACE */);
  if (r == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
#endif
  // The file system cannot rename without replacing: a hard link fails when the target
  // exists, which is the guarantee we need; then the old name goes.
  if (::link(from, to) != 0) return -1;
  if (::unlink(from) != 0) {
    int e = errno;
    ::unlink(to);
    errno = e;
    return -1;
  }
  return 0;
}
int unlink(const char* path) {
  if (faulted(kUnlink)) return -1;
  return ::unlink(path);
}
int mkdir(const char* path, mode_t mode) {
  if (faulted(kMkdir)) return -1;
  return ::mkdir(path, mode);
}
int rmdir(const char* path) {
  if (faulted(kRmdir)) return -1;
  return ::rmdir(path);
}
int stat(const char* path, struct ::stat* st) {
  if (faulted(kStat)) return -1;
  return ::stat(path, st);
}
int lstat(const char* path, struct ::stat* st) {
  if (faulted(kLstat)) return -1;
  return ::lstat(path, st);
}
int fstat(int fd, struct ::stat* st) {
  if (faulted(kFstat)) return -1;
  return ::fstat(fd, st);
}
DIR* opendir(const char* path) {
  if (faulted(kOpendir)) return nullptr;
  return ::opendir(path);
}
struct dirent* readdir(DIR* dir) {
  if (faulted(kReaddir)) return nullptr;
  return ::readdir(dir);
}
int closedir(DIR* dir) {
  if (faulted(kClosedir)) { ::closedir(dir); return -1; }
  return ::closedir(dir);
}
int statvfs(const char* path, struct ::statvfs* st) {
  if (faulted(kStatvfs)) return -1;
  return ::statvfs(path, st);
}
int fadvise(int fd, off_t offset, off_t length, int advice) {
  if (faulted(kFadvise)) return errno;
  int r = ::posix_fadvise(fd, offset, length, advice);
  if (r != 0) errno = r;
  return r;
}

int chmod(const char* path, mode_t mode) {
  if (faulted(kChmod)) return -1;
  return ::chmod(path, mode);
}
int fallocate(int fd, off_t offset, off_t length) {
  if (faulted(kFallocate)) return -1;
  return ::fallocate(fd, 0, offset, length);
}
int futimens(int fd, const struct timespec times[2]) {
  if (faulted(kFutimens)) return -1;
  return ::futimens(fd, times);
}

ssize_t write_all(int fd, const void* buf, size_t n) {
  const char* p = static_cast<const char*>(buf);
  size_t done = 0;
  while (done < n) {
    ssize_t w = write(fd, p + done, n - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (w == 0) { errno = EIO; return -1; }
    done += static_cast<size_t>(w);
  }
  return static_cast<ssize_t>(done);
}
ssize_t pwrite_all(int fd, const void* buf, size_t n, off_t offset) {
  const char* p = static_cast<const char*>(buf);
  size_t done = 0;
  while (done < n) {
    ssize_t w = pwrite(fd, p + done, n - done, offset + static_cast<off_t>(done));
    if (w < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (w == 0) { errno = EIO; return -1; }
    done += static_cast<size_t>(w);
  }
  return static_cast<ssize_t>(done);
}
ssize_t read_full(int fd, void* buf, size_t n) {
  char* p = static_cast<char*>(buf);
  size_t done = 0;
  while (done < n) {
    ssize_t r = read(fd, p + done, n - done);
    if (r < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (r == 0) break;
    done += static_cast<size_t>(r);
  }
  return static_cast<ssize_t>(done);
}
ssize_t pread_full(int fd, void* buf, size_t n, off_t offset) {
  char* p = static_cast<char*>(buf);
  size_t done = 0;
  while (done < n) {
    ssize_t r = pread(fd, p + done, n - done, offset + static_cast<off_t>(done));
    if (r < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (r == 0) break;
    done += static_cast<size_t>(r);
  }
  return static_cast<ssize_t>(done);
}
int sync_parent_dir(const char* path) {
  std::string dir(path);
  size_t slash = dir.find_last_of('/');
  if (slash == std::string::npos) dir = ".";
  else if (slash == 0) dir = "/";
  else dir.resize(slash);
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return -1;
  int r = fsync(fd);
  int e = errno;
  close(fd);
  errno = e;
  return r;
}

void fail_call(Call c, unsigned nth, int err, bool sticky) {
  if (c < 0 || c >= kCallCount || nth == 0) return;
  g_fault[c] = Fault{g_count[c] + nth, err, sticky};
}
void crash_at_write(unsigned nth, int exit_code) {
  g_crash_at = nth == 0 ? 0 : g_writes + nth;
  g_crash_code = exit_code;
}
unsigned count(Call c) { return (c >= 0 && c < kCallCount) ? g_count[c] : 0; }
void reset() {
  g_count.fill(0);
  g_fault.fill(Fault{});
  g_writes = 0;
  g_crash_at = 0;
}

}  // namespace hostio
