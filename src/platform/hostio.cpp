// The host I/O table and its fault seam. Every call counts itself, then asks the seam
// whether a planted fault fires, then reaches the host.
#include "platform/hostio.h"

#include "platform/hostmap.h"

#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <sys/file.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>

namespace hostio {
namespace {

// Wraps host file calls so that each can be counted and made to fail on demand, and builds
// whole-file helpers on the same wrappers. A wrapper passes through faulted(), which bumps the
// counter of its kind and may plant an errno; write and pwrite also pass the crash point.
// Positioned reads and writes try the descriptor's mapping before the system call, so wrappers
// that change a file's length or reuse a descriptor number must drop or update that mapping. The
// helpers retry, sync and rename through the wrappers, and the seam functions at the end set the
// counters and faults the wrappers consult.
struct Fault {
  unsigned at = 0;  // absolute call count at which the fault fires; 0 = none
  int err = 0;
  bool sticky = false;
};

std::array<unsigned, kCallCount> g_count{};
std::array<Fault, kCallCount> g_fault{};
unsigned g_writes = 0;       // calls that change a file, for the crash point
unsigned g_crash_at = 0;     // absolute count of those; 0 = none
std::vector<bool> g_written; // by descriptor: written since it was opened (its close changes it)
int g_crash_code = 86;
std::vector<FileId>* g_syncs = nullptr;
std::vector<Range>* g_writebacks = nullptr;
// By descriptor: when its open file description was opened (see opened_order). Kept
// across reset, which forgets faults and counters but not what is open; never destroyed,
// as descriptors are still closed while the program's statics go.
std::vector<unsigned long long>& g_opened = *new std::vector<unsigned long long>;
unsigned long long g_opens = 0;

constexpr std::array<const char*, kCallCount> kNames = {
    "open", "close", "read", "write", "pread", "pwrite", "lseek", "fsync", "fdatasync",
    "ftruncate", "rename", "unlink", "mkdir", "rmdir", "stat", "lstat", "fstat", "opendir",
    "readdir", "closedir", "statvfs", "fadvise", "chmod", "futimens", "fallocate", "link",
    "access", "flock", "symlink", "readlink", "map", "sync_range",
    "sync_wait", "syncfs", "statx", "open_direct"};

// Counts the call; true when a planted fault fires (errno is then set).
bool faulted(Call c) {
  unsigned n = ++g_count[c];
  Fault& f = g_fault[c];
  // Equality makes a plain fault fire once: with at = 5, call 5 fails and call 6 goes through,
  // while a sticky one fails 6 and later too.
  if (f.at != 0 && (n == f.at || (f.sticky && n > f.at))) {
    errno = f.err;
    return true;
  }
  return false;
}

// Every call that changes a file (its bytes, length, durability or name) counts towards
// the crash point: the process ends just before the one that reaches it, as a power cut
// between two such calls would leave things.
void before_change() {
  ++g_writes;
  if (g_crash_at != 0 && g_writes == g_crash_at) _exit(g_crash_code);
}
void before_write(int fd) {
  before_change();
  if (fd < 0) return;
  if (g_written.size() <= static_cast<size_t>(fd)) g_written.resize(static_cast<size_t>(fd) + 1);
  g_written[static_cast<size_t>(fd)] = true;
}
// A close of a descriptor that was written is a change (it may report a delayed failure).
void before_close(int fd) {
  if (fd < 0 || static_cast<size_t>(fd) >= g_written.size() || !g_written[static_cast<size_t>(fd)]) return;
  g_written[static_cast<size_t>(fd)] = false;
  before_change();
}
// A descriptor just given out has written nothing yet; one that truncated has. Its open
// file description is the newest, unless it is a dup's (order then its original's).
void fresh_descriptor(int fd, int flags, const unsigned long long* order = nullptr) {
  if (fd < 0) return;
  if (g_written.size() <= static_cast<size_t>(fd)) g_written.resize(static_cast<size_t>(fd) + 1);
  g_written[static_cast<size_t>(fd)] = (flags & O_TRUNC) != 0;
  if (g_opened.size() <= static_cast<size_t>(fd)) g_opened.resize(static_cast<size_t>(fd) + 1);
  g_opened[static_cast<size_t>(fd)] = order != nullptr ? *order : ++g_opens;
}

// While syncs are recorded: what fd's sync makes durable, the file or (whole) its file system.
void record_sync(int fd, bool whole) {
  if (g_syncs == nullptr) return;
  struct ::stat st{};
  if (::fstat(fd, &st) == 0) g_syncs->push_back(FileId{st.st_dev, whole ? 0 : st.st_ino});
}

// The folder that holds path: "." for a bare name, "/" for a name at the root.
std::string parent_of(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  // "a/b" gives "a". A slash at index 0, as in "/x", needs its own case because substr(0, 0) would
  // be empty.
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

const char* call_name(Call c) { return (c >= 0 && c < kCallCount) ? kNames[c] : "?"; }

int open(const char* path, int flags, mode_t mode) {
  if (faulted(kOpen)) return -1;
  int fd;
  do fd = ::open(path, flags | O_CLOEXEC, mode); while (fd < 0 && errno == EINTR);
  mapped::forget(fd);
  fresh_descriptor(fd, flags);  // a number just given out again can hold no old file's mapping
  return fd;
}
int close(int fd) {
  before_close(fd);
  if (fd >= 0 && static_cast<size_t>(fd) < g_opened.size()) g_opened[static_cast<size_t>(fd)] = 0;
  mapped::forget(fd);
  if (faulted(kClose)) { ::close(fd); return -1; }  // the descriptor is gone either way
  return ::close(fd);
}
ssize_t read(int fd, void* buf, size_t n) {
  if (faulted(kRead)) return -1;
  return ::read(fd, buf, n);
}
ssize_t write(int fd, const void* buf, size_t n) {
  if (faulted(kWrite)) return -1;
  before_write(fd);
  mapped::forget(fd);  // a write at the file position: the mapping no longer knows the length
  return ::write(fd, buf, n);
}
ssize_t pread(int fd, void* buf, size_t n, off_t offset) {
  if (faulted(kPread)) return -1;
  ssize_t r;
  if (mapped::read(fd, buf, n, offset, &r)) return r;
  return ::pread(fd, buf, n, offset);
}
ssize_t pwrite(int fd, const void* buf, size_t n, off_t offset) {
  if (faulted(kPwrite)) return -1;
  before_write(fd);
  ssize_t r;
  if (mapped::write(fd, buf, n, offset, &r)) return r;
  r = ::pwrite(fd, buf, n, offset);
  mapped::wrote(fd, offset, r);
  return r;
}
off_t lseek(int fd, off_t offset, int whence) {
  if (faulted(kLseek)) return -1;
  return ::lseek(fd, offset, whence);
}
int fsync(int fd) {
  if (faulted(kFsync)) return -1;
  before_change();
  record_sync(fd, false);
  return ::fsync(fd);
}
int fdatasync(int fd) {
  if (faulted(kFdatasync)) return -1;
  before_change();
  record_sync(fd, false);
  return ::fdatasync(fd);
}
int syncfs(int fd) {
  if (faulted(kSyncfs)) return -1;
  before_change();
  record_sync(fd, true);
  return ::syncfs(fd);
}
unsigned long long opened_order(int fd) {
  return fd >= 0 && static_cast<size_t>(fd) < g_opened.size() ? g_opened[static_cast<size_t>(fd)] : 0;
}
int sync_range(int fd, off_t offset, off_t length) {
  if (faulted(kSyncRange)) return -1;
  if (g_writebacks != nullptr) g_writebacks->push_back({offset, length});
  return ::sync_file_range(fd, offset, length, SYNC_FILE_RANGE_WRITE);
}
// Not a change for the crash point: it moves cached bytes to the medium, and a process
// ending keeps the cache anyway; durability stays with fsync and fdatasync.
int sync_range_wait(int fd, off_t offset, off_t length) {
  if (faulted(kSyncWait)) return -1;
  return ::sync_file_range(fd, offset, length,
                           SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
}

namespace {

// The writeback started behind the caller: a thread of its own issues each sync_file_range
// on a second descriptor of the file, so the work of handing pages to the device overlaps
// the next copies. The state is never destroyed (the thread may still wait on it at exit).
struct Behind {
  struct Job {
    int fd;  // our own descriptor of the file, closed when its writeback has been started
    off_t offset, length;
  };
  static constexpr size_t kMaxJobs = 64;  // beyond that the caller starts its writeback itself
  // The thread is woken once this much waits (waking it costs more than a small file's
  // writeback start); what waits less is started by the next wake, or written by the next
  // sync of the file anyway.
  static constexpr size_t kWakeJobs = 16;
  static constexpr off_t kWakeBytes = 1 << 20;
  std::mutex m;
  std::condition_variable wake, drained;
  std::deque<Job> jobs;
  off_t waiting_bytes = 0;  // of the jobs not yet handed to the thread
  bool handed = false;      // the thread may take jobs (set by a wake, cleared when it empties)
  bool running = false;     // a job taken and not yet finished
  bool started = false;

  void hand_over() {
    handed = true;
    waiting_bytes = 0;
    wake.notify_one();
  }

  void work() {
    std::unique_lock lock(m);
    for (;;) {
      wake.wait(lock, [&] { return handed && !jobs.empty(); });
      Job j = jobs.front();
      jobs.pop_front();
      running = true;
      lock.unlock();
      ::sync_file_range(j.fd, j.offset, j.length, SYNC_FILE_RANGE_WRITE);
      ::close(j.fd);
      lock.lock();
      running = false;
      if (jobs.empty()) {
        handed = false;
        drained.notify_all();
      }
    }
  }
};

// Once the thread shares the process's descriptor table, every growth of the table waits
// for the kernel's next RCU grace period (29 ms seen in the middle of a restore, when its
// open copies passed 64 descriptors). So before the thread starts it is grown to room for
// kDescriptorRoom, which costs no wait while the process is alone with it; a limit below
// that leaves it as it is.
constexpr int kDescriptorRoom = 512;
void grow_descriptor_table() {
  int any = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (any < 0) return;
  int high = ::fcntl(any, F_DUPFD_CLOEXEC, kDescriptorRoom - 1);
  if (high >= 0) ::close(high);
  ::close(any);
}

Behind* g_behind = nullptr;
Behind* g_behind_of_parent = nullptr;  // kept reachable in a child: never freed, never a leak

// A child made by fork has no writeback thread: it starts afresh, without the parent's
// jobs (their descriptors are its own copies, closed) and with a lock nobody holds.
void behind_before_fork() { g_behind->m.lock(); }
void behind_after_fork_parent() { g_behind->m.unlock(); }
void behind_after_fork_child() {
  for (const Behind::Job& j : g_behind->jobs) ::close(j.fd);
  g_behind_of_parent = g_behind;  // its lock may be held by a thread the child lacks: left alone
  g_behind = new Behind;
}

Behind& behind() {
  static bool made = [] {
    g_behind = new Behind;
    ::pthread_atfork(behind_before_fork, behind_after_fork_parent, behind_after_fork_child);
    return true;
  }();
  (void)made;
  return *g_behind;
}

}  // namespace

int sync_range_behind(int fd, off_t offset, off_t length) {
  if (faulted(kSyncRange)) return -1;
  if (g_writebacks != nullptr) g_writebacks->push_back({offset, length});
  Behind& b = behind();
  int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy >= 0) {
    std::lock_guard lock(b.m);
    if (b.jobs.size() < Behind::kMaxJobs) {
      if (!b.started) {
        grow_descriptor_table();
        try {
          std::thread([&b] { b.work(); }).detach();
          b.started = true;
        } catch (const std::system_error&) {
        }
      }
      if (b.started) {
        b.jobs.push_back({copy, offset, length});
        b.waiting_bytes += length > 0 ? length : Behind::kWakeBytes;  // 0: to the end of the file
        if (!b.handed && (b.jobs.size() >= Behind::kWakeJobs || b.waiting_bytes >= Behind::kWakeBytes)) b.hand_over();
        return 0;
      }
    }
  }
  if (copy >= 0) ::close(copy);
  return ::sync_file_range(fd, offset, length, SYNC_FILE_RANGE_WRITE);
}

void writeback_drain() {
  Behind& b = behind();
  std::unique_lock lock(b.m);
  if (!b.jobs.empty()) b.hand_over();
  b.drained.wait(lock, [&] { return b.jobs.empty() && !b.running; });
}

int ftruncate(int fd, off_t length) {
  if (faulted(kFtruncate)) return -1;
  before_write(fd);
  mapped::forget(fd);
  return ::ftruncate(fd, length);
}
int rename(const char* from, const char* to, bool noreplace) {
  return renameat(AT_FDCWD, from, AT_FDCWD, to, noreplace);
}
int renameat(int fromfd, const char* from, int tofd, const char* to, bool noreplace) {
  if (faulted(kRename)) return -1;
  before_change();
  if (!noreplace) return ::renameat(fromfd, from, tofd, to);
  if (::renameat2(fromfd, from, tofd, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  // The file system cannot rename without replacing: a hard link fails when the target
  // exists, which is the guarantee we need; then the old name goes.
  if (faulted(kLink)) return -1;
  before_change();
  if (::linkat(fromfd, from, tofd, to, 0) != 0) return -1;
  if (hostio::unlinkat(fromfd, from, 0) != 0) {
    int e = errno;
    ::unlinkat(tofd, to, 0);
    errno = e;
    return -1;
  }
  return 0;
}
int linkat(int fromfd, const char* from, int tofd, const char* to) {
  if (faulted(kLink)) return -1;
  return ::linkat(fromfd, from, tofd, to, 0);
}
int unlink(const char* path) {
  if (faulted(kUnlink)) return -1;
  before_change();
  return ::unlink(path);
}
int mkdir(const char* path, mode_t mode) {
  if (faulted(kMkdir)) return -1;
  before_change();
  return ::mkdir(path, mode);
}
int rmdir(const char* path) {
  if (faulted(kRmdir)) return -1;
  before_change();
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
  before_write(fd);
  mapped::forget(fd);
  return ::fallocate(fd, 0, offset, length);
}
int map_file(int fd) {
  mapped::forget(fd);
  if (faulted(kMap)) return -1;
  return mapped::map(fd) ? 0 : -1;
}
int futimens(int fd, const struct timespec times[2]) {
  if (faulted(kFutimens)) return -1;
  return ::futimens(fd, times);
}
int access(const char* path, int mode) {
  if (faulted(kAccess)) return -1;
  return ::access(path, mode);
}
int flock(int fd, int operation) {
  if (faulted(kFlock)) return -1;
  int r;
  do r = ::flock(fd, operation); while (r < 0 && errno == EINTR);
  return r;
}
int symlink(const char* target, const char* path) {
  if (faulted(kSymlink)) return -1;
  before_change();
  return ::symlink(target, path);
}
ssize_t readlink(const char* path, char* buf, size_t n) {
  if (faulted(kReadlink)) return -1;
  return ::readlink(path, buf, n);
}

int direct_align(int fd, DirectAlign* out) {
  *out = DirectAlign{};
  if (faulted(kStatx)) return -1;
#ifdef STATX_DIOALIGN
  struct ::statx stx{};
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_DIOALIGN, &stx) != 0) return -1;
  if ((stx.stx_mask & STATX_DIOALIGN) != 0 && stx.stx_dio_mem_align != 0 && stx.stx_dio_offset_align != 0)
    *out = DirectAlign{stx.stx_dio_mem_align, stx.stx_dio_offset_align};
#endif
  return 0;
}
int open_direct(int fd) {
  if (faulted(kOpenDirect)) return -1;
  char self[32];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
  int copy;
  do copy = ::open(self, O_RDONLY | O_DIRECT | O_CLOEXEC | O_NOCTTY); while (copy < 0 && errno == EINTR);
  mapped::forget(copy);
  fresh_descriptor(copy, 0);
  return copy;
}

int openat(int dirfd, const char* name, int flags, mode_t mode) {
  if (faulted(kOpen)) return -1;
  int fd;
  do fd = ::openat(dirfd, name, flags | O_CLOEXEC, mode); while (fd < 0 && errno == EINTR);
  mapped::forget(fd);
  fresh_descriptor(fd, flags);
  return fd;
}
int dup(int fd) {
  if (faulted(kOpen)) return -1;
  const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  mapped::forget(copy);
  const unsigned long long order = opened_order(fd);
  fresh_descriptor(copy, 0, &order);
  return copy;
}
int fstatat(int dirfd, const char* name, struct ::stat* st, int flags) {
  if (faulted((flags & AT_SYMLINK_NOFOLLOW) ? kLstat : kStat)) return -1;
  return ::fstatat(dirfd, name, st, flags);
}
int unlinkat(int dirfd, const char* name, int flags) {
  if (faulted((flags & AT_REMOVEDIR) ? kRmdir : kUnlink)) return -1;
  before_change();
  return ::unlinkat(dirfd, name, flags);
}
int mkdirat(int dirfd, const char* name, mode_t mode) {
  if (faulted(kMkdir)) return -1;
  before_change();
  return ::mkdirat(dirfd, name, mode);
}
int fchmod(int fd, mode_t mode) {
  if (faulted(kChmod)) return -1;
  return ::fchmod(fd, mode);
}
int fchmodat(int dirfd, const char* name, mode_t mode) {
  if (faulted(kChmod)) return -1;
  return ::fchmodat(dirfd, name, mode, AT_SYMLINK_NOFOLLOW);
}
DIR* opendirat(int dirfd, const char* name) {
  if (faulted(kOpendir)) return nullptr;
  int fd = ::openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return nullptr;
  DIR* d = ::fdopendir(fd);
  if (d == nullptr) {
    int e = errno;
    ::close(fd);
    errno = e;
  }
  return d;
}

// Unqualified write is the table's own, so each piece counts as a call. If 4 of 10 bytes go out,
// the next call sends 6 from p + 4. With n = 0 no call is made.
ssize_t write_all(int fd, const void* buf, size_t n) {
  const char* p = static_cast<const char*>(buf);
  size_t done = 0;
  while (done < n) {
    ssize_t w = write(fd, p + done, n - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    // A write that takes nothing and reports no error would loop for ever, so it becomes EIO.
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
// A result below n means end of file. An error after some bytes gives -1, and the count read so
// far is lost.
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
    // The offset moves along with done, since pread leaves the file position alone.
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
  const std::string dir = parent_of(path);
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return -1;
  int r = fsync(fd);
  // close may change errno, so the result of fsync is saved across it.
  int e = errno;
  close(fd);
  errno = e;
  return r;
}

namespace {

// Opens a file without waiting on a FIFO or device and keeps it only when it is a regular
// file: 0 with *fd (O_NONBLOCK taken off again: on a regular file it changes nothing, but
// its reads and writes must not see it), or -1 (EINVAL for what is no regular file).
int open_regular(int dirfd, const char* name, int flags, mode_t mode, int* fd) {
  *fd = hostio::openat(dirfd, name, flags | O_NONBLOCK | O_NOCTTY, mode);
  if (*fd < 0) return -1;
  struct ::stat st{};
  int e = 0;
  if (hostio::fstat(*fd, &st) != 0) e = errno;
  else if (!S_ISREG(st.st_mode)) e = EINVAL;
  else if (const int fl = ::fcntl(*fd, F_GETFL); fl < 0 || ::fcntl(*fd, F_SETFL, fl & ~O_NONBLOCK) != 0) e = errno;
  if (e == 0) return 0;
  hostio::close(*fd);
  *fd = -1;
  errno = e;
  return -1;
}

// Takes over fd and closes it on every path. On failure out is left empty.
int read_open(int fd, size_t max, std::string* out) {
  out->clear();
  char buf[8192];
  for (;;) {
    ssize_t r = hostio::read_full(fd, buf, sizeof buf);
    if (r < 0) break;
    // Checked before appending, so out never grows beyond max.
    if (out->size() + static_cast<size_t>(r) > max) { errno = EFBIG; r = -1; break; }
    out->append(buf, static_cast<size_t>(r));
    // A short block marks the end. A file of exactly 8192 bytes needs a second round, which reads
    // 0 and finishes here.
    if (static_cast<size_t>(r) < sizeof buf) {
      hostio::close(fd);
      return 0;
    }
  }
  int e = errno;
  hostio::close(fd);
  out->clear();
  errno = e;
  return -1;
}

// Grows with every scratch name tried, so a name is not tried twice in a row by this process.
unsigned g_scratch_counter = 0;

}  // namespace

int read_file(const char* path, size_t max, std::string* out, bool follow) {
  int fd;
  if (open_regular(AT_FDCWD, path, O_RDONLY | (follow ? 0 : O_NOFOLLOW), 0, &fd) != 0) return -1;
  return read_open(fd, max, out);
}

int replace_file_at(int dirfd, const char* name, std::string_view bytes, mode_t mode) {
  // A scratch name nobody else uses: exclusive creation skips a planted file or link.
  std::string scratch;
  int fd = -1;
  for (int tries = 0; tries < 100 && fd < 0; ++tries) {
    scratch = std::string(name) + ".new." + std::to_string(::getpid()) + "." + std::to_string(++g_scratch_counter);
    fd = hostio::openat(dirfd, scratch.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, mode);
    // Only a taken name is worth another try; other errors would meet the next name as well.
    if (fd < 0 && errno != EEXIST) return -1;
  }
  if (fd < 0) return -1;
  int err = 0;
  // Synced before the rename, so the final name does not come to point at contents that may not
  // have reached the disk.
  if (hostio::write_all(fd, bytes.data(), bytes.size()) < 0 || hostio::fsync(fd) != 0) err = errno;
  // A close failure counts too, but does not hide an earlier error.
  if (hostio::close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && hostio::renameat(dirfd, scratch.c_str(), dirfd, name) != 0) err = errno;
  if (err != 0) {
    hostio::unlinkat(dirfd, scratch.c_str(), 0);
    errno = err;
    return -1;
  }
  // The rename is a change to the folder, so the folder needs its own sync to make it durable.
  return hostio::fsync(dirfd);
}

int replace_file(const char* path, std::string_view bytes, mode_t mode) {
  const std::string p(path);
  const std::string dir = parent_of(p);
  const std::string name = p.substr(p.find_last_of('/') + 1);  // all of p when it has no '/'
  // A path ending in '/' leaves no file name.
  if (name.empty()) { errno = EISDIR; return -1; }
  int dirfd = hostio::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (dirfd < 0) return -1;
  int r = replace_file_at(dirfd, name.c_str(), bytes, mode);
  int e = errno;
  hostio::close(dirfd);
  errno = e;
  return r;
}

namespace {
HomeFileRefusal g_refused;
}

int open_home_file(const char* path, int flags, mode_t mode) {
  int fd;
  if (open_regular(AT_FDCWD, path, flags | O_NOFOLLOW, mode, &fd) == 0) {
    g_refused = HomeFileRefusal{};
    return fd;
  }
  // What stands there decides the answer: a link (ELOOP, or EEXIST when creating), a FIFO
  // without a reader or a socket (ENXIO), a folder (EISDIR) are refusals to name; other
  // failures stay open's.
  const int e = errno;
  struct ::stat st{};
  if (e != ENOENT && hostio::lstat(path, &st) == 0 && !S_ISREG(st.st_mode)) {
    const bool link = S_ISLNK(st.st_mode);
    g_refused = HomeFileRefusal{path, link};
    errno = link ? ELOOP : EINVAL;
    return -1;
  }
  errno = e;
  return -1;
}

const HomeFileRefusal& refused_home_file() { return g_refused; }
void forget_refused_home_file() { g_refused = HomeFileRefusal{}; }

unsigned long long mem_available_kb() {
  std::string text;
  if (hostio::read_file("/proc/meminfo", 1 << 20, &text) != 0) return 0;
  constexpr std::string_view kKey = "MemAvailable:";
  size_t at = text.find(kKey);
  if (at == std::string::npos) return 0;
  unsigned long long kb = 0;
  // Takes the digits up to the line's end and skips spaces and the unit: "MemAvailable:   2048 kB"
  // gives 2048.
  for (size_t i = at + kKey.size(); i < text.size() && text[i] != '\n'; ++i) {
    if (text[i] >= '0' && text[i] <= '9') {
      // Stops before kb * 10 + 9 could overflow and answers with the largest value.
      if (kb > (~0ull - 9) / 10) return ~0ull;
      kb = kb * 10 + static_cast<unsigned>(text[i] - '0');
    }
  }
  return kb;
}

void record_syncs(std::vector<FileId>* out) { g_syncs = out; }
void record_writebacks(std::vector<Range>* out) { g_writebacks = out; }

void fail_call(Call c, unsigned nth, int err, bool sticky) {
  if (c < 0 || c >= kCallCount || nth == 0) return;
  g_fault[c] = Fault{g_count[c] + nth, err, sticky};
}
void crash_at_change(unsigned nth, int exit_code) {
  g_crash_at = nth == 0 ? 0 : g_writes + nth;
  g_crash_code = exit_code;
}
unsigned changes() { return g_writes; }
unsigned count(Call c) { return (c >= 0 && c < kCallCount) ? g_count[c] : 0; }
void reset() {
  g_count.fill(0);
  g_fault.fill(Fault{});
  g_writes = 0;
  g_crash_at = 0;
  g_syncs = nullptr;
  g_writebacks = nullptr;
  g_written.clear();
}

}  // namespace hostio
