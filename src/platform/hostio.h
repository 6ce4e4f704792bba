// The one table of host file operations. The DOS layer and the database engine reach the
// host only through these calls, so a test can make the N-th call of a kind fail with a
// chosen errno, or end the process at the N-th call that changes a file, and see what the
// program does then.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace hostio {

// Kinds of call. Each kind has its own counter and its own planted fault. A call relative
// to a folder handle counts as its path namesake (openat as open, unlinkat as unlink or
// rmdir, fstatat as stat or lstat), so one planted fault reaches both forms.
enum Call : int {
  kOpen, kClose, kRead, kWrite, kPread, kPwrite, kLseek, kFsync, kFdatasync, kFtruncate,
  kRename, kUnlink, kMkdir, kRmdir, kStat, kLstat, kFstat, kOpendir, kReaddir, kClosedir,
  kStatvfs, kFadvise, kChmod, kFutimens, kFallocate, kLink, kAccess, kFlock, kSymlink,
  kReadlink, kMap, kSyncRange,
  kSyncWait, kSyncfs, kStatx, kOpenDirect,
  kCallCount
};

const char* call_name(Call c);

// The operations. Same arguments, results and errno as their POSIX namesakes.
int open(const char* path, int flags, mode_t mode = 0);
int close(int fd);
ssize_t read(int fd, void* buf, size_t n);
ssize_t write(int fd, const void* buf, size_t n);
ssize_t pread(int fd, void* buf, size_t n, off_t offset);
ssize_t pwrite(int fd, const void* buf, size_t n, off_t offset);
off_t lseek(int fd, off_t offset, int whence);
int fsync(int fd);
int fdatasync(int fd);
// sync_file_range(2) with SYNC_FILE_RANGE_WRITE: starts writing the range's dirty pages
// out and returns; it makes nothing durable (a later fsync or fdatasync does that, finding
// less to wait for).
int sync_range(int fd, off_t offset, off_t length);
// syncfs(2): everything written to the file system that holds fd made durable at once
// (data, metadata and folders of every file on it), one device flush for all of them. On
// Linux 5.8 and later it also reports any writeback failure on that file system since fd's
// open file description was opened (and then not again through it); see opened_order.
int syncfs(int fd);
// The order in which fd's open file description was opened through this table, among all
// descriptors it gave out (a dup shares its original's): a larger number, a later open.
// 0 for a descriptor the table did not give out. Lets a caller choose the descriptor
// whose syncfs reports the failures of the longest stretch.
unsigned long long opened_order(int fd);
// sync_file_range(2) with SYNC_FILE_RANGE_WAIT_BEFORE | WRITE | WAIT_AFTER: the range's
// dirty pages are written and waited for, so they are clean (and may be dropped) when it
// returns; a failed writeback of the range gives EIO. Only the data of the range reach
// the medium: no metadata, no device cache flush, so it makes nothing durable either.
int sync_range_wait(int fd, off_t offset, off_t length);
// The same started on a thread of its own, so the caller goes on at once: a second
// descriptor of fd is handed over (fd itself may be closed at once), and the hint is given
// soon after. Counted and faulted as sync_range, on the caller's thread. When the other
// thread cannot take it (too many waiting, no descriptor, no thread) it is given here.
int sync_range_behind(int fd, off_t offset, off_t length);
// Waits until every writeback handed to sync_range_behind has been started.
void writeback_drain();
int ftruncate(int fd, off_t length);
// noreplace: fail with EEXIST rather than replace an existing target (renameat2 where the
// file system has it, else link + unlink, which is equally atomic about the target).
int rename(const char* from, const char* to, bool noreplace = false);
int unlink(const char* path);
int mkdir(const char* path, mode_t mode);
int rmdir(const char* path);
int stat(const char* path, struct ::stat* st);
int lstat(const char* path, struct ::stat* st);
int fstat(int fd, struct ::stat* st);
DIR* opendir(const char* path);
// Returns null at the end (errno unchanged) or on failure (errno set).
struct dirent* readdir(DIR* dir);
int closedir(DIR* dir);
int statvfs(const char* path, struct ::statvfs* st);
// posix_fadvise; returns 0 or an error number (and sets errno to it).
int fadvise(int fd, off_t offset, off_t length, int advice);
int chmod(const char* path, mode_t mode);
int futimens(int fd, const struct timespec times[2]);
// fallocate(2) with mode 0: blocks for [offset, offset + length), the file grown to cover them.
int fallocate(int fd, off_t offset, off_t length);
int access(const char* path, int mode);
int flock(int fd, int operation);
int symlink(const char* target, const char* path);
ssize_t readlink(const char* path, char* buf, size_t n);
// From now on pread and pwrite of the regular file fd copy to and from a shared mapping of
// it where that gives exactly what the system call would (the bytes in the file, and every
// failure the call can report, are the same; a file cut short behind our back gives EIO,
// never a signal): see hostmap.h. Counted and faulted like every call; 0, or -1 with errno
// when the file cannot be mapped, and the calls then simply stay system calls. close ends
// it; write, ftruncate and fallocate of fd end it too.
int map_file(int fd);

// What direct reads of fd's file need (statx STATX_DIOALIGN, Linux 6.1 and later): the
// alignment in bytes of the memory read into and of the file offset and length read. Both
// 0 where the file system does no direct I/O for this file, or the host cannot say. 0, or
// -1 with errno.
struct DirectAlign {
  unsigned mem = 0, offset = 0;
};
int direct_align(int fd, DirectAlign* out);
// A second descriptor of the file fd is open on, for reading only and with O_DIRECT: its
// reads (pread, aligned as direct_align says) reach the medium, not the page cache. It is
// an open file description of its own (the file reopened through /proc/self/fd), so fd's
// own reads and writes stay buffered. The descriptor, or -1 with errno.
int open_direct(int fd);

// Relative to a folder handle, as their POSIX namesakes.
int openat(int dirfd, const char* name, int flags, mode_t mode = 0);
int fstatat(int dirfd, const char* name, struct ::stat* st, int flags);
int unlinkat(int dirfd, const char* name, int flags);
int mkdirat(int dirfd, const char* name, mode_t mode);
// renameat2; noreplace as for rename.
int renameat(int fromfd, const char* from, int tofd, const char* to, bool noreplace = false);
// A second name for a file, never replacing one (EEXIST); a link is not followed.
int linkat(int fromfd, const char* from, int tofd, const char* to);
int fchmod(int fd, mode_t mode);
// fchmodat without following a link in the last component (a link gives EOPNOTSUPP).
int fchmodat(int dirfd, const char* name, mode_t mode);
// A second descriptor of fd (close-on-exec); counts as an open.
int dup(int fd);
// The folder name in dirfd, opened without following a link ("." for dirfd itself).
DIR* opendirat(int dirfd, const char* name);

// Helpers built on the table (each step goes through it, so faults reach them too).
// Writes all n bytes, retrying short writes and EINTR; -1 with errno on failure.
ssize_t write_all(int fd, const void* buf, size_t n);
ssize_t pwrite_all(int fd, const void* buf, size_t n, off_t offset);
// Reads up to n bytes, retrying short reads and EINTR until n or end of file.
ssize_t read_full(int fd, void* buf, size_t n);
ssize_t pread_full(int fd, void* buf, size_t n, off_t offset);
// fsync of the folder that holds path, so a created, renamed or removed entry is durable.
int sync_parent_dir(const char* path);

// ---- Host-file chores ----

// A whole host file of at most max bytes into out: 0, or -1 with errno (EFBIG when it is
// larger, EINVAL when it is no regular file: a FIFO, socket or device is never waited on).
// With follow false a symbolic link as the last component is refused (ELOOP).
int read_file(const char* path, size_t max, std::string* out, bool follow = true);
// Replaces the file name in the folder dirfd by bytes, whole or not at all: a scratch file
// beside it is created exclusively (a planted name or link is never opened), written,
// synced, renamed over the old one, and the folder synced. 0, or -1 with errno (the old
// file then untouched and no scratch left behind).
int replace_file_at(int dirfd, const char* name, std::string_view bytes, mode_t mode = 0644);
int replace_file(const char* path, std::string_view bytes, mode_t mode = 0644);

// ---- The home's own files ----

// Opens a file of the program's home that Kestrane keeps itself (the dictionary, the
// database files and what lies beside them): never through a symbolic link as its last
// component, never waiting on a FIFO or device, and only when it is a regular file.
// O_NOFOLLOW, O_NONBLOCK, O_NOCTTY and O_CLOEXEC are added to flags; O_NONBLOCK is taken
// off again once the file is known to be regular. The descriptor, or -1 with errno: ELOOP
// for a link, EINVAL for what is no regular file (either refusal is then recorded, see
// refused_home_file), else open's.
int open_home_file(const char* path, int flags, mode_t mode = 0);
// The file open_home_file last refused as a link or as no regular file, so that the one
// who reports the failure can name it; path is empty when there is none. A successful
// open_home_file forgets it.
struct HomeFileRefusal {
  std::string path;
  bool link = false;  // a symbolic link; else no regular file
};
const HomeFileRefusal& refused_home_file();
void forget_refused_home_file();

// The memory the system could still give (MemAvailable of /proc/meminfo) in KiB; 0 when
// it cannot be read.
unsigned long long mem_available_kb();

// ---- Fault seam (tests only) ----

// The nth call of kind c from now (1 = the next one) fails with err without touching the
// host. With sticky, that call and every later one of the kind fail.
void fail_call(Call c, unsigned nth, int err, bool sticky = false);
// The process ends with _exit(exit_code) just before the nth call from now that changes a
// file would reach the host: write, pwrite, ftruncate, fallocate, fsync, fdatasync,
// syncfs, rename, link, symlink, unlink, mkdir, rmdir, and the close of a descriptor
// written since it was opened. A power cut between two such calls.
void crash_at_change(unsigned nth, int exit_code = 86);
// The same, under the name the first sweeps knew it by, when it stopped only writes.
inline void crash_at_write(unsigned nth, int exit_code = 86) { crash_at_change(nth, exit_code); }
// Calls that changed a file since the last reset (what the crash point counts).
unsigned changes();
// Calls of kind c since the last reset.
unsigned count(Call c);
// While out is set, every fsync and fdatasync records the device and inode of what it
// synced, and every syncfs records its device with inode 0: the whole file system synced.
struct FileId {
  dev_t dev;
  ino_t ino;
  bool operator==(const FileId&) const = default;
  bool whole_device() const { return ino == 0; }
  // A sync recorded as this one made f durable: f itself, or f's whole file system.
  bool covers(const FileId& f) const { return *this == f || (whole_device() && dev == f.dev); }
};
void record_syncs(std::vector<FileId>* out);
// While out is set, every writeback started (sync_range, sync_range_behind) records its
// offset and length.
struct Range {
  off_t offset, length;
};
void record_writebacks(std::vector<Range>* out);
// Clears every planted fault and every counter, and stops recording.
void reset();

}  // namespace hostio
