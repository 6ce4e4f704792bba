// Files with DOS semantics over host files: DOS-like handles, a 0-byte write setting the
// length, rename never replacing, read-only files kept from change, a simulated diskette
// never holding more than its clusters. Every call checks the medium first, except a read
// or write of a file open on a fixed drive, whose folder is looked at when it fails.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/brk.h"
#include "platform/dos/dos.h"
#include "platform/dos/dosint.h"
#include "platform/hostio.h"

namespace dos {
namespace {

using namespace detail;

constexpr int kFirstHandle = 5;  // 0-4 are DOS's standard devices
constexpr int kHandles = 40;

struct Handle {
  bool used = false;
  int fd = -1;
  int drive = 0;
  bool readable = false;
  bool writable = false;
  bool append = false;
  bool text = false;
  bool dirty = false;  // written since the last commit: close must flush it
  int dirfd = -1;      // the folder holding the file, synced with it; dir owns it
  std::shared_ptr<Fd> dir;  // shared with the folders the walks hold
  // The medium the file lies on, for a floppy drive: another diskette in the drive is an
  // invalid disk change.
  dev_t medium_dev = 0;
  ino_t medium_ino = 0;
  // For a commit deferred to commit_deferred: a file this open did not create, still of
  // the length it had then, needs its data synced only, and its folder not at all.
  bool created = false;
  off_t opened_size = 0;
  // Bytes written since writeback of this file was last started, from the lowest offset
  // written (a grouped run starts it as it goes, so its commit finds little to wait for).
  off_t unstarted_from = -1;
  off_t unstarted_to = 0;
  // The file and its folder, by device and inode, as the open found them.
  dev_t file_dev = 0;
  ino_t file_ino = 0;
  dev_t dir_dev = 0;
  ino_t dir_ino = 0;
  // Reading the medium itself (see readback): a second descriptor of the file that reads
  // past the page cache, opened the first time it is wanted and closed with the handle
  // (-1 not yet asked for, kNoDirect where the host does no direct I/O for this file), the
  // offset alignment its reads need, and the pages of the span last read back, whose reads
  // go there until the handle writes again.
  int direct_fd = -1;
  off_t direct_align = 0;
  off_t direct_from = 0, direct_to = 0;
};
std::array<Handle, kHandles> g_handles;

constexpr int kNoDirect = -2;
// A direct read goes through an aligned buffer of this much (and two alignments more, for
// a span that starts and ends inside a block) at a time.
constexpr size_t kDirectPiece = 1 << 20;

// The aligned memory direct reads land in, kept from one read to the next.
struct DirectBuffer {
  char* p = nullptr;
  size_t size = 0, align = 0;
};
DirectBuffer g_direct_buffer;

// Room for a direct read of kDirectPiece at alignment `align` (of offsets and of memory
// alike): the buffer, or null (ENOMEM).
char* direct_buffer(size_t align, size_t* room) {
  const size_t size = kDirectPiece + 2 * align;
  DirectBuffer& b = g_direct_buffer;
  if (b.p == nullptr || b.size < size || b.align < align) {
    const size_t mem = std::max(align, b.align);
    void* p = std::aligned_alloc(mem, (size + mem - 1) / mem * mem);
    if (p == nullptr) {
      errno = ENOMEM;
      return nullptr;
    }
    std::free(b.p);
    b = DirectBuffer{static_cast<char*>(p), size, mem};
  }
  *room = b.size / align * align;
  return b.p;
}

// The host's page size.
off_t host_page() {
  static const off_t page = [] {
    long p = sysconf(_SC_PAGESIZE);
    return p > 0 ? static_cast<off_t>(p) : off_t{4096};
  }();
  return page;
}

// The descriptor that reads f's file from the medium, or -1 where there is none: the file
// system does no direct I/O for this file (or asks for an alignment that is no power of
// two), or the second descriptor could not be opened. Asked once per handle.
int direct_of(Handle& f) {
  if (f.direct_fd != -1) return f.direct_fd >= 0 ? f.direct_fd : -1;
  f.direct_fd = kNoDirect;
  hostio::DirectAlign a;
  if (hostio::direct_align(f.fd, &a) != 0 || a.mem == 0 || a.offset == 0) return -1;
  if ((a.mem & (a.mem - 1)) != 0 || (a.offset & (a.offset - 1)) != 0) return -1;
  const int fd = hostio::open_direct(f.fd);
  if (fd < 0) return -1;
  f.direct_fd = fd;
  // The memory is kept as aligned as the offsets: a page at least.
  f.direct_align = std::max({static_cast<off_t>(a.offset), static_cast<off_t>(a.mem), host_page()});
  return fd;
}

// The handle lets its direct descriptor go (on close). It never wrote, so its close has
// nothing to report: the descriptor is gone either way.
void drop_direct(Handle& f) {
  if (f.direct_fd >= 0) hostio::close(f.direct_fd);
  f.direct_fd = -1;
  f.direct_from = f.direct_to = 0;
}

// n bytes from the file position pos, read from the medium through the direct descriptor:
// whole aligned blocks into the aligned buffer, of which the bytes asked for are handed on;
// fewer at the end of the file. The file position moves past them, as a read's would.
int read_direct(Handle& f, char* out, unsigned n, off_t pos) {
  const off_t align = f.direct_align;
  size_t room = 0;
  char* buf = direct_buffer(static_cast<size_t>(align), &room);
  if (buf == nullptr) return -1;
  size_t got = 0;
  while (got < n) {
    const off_t at = pos + static_cast<off_t>(got);
    const off_t from = at / align * align;
    const off_t to = (at + static_cast<off_t>(n - got) + align - 1) / align * align;
    const size_t want = std::min(static_cast<size_t>(to - from), room);
    ssize_t r;
    do r = hostio::pread(f.direct_fd, buf, want, from); while (r < 0 && errno == EINTR);
    if (r < 0) return -1;
    const size_t skip = static_cast<size_t>(at - from);
    if (static_cast<size_t>(r) <= skip) break;  // the file ends before the position
    const size_t take = std::min(static_cast<size_t>(r) - skip, n - got);
    std::memcpy(out + got, buf + skip, take);
    got += take;
    if (static_cast<size_t>(r) < want) break;  // the file ended
  }
  if (hostio::lseek(f.fd, pos + static_cast<off_t>(got), SEEK_SET) < 0) return -1;
  return static_cast<int>(got);
}
unsigned g_tmp_counter = 0;

// A host file or folder whose commit waits for commit_deferred, once per device and inode.
struct Deferred {
  int fd = -1;
  int drive = 0;
  dev_t dev = 0;
  ino_t ino = 0;
  bool data_only = false;  // every handle that wrote it left its length and entry alone
  bool unknown_open = false;  // a descriptor of it the host table did not open was closed
};
// Writeback is started whenever this much has been written by a handle since the last start.
constexpr off_t kWritebackBytes = 1 << 20;
bool g_defer = false;
int g_defer_error = 0;  // the first failed deferred commit since deferral began
std::vector<Deferred> g_deferred_files, g_deferred_dirs;

// A file or folder by device and inode, when already known.
struct KnownId {
  dev_t dev = 0;
  ino_t ino = 0;
};

// Takes fd into the list, or, when the list already holds its file, keeps of the two
// descriptors the one opened first (a syncfs through it reports the failures since then,
// see commit_deferred) and closes the other. False (fd untouched) when the file cannot be
// identified. known, when given, is what fd is; a file written by a handle is still asked
// for its length unless the handle created it (its commit is a full one anyway).
bool remember(std::vector<Deferred>& list, int fd, int drive, const Handle* written = nullptr,
              const KnownId* known = nullptr) {
  struct ::stat st{};
  if (known != nullptr && (written == nullptr || written->created)) {
    st.st_dev = known->dev;
    st.st_ino = known->ino;
  } else if (hostio::fstat(fd, &st) != 0) {
    return false;
  }
  bool data_only = written != nullptr && !written->created && st.st_size == written->opened_size;
  for (Deferred& d : list)
    if (d.dev == st.st_dev && d.ino == st.st_ino) {
      d.data_only = d.data_only && data_only;
      const unsigned long long mine = hostio::opened_order(fd), kept = hostio::opened_order(d.fd);
      if (mine == 0) d.unknown_open = true;
      else if (kept != 0 && mine < kept) std::swap(d.fd, fd);
      hostio::close(fd);
      return true;
    }
  list.push_back({fd, drive, st.st_dev, st.st_ino, data_only});
  return true;
}

// Whether the list already holds the folder (dev, ino) by a descriptor opened no later than
// fd, so that a copy of fd would only be closed again; its bookkeeping is done as remember
// would do it.
bool remembered_as_old(std::vector<Deferred>& list, int fd, dev_t dev, ino_t ino) {
  for (Deferred& d : list) {
    if (d.dev != dev || d.ino != ino) continue;
    const unsigned long long mine = hostio::opened_order(fd), kept = hostio::opened_order(d.fd);
    if (mine == 0) d.unknown_open = true;
    else if (kept != 0 && mine < kept) return false;
    d.data_only = false;
    return true;
  }
  return false;
}

// Starts writeback of what the handle wrote since the last start: a hint, never a failure.
// While the handle still writes (more is to come after `end`), a last page only partly
// written is left for the next start: the writeback would hold that page locked while the
// device takes it, and the next write, which fills the page, would wait for it.
void start_writeback(Handle& f, bool more = false) {
  if (f.unstarted_from < 0) return;
  off_t to = more ? f.unstarted_to / host_page() * host_page() : f.unstarted_to;
  if (to <= f.unstarted_from) return;
  hostio::sync_range_behind(f.fd, f.unstarted_from, to - f.unstarted_from);
  if (to < f.unstarted_to) {
    f.unstarted_from = to;
    return;
  }
  f.unstarted_from = -1;
  f.unstarted_to = 0;
}

// A grouped run's write of n bytes that ended at `end` (-1: at the file's position, asked
// now): writeback of what the handle wrote is started once a good stretch has gathered.
void note_written(Handle& f, int n, off_t end) {
  if (end < 0) end = hostio::lseek(f.fd, 0, SEEK_CUR);
  if (end < n) return;
  off_t from = end - n;
  if (f.unstarted_from < 0 || from < f.unstarted_from) f.unstarted_from = from;
  if (end > f.unstarted_to) f.unstarted_to = end;
  if (f.unstarted_to - f.unstarted_from >= kWritebackBytes) start_writeback(f, true);
}

Handle* handle_of(int h) {
  if (h < kFirstHandle || h >= kFirstHandle + kHandles || !g_handles[h - kFirstHandle].used) {
    errno = EBADF;
    return nullptr;
  }
  return &g_handles[h - kFirstHandle];
}

// How many bytes of a write of n at pos fit on a simulated diskette, the file being size
// bytes long; the file's own clusters already count as used, only its growth needs room.
long fits_on_diskette(const Handle& f, const Diskette& disk, unsigned long long n, unsigned long long size,
                      unsigned long long pos) {
  unsigned long long end = pos + n;
  if (end <= size) return static_cast<long>(n);
  unsigned long long cs = disk.cluster;
  unsigned long long have = (size + cs - 1) / cs;
  unsigned long long need = (end + cs - 1) / cs - have;
  long free = diskette_free(f.drive, disk, f.medium_dev, f.medium_ino);
  if (free < 0) return -1;
  if (need <= static_cast<unsigned long long>(free)) return static_cast<long>(n);
  unsigned long long limit = (have + static_cast<unsigned long long>(free)) * cs;
  return limit > pos ? static_cast<long>(limit - pos) : 0;
}

// Whether a call on an open file moves its bytes only (a read or a write), rather than
// settling its state on the medium (a commit) or its entry (its time).
enum class FileOp { kBytes, kSettle };

// A fixed drive cannot change its medium, and an open file's descriptor reaches its file
// whatever becomes of the drive's folder: looking the folder up by path before each read
// and write of the file protects nothing the call itself does. It is looked up when such a
// call fails, so a folder gone under the program still fails the call as the drive not
// ready (ENODEV); a commit, and every call by path, still checks it first.
static bool fixed_drive_gone(int drive) {
  struct ::stat st{};
  return hostio::stat(g_drives[drive].host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode);
}

// with_media for an open file: on a floppy drive the diskette in the drive must be the one
// the file was opened on. sim and simulated, when given, learn what the media check found.
template <class Op>
auto with_file(const Handle& f, bool write, Op op, Diskette* sim = nullptr, bool* simulated = nullptr,
               FileOp kind = FileOp::kSettle) -> decltype(op()) {
  if (kind == FileOp::kBytes && g_drives[f.drive].defined && !g_drives[f.drive].floppy) {
    if (simulated != nullptr) *simulated = false;
    auto r = op();
    if (r >= 0) return r;
    int e = errno;
    errno = fixed_drive_gone(f.drive) ? ENODEV : e;
    return -1;
  }
  for (;;) {
    struct ::stat st{};
    if (media_ready(f.drive, write, sim, simulated, &st) != 0) return -1;
    if (g_drives[f.drive].floppy) {
      if (st.st_dev != f.medium_dev || st.st_ino != f.medium_ino) {
        if (raise_critical(f.drive, write, kErrDiskChange) == kRetry) continue;
        return -1;
      }
    }
    auto r = op();
    if (r >= 0) return r;
    if (media_fault(f.drive, write) != 1) return -1;
  }
}

// Writes all of buf (retrying short writes); returns bytes written, -1 when none were.
long write_host(int fd, const char* buf, size_t n) {
  size_t done = 0;
  while (done < n) {
    ssize_t w = hostio::write(fd, buf + done, n - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      return done > 0 ? static_cast<long>(done) : -1;
    }
    if (w == 0) break;
    done += static_cast<size_t>(w);
  }
  return static_cast<long>(done);
}

// Opens the file a walk found, or creates the one it did not find, relative to the walk's
// folder: a link is never followed and nothing but a regular file is ever opened (a FIFO
// or device in its place is not there), so the open cannot hang or reach outside. *opened
// is the state of the file opened.
int open_walked(const Walk& w, int flags, int access, struct ::stat* opened) {
  int base = access | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
  int fd;
  if (w.exists) {
    fd = hostio::openat(w.dir.fd, w.name.c_str(), base | (flags & (O_TRUNC | O_APPEND)));
  } else {
    // Exclusive: a link or FIFO planted under the name after the listing makes it fail.
    fd = hostio::openat(w.dir.fd, w.name.c_str(), base | O_CREAT | O_EXCL | (flags & O_APPEND), 0666);
    if (fd >= 0) {
      listing_changed(w.dir.fd, w.dir_st, "", w.name, false);
    } else {
      int e = errno;
      forget_listing(w.dir_dev, w.dir_ino);
      errno = e == EEXIST ? EACCES : e;  // EEXIST: the name is held by something unseen
    }
  }
  if (fd < 0) {
    if (errno == ELOOP || errno == ENXIO) errno = w.exists ? ENOENT : EACCES;
    if (errno == EISDIR) errno = EACCES;
    return -1;
  }
  struct ::stat& st = *opened;
  bool stated = hostio::fstat(fd, &st) == 0;
  if (!stated || !S_ISREG(st.st_mode)) {
    int e = stated ? ENOENT : errno;
    hostio::close(fd);
    errno = e;
    return -1;
  }
  // O_NONBLOCK means nothing to a regular file; it only kept a FIFO from blocking the open.
  return fd;
}

int open_resolved(const Canon& c, int flags, int attrib) {
  int access = flags & O_ACCMODE;
  bool writing = access != O_RDONLY;
  bool changes_dir = (flags & (O_CREAT | O_TRUNC)) != 0;
  auto free_slot = [] {
    for (int i = 0; i < kHandles; ++i)
      if (!g_handles[i].used) return i;
    return -1;
  };
  if (free_slot() < 0) { errno = EMFILE; return -1; }
  if (c.root()) { errno = EACCES; return -1; }
  Walk w;
  struct ::stat opened{};
  int fd = -1;
  for (int attempt = 0;; ++attempt) {
    bool elsewhere = false;
    fd = with_media(c.drive, changes_dir, [&] {
      if (walk(c, &w) != 0) return -1;
      // The media check of a floppy drive between full ones looks up no path, the walk does:
      // a drive's folder that is not the diskette the check found (the slot, or a folder on
      // the way to it, moved meanwhile) has the medium checked again by path, and is not
      // ready when it still differs.
      if (g_diskette_seen.drive == c.drive &&
          (w.medium_dev != g_diskette_seen.st.st_dev || w.medium_ino != g_diskette_seen.st.st_ino)) {
        elsewhere = true;
        errno = attempt == 0 ? EAGAIN : ENOMEDIUM;
        return -1;
      }
      if (w.exists) {
        if (S_ISDIR(w.entry.st.st_mode)) { errno = EACCES; return -1; }
        if ((flags & O_CREAT) && (flags & O_EXCL)) { errno = EEXIST; return -1; }
        if ((writing || (flags & O_TRUNC)) && (w.entry.attrib & FA_RDONLY)) { errno = EACCES; return -1; }
      } else if (!(flags & O_CREAT)) {
        errno = ENOENT;
        return -1;
      }
      return open_walked(w, flags, access, &opened);
    });
    if (fd >= 0 || !elsewhere || attempt > 0) break;
  }
  if (fd < 0) return -1;
  // A critical-error handler may have opened files meanwhile: take the slot now.
  int slot = free_slot();
  if (slot < 0) {
    hostio::close(fd);
    errno = EMFILE;
    return -1;
  }
  if (w.exists && (flags & O_TRUNC) && g_drives[c.drive].floppy)
    diskette_resized(c.drive, w.medium_dev, w.medium_ino, static_cast<unsigned long long>(w.entry.st.st_size), 0);
  if (attrib & FA_RDONLY) hostio::fchmod(fd, opened.st_mode & ~mode_t(0222));
  g_handles[slot] = Handle{true, fd, c.drive, access != O_WRONLY, writing, (flags & O_APPEND) != 0,
                           (flags & kText) != 0, false, w.dir.fd, w.dir.held, w.medium_dev, w.medium_ino,
                           !w.exists || (flags & O_TRUNC) != 0, opened.st_size, -1, 0,
                           opened.st_dev, opened.st_ino, w.dir_dev, w.dir_ino};
  return slot + kFirstHandle;
}

// Text-mode read: CR LF reads as LF, Ctrl-Z ends the file.
int read_text(Handle& f, char* out, unsigned n) {
  unsigned got = 0;
  while (got < n) {
    char c;
    ssize_t r = hostio::read(f.fd, &c, 1);
    if (r < 0) {
      if (errno == EINTR) continue;
      return got > 0 ? static_cast<int>(got) : -1;
    }
    if (r == 0) break;
    if (c == 0x1A) {
      hostio::lseek(f.fd, -1, SEEK_CUR);  // stays at the end for every later read
      break;
    }
    if (c == '\r') {
      char next;
      ssize_t r2 = hostio::read(f.fd, &next, 1);
      if (r2 == 1 && next == '\n') c = '\n';
      else if (r2 == 1) hostio::lseek(f.fd, -1, SEEK_CUR);
    }
    out[got++] = c;
  }
  return static_cast<int>(got);
}

// What a write knew of the file: its length before (when a diskette's capacity applied)
// and after, and where the bytes written ended; what it could not be sure of is asked for.
struct WriteSpan {
  bool sized = false;  // before is known
  bool after_known = false;
  unsigned long long before = 0, after = 0;
  off_t end = -1;  // -1: unknown
};

// One write of out_n host bytes (text already expanded) at the file's position: what fits
// on a simulated diskette, a write of nothing setting the length. Returns the host bytes
// written, or -1 with errno (ENOSPC when none fit). One status of the file before gives
// its length, one seek its position; a write of w bytes at p then leaves it max(length,
// p + w) long, except on an append handle (the end may have moved meanwhile), after the
// CR of a text write taken back, or after a failure: span says which.
int write_file(Handle& f, const Diskette& disk, bool simulated, const char* out, size_t out_n, WriteSpan* span) {
  off_t size = -1;
  if (simulated) {
    struct ::stat st{};
    if (hostio::fstat(f.fd, &st) != 0) return -1;
    size = st.st_size;
    span->sized = true;
    span->before = static_cast<unsigned long long>(size);
  }
  // An append handle writes at the end, wherever its position is.
  off_t pos = -1;
  if (out_n == 0 || (!f.append && (simulated || g_defer))) {
    pos = hostio::lseek(f.fd, 0, SEEK_CUR);
    if (pos < 0) return -1;
  }
  size_t allowed = out_n;
  if (simulated && out_n > 0) {
    long fit = fits_on_diskette(f, disk, out_n, static_cast<unsigned long long>(size),
                                static_cast<unsigned long long>(f.append ? size : pos));
    if (fit < 0) return -1;
    allowed = static_cast<size_t>(fit);
  }
  if (out_n == 0) {
    // DOS: a write of nothing makes the current position the end of the file.
    if (size < 0) {
      struct ::stat st{};
      if (hostio::fstat(f.fd, &st) != 0) return -1;
      size = st.st_size;
    }
    if (simulated && !f.append) {
      // Growing the file to pos must find its clusters free.
      unsigned long long cs = disk.cluster;
      unsigned long long grow = (static_cast<unsigned long long>(pos) + cs - 1) / cs;
      unsigned long long have = (static_cast<unsigned long long>(size) + cs - 1) / cs;
      if (grow > have) {
        long free = diskette_free(f.drive, disk, f.medium_dev, f.medium_ino);
        if (free < 0) return -1;
        if (grow - have > static_cast<unsigned long long>(free)) { errno = ENOSPC; return -1; }
      }
    }
    // DOS gives a grown file its clusters now; a host file grown by truncation would be a
    // hole that a later write inside it could find no room for. Where the file system
    // cannot allocate, truncation is all there is (FAT allocates on it anyway).
    if (pos > size && hostio::fallocate(f.fd, size, pos - size) != 0 && errno != EOPNOTSUPP && errno != ENOSYS)
      return -1;
    if (hostio::ftruncate(f.fd, pos) != 0) return -1;
    f.dirty = true;
    span->after_known = true;
    span->after = static_cast<unsigned long long>(pos);
    return 0;
  }
  // In text mode a CR and its LF go out together: a full disk never leaves a lone CR.
  auto lone_cr = [&](size_t n) { return f.text && n > 0 && n < out_n && out[n - 1] == '\r' && out[n] == '\n'; };
  if (lone_cr(allowed)) --allowed;
  if (allowed == 0) { errno = ENOSPC; return -1; }
  long w = write_host(f.fd, out, allowed);
  if (w < 0) return -1;
  f.dirty = true;
  if (lone_cr(static_cast<size_t>(w))) {
    // The host filled up between the two: take the CR back.
    off_t at = hostio::lseek(f.fd, -1, SEEK_CUR);
    struct ::stat st{};
    if (at < 0 || hostio::fstat(f.fd, &st) != 0) return -1;
    if (st.st_size == at + 1 && hostio::ftruncate(f.fd, at) != 0) return -1;
    --w;
  } else if (!f.append && pos >= 0) {
    span->end = pos + w;
    span->after_known = simulated;
    span->after = std::max(static_cast<unsigned long long>(size), static_cast<unsigned long long>(span->end));
  }
  if (static_cast<size_t>(w) < out_n) errno = ENOSPC;
  if (w == 0) return -1;
  return static_cast<int>(w);
}

}  // namespace

// Where every service of one path starts: a pending break is handled, then the path is
// canonicalised. 0, or -1 with errno.
static int enter_path(const char* path, Canon* c) {
  kbreak::poll();
  if (path == nullptr) {
    errno = EINVAL;
    return -1;
  }
  return canon(path, c);
}

int open(const char* path, int flags) {
  Canon c;
  if (enter_path(path, &c) != 0) return -1;
  return open_resolved(c, flags, FA_NORMAL);
}

int creat(const char* path, int attrib) {
  Canon c;
  if (enter_path(path, &c) != 0) return -1;
  if (attrib & ~(FA_RDONLY | FA_ARCH)) { errno = EACCES; return -1; }
  return open_resolved(c, O_RDWR | O_CREAT | O_TRUNC, attrib);
}

// Contents, length and directory entry of the file onto the medium. Every folder above it
// that DOS made or changed was synced when that happened (mkdir, rename, remove), so the
// file's own folder completes the chain up to the drive's root.
static int flush_file(const Handle& f) {
  if (hostio::fsync(f.fd) != 0) return -1;
  return hostio::fsync(f.dirfd);
}

// A failed sync is final: the host reports a failure to write pages back once and then
// holds them clean, so a second sync would return 0 over bytes that never reached the
// medium. The critical error is still raised, so the user hears of the fault, but a Retry
// cannot bring those bytes back: the call fails with the sync's error.
static int sync_failed(int drive) {
  int e = errno != 0 ? errno : EIO;
  (void)media_fault(drive, true);
  errno = e;
  return -1;
}

int close(int handle) {
  kbreak::poll();
  Handle* f = handle_of(handle);
  if (f == nullptr) return -1;
  drop_direct(*f);
  // DOS writes a file's buffers and directory entry out when it is closed; callers remove
  // an original once its copy is closed, so the copy must be on the medium by then. A
  // fault raises the critical error a failed write would. While commits are deferred, the
  // caller deletes nothing before commit_deferred, so the file waits for it instead.
  if (f->dirty && g_defer) start_writeback(*f);
  const KnownId file_id{f->file_dev, f->file_ino}, dir_id{f->dir_dev, f->dir_ino};
  if (f->dirty && g_defer && remember(g_deferred_files, f->fd, f->drive, f, &file_id)) {
    // Its entry in the folder is as durable as it was before this open, when it did not
    // create it; a folder already remembered through a descriptor opened no later needs
    // no other.
    if (!f->created || remembered_as_old(g_deferred_dirs, f->dirfd, f->dir_dev, f->dir_ino)) {
      *f = Handle{};
      return 0;
    }
    // The list's own descriptor of the folder: the walks' one when nothing else holds it.
    int own = f->dir.use_count() == 1 ? f->dir->release() : hostio::dup(f->dirfd);
    if (own >= 0 && remember(g_deferred_dirs, own, f->drive, nullptr, &dir_id)) {
      *f = Handle{};
      return 0;
    }
    // A folder that cannot be remembered is synced now, so the file's entry holds.
    int r = hostio::fsync(own >= 0 ? own : f->dirfd);
    int e = errno;
    if (own >= 0) hostio::close(own);
    *f = Handle{};
    errno = e;
    return r == 0 ? 0 : -1;
  }
  int flushed = 0;
  if (f->dirty && (flushed = flush_file(*f)) != 0) sync_failed(f->drive);
  int e = errno;
  int r = hostio::close(f->fd);
  if (flushed != 0) errno = e;
  *f = Handle{};
  return r == 0 && flushed == 0 ? 0 : -1;
}

int read(int handle, void* buf, unsigned n) {
  kbreak::poll();
  Handle* f = handle_of(handle);
  if (f == nullptr) return -1;
  if (!f->readable) { errno = EACCES; return -1; }
  if (n == 0) return 0;
  if (buf == nullptr) { errno = EINVAL; return -1; }
  if (n > 0x7FFFFFFFu) n = 0x7FFFFFFFu;
  return with_file(*f, false, [&]() -> int {
    if (f->text) return read_text(*f, static_cast<char*>(buf), n);
    if (f->direct_to > f->direct_from) {
      // Inside the span last read back the medium is read, not the cache.
      const off_t pos = hostio::lseek(f->fd, 0, SEEK_CUR);
      if (pos < 0) return -1;
      if (pos >= f->direct_from && pos < f->direct_to) return read_direct(*f, static_cast<char*>(buf), n, pos);
    }
    ssize_t r;
    do r = hostio::read(f->fd, buf, n); while (r < 0 && errno == EINTR);
    return static_cast<int>(r);
  }, nullptr, nullptr, FileOp::kBytes);
}

int readback(int handle, void* buf, unsigned n, unsigned long span) {
  kbreak::poll();
  Handle* f = handle_of(handle);
  if (f == nullptr) return -1;
  // A failed writeback is reported once and its pages are then clean: trying again would
  // succeed with the bytes lost, so a retry at the critical error fails again.
  int lost = 0;
  int r = with_file(*f, false, [&] {
    if (lost != 0) {
      errno = lost;
      return -1;
    }
    if (span == 0 || f->text) {
      if (f->writable && hostio::fdatasync(f->fd) != 0) {
        lost = errno != 0 ? errno : EIO;
        return -1;
      }
      // Clean pages dropped now are read again from the medium by the read below.
      return hostio::fadvise(f->fd, 0, 0, POSIX_FADV_DONTNEED) == 0 ? 0 : -1;
    }
    // The span's pages only, whole pages: a page it shares with bytes beside it is written
    // with it. The wait leaves them clean on the medium, and a failed writeback (of these
    // pages, or of any other of the file since the last look) is reported here. Where the
    // host reads this file directly, the reads of these pages go past the cache from now
    // on; elsewhere the pages are dropped (a dirty page or one still being written would
    // stay cached, hence the wait), so the reads fetch them from the medium again.
    const off_t page = host_page();
    off_t at = hostio::lseek(f->fd, 0, SEEK_CUR);
    if (at < 0) return -1;
    off_t from = at / page * page;
    off_t to = (at + static_cast<off_t>(std::max<unsigned long>(span, n)) + page - 1) / page * page;
    if (f->writable && hostio::sync_range_wait(f->fd, from, to - from) != 0) {
      lost = errno != 0 ? errno : EIO;
      return -1;
    }
    if (direct_of(*f) >= 0) {
      f->direct_from = from;
      f->direct_to = to;
      return 0;
    }
    return hostio::fadvise(f->fd, from, to - from, POSIX_FADV_DONTNEED) == 0 ? 0 : -1;
  });
  if (r != 0) return -1;
  return read(handle, buf, n);
}

int write(int handle, const void* buf, unsigned n) {
  kbreak::poll();
  Handle* f = handle_of(handle);
  if (f == nullptr) return -1;
  if (!f->writable) { errno = EACCES; return -1; }
  if (n > 0 && buf == nullptr) { errno = EINVAL; return -1; }
  if (n > 0x7FFFFFFFu) n = 0x7FFFFFFFu;
  // What was read back is the medium's no longer: the next read back asks for it anew.
  f->direct_from = f->direct_to = 0;
  const char* src = static_cast<const char*>(buf);
  // In text mode each LF goes out as CR LF; out_of[i] is the source count after byte i.
  std::string text;
  std::vector<unsigned> source_after;
  if (f->text && n > 0) {
    text.reserve(n + n / 8);
    for (unsigned i = 0; i < n; ++i) {
      if (src[i] == '\n') {
        text += '\r';
        source_after.push_back(i);
      }
      text += src[i];
      source_after.push_back(i + 1);
    }
  }
  const char* out = f->text ? text.data() : src;
  size_t out_n = f->text ? text.size() : n;
  // The media check before each attempt also learns whether capacity applies.
  Diskette disk;
  bool simulated = false;
  return with_file(*f, true, [&]() -> int {
    WriteSpan span;
    int r = write_file(*f, disk, simulated, out, out_n, &span);
    if (r > 0 && g_defer) note_written(*f, r, span.end);
    if (span.sized) {
      struct ::stat after{};
      if (!span.after_known && hostio::fstat(f->fd, &after) == 0) {
        span.after_known = true;
        span.after = static_cast<unsigned long long>(after.st_size);
      }
      if (span.after_known) diskette_resized(f->drive, f->medium_dev, f->medium_ino, span.before, span.after);
    }
    if (r <= 0 || !f->text) return r;
    return static_cast<int>(source_after[static_cast<size_t>(r) - 1]);
  }, &disk, &simulated, FileOp::kBytes);
}

int write_whole(int handle, const void* buf, unsigned n) {
  errno = 0;
  int w = write(handle, buf, n);
  if (w == static_cast<int>(n)) return 0;
  if (w >= 0 || errno == 0) errno = ENOSPC;
  return -1;
}

long lseek(int handle, long offset, int whence) {
  kbreak::poll();
  Handle* f = handle_of(handle);
  if (f == nullptr) return -1;
  if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END) { errno = EINVAL; return -1; }
  off_t r = hostio::lseek(f->fd, static_cast<off_t>(offset), whence);
  return r < 0 ? -1 : static_cast<long>(r);
}

long tell(int handle) { return lseek(handle, 0, SEEK_CUR); }

long filelength(int handle) {
  kbreak::poll();
  Handle* f = handle_of(handle);
  if (f == nullptr) return -1;
  struct ::stat st{};
  if (hostio::fstat(f->fd, &st) != 0) return -1;
  return static_cast<long>(st.st_size);
}

int commit(int handle) {
  kbreak::poll();
  Handle* f = handle_of(handle);
  if (f == nullptr) return -1;
  // The medium is looked at (and asked for) first; the flush itself is not retried.
  int r = with_file(*f, f->writable, [] { return 0; });
  if (r == 0 && flush_file(*f) != 0) r = sync_failed(f->drive);
  if (r == 0) f->dirty = false;
  return r;
}

int defer_commits(bool on) {
  if (on && !g_defer) g_defer_error = 0;
  g_defer = on;
  return on ? 0 : commit_deferred();
}

// From how many remembered files and folders of one drive on one file system a single
// syncfs replaces their syncs. Each fsync of a file with new data waits for a journal
// commit and a device flush of its own; syncfs writes back the whole file system and
// commits and flushes once, but it also waits for whatever else is dirty there and costs
// more than one fsync: measured here (a journalled file system on a virtual disk) one
// syncfs took about 1.8 ms against 0.14-0.19 ms for the fsync of a small file just
// written, so it pays from about nine of them. A restore group of 32 files is 33.
constexpr size_t kSyncfsFrom = 8;

// Syncs once: 0, or -1 with *e set to the failure (raised as a critical error, never
// retried: see sync_failed).
template <class Sync>
static int sync_once(int drive, Sync sync, int* e) {
  if (sync() == 0) return 0;
  sync_failed(drive);
  *e = errno;
  return -1;
}

// The remembered files and folders of one drive on one file system.
struct DeferredGroup {
  int drive = 0;
  dev_t dev = 0;
  size_t entries = 0;
  int oldest_fd = -1;  // the descriptor opened first among them
  unsigned long long oldest = 0;  // its hostio::opened_order
  bool unknown = false;  // a descriptor of one of them was not opened through the host table
};

static std::vector<DeferredGroup> deferred_groups() {
  std::vector<DeferredGroup> groups;
  for (const auto* list : {&g_deferred_files, &g_deferred_dirs}) {
    for (const Deferred& d : *list) {
      auto g = std::find_if(groups.begin(), groups.end(),
                            [&](const DeferredGroup& x) { return x.dev == d.dev && x.drive == d.drive; });
      if (g == groups.end()) g = groups.insert(groups.end(), DeferredGroup{d.drive, d.dev});
      ++g->entries;
      const unsigned long long order = hostio::opened_order(d.fd);
      if (order == 0 || d.unknown_open) g->unknown = true;
      else if (g->oldest == 0 || order < g->oldest) {
        g->oldest = order;
        g->oldest_fd = d.fd;
      }
    }
  }
  return groups;
}

int commit_deferred() {
  kbreak::poll();
  // Writeback still waiting for its thread is done by the syncs below; the thread's
  // descriptors of these files are let go first (a diskette may leave the drive next).
  hostio::writeback_drain();
  int r = g_defer_error != 0 ? -1 : 0, e = g_defer_error;
  // A drive with several files and folders remembered on one file system is made durable
  // by one syncfs, which covers files and folders alike (so files before their folders
  // holds). It reports a failure to write any of them back: since Linux 5.8 syncfs reports
  // every writeback failure on the file system since its descriptor was opened, and the
  // descriptor opened first among them was open before any of them was written (this
  // host's kernel is 7.x). A group with a descriptor the host table did not open, whose
  // opening is therefore unknown, keeps the sync of each.
  std::vector<DeferredGroup> groups = deferred_groups();
  auto whole = [&](const Deferred& d) {
    for (const DeferredGroup& g : groups)
      if (g.dev == d.dev && g.drive == d.drive) return g.entries >= kSyncfsFrom && !g.unknown;
    return false;
  };
  for (const DeferredGroup& g : groups) {
    if (r != 0 || g.entries < kSyncfsFrom || g.unknown) continue;
    r = sync_once(g.drive, [&] { return hostio::syncfs(g.oldest_fd); }, &e);
  }
  // Otherwise files first, then their folders: an entry is made durable after what it names.
  for (auto* list : {&g_deferred_files, &g_deferred_dirs}) {
    for (const Deferred& d : *list) {
      if (r == 0 && !whole(d))
        r = sync_once(d.drive, [&] { return d.data_only ? hostio::fdatasync(d.fd) : hostio::fsync(d.fd); }, &e);
      hostio::close(d.fd);
    }
    list->clear();
  }
  if (r != 0) errno = g_defer_error = e;
  return r;
}

int getftime(int handle, unsigned* date, unsigned* time) {
  kbreak::poll();
  Handle* f = handle_of(handle);
  if (f == nullptr) return -1;
  struct ::stat st{};
  if (hostio::fstat(f->fd, &st) != 0) return -1;
  pack_time(st.st_mtime, date, time);
  return 0;
}

int setftime(int handle, unsigned date, unsigned time) {
  kbreak::poll();
  Handle* f = handle_of(handle);
  if (f == nullptr) return -1;
  long long t;
  if (unpack_time(date, time, &t) != 0) return -1;
  return with_file(*f, true, [&] {
    struct timespec ts[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(t), 0}};
    if (hostio::futimens(f->fd, ts) != 0) return -1;
    f->dirty = true;
    return 0;
  });
}

// Syncs the folders whose entries a change made; a folder synced twice costs nothing more.
static int sync_dirs(int a, int b = -1) {
  if (hostio::fsync(a) != 0) return -1;
  return b < 0 ? 0 : hostio::fsync(b);
}

// Runs a change of directory entries on a drive, then makes it durable: change() (retried
// as any call at a critical error), then sync() once (see sync_failed).
template <class Change, class Sync>
static int durable_change(int drive, Change change, Sync sync) {
  if (with_media(drive, true, [&] { return change(); }) != 0) return -1;
  return sync() == 0 ? 0 : sync_failed(drive);
}

int rename(const char* from, const char* to) {
  kbreak::poll();
  if (from == nullptr || to == nullptr) { errno = EINVAL; return -1; }
  Canon a, b;
  if (canon(from, &a) != 0 || canon(to, &b) != 0) return -1;
  if (a.drive != b.drive) { errno = EXDEV; return -1; }
  if (a.root() || b.root()) { errno = EACCES; return -1; }
  Walk wa, wb;
  bool same = false;
  int r = durable_change(a.drive, [&] {
    if (walk(a, &wa) != 0) return -1;
    if (!wa.exists) { errno = ENOENT; return -1; }
    if (walk(b, &wb) != 0) return -1;
    if (wb.exists) {
      if (a.path == b.path) { same = true; return 0; }  // the same DOS name
      errno = EACCES;
      return -1;
    }
    // DOS renames a directory in its own folder but never moves it.
    if (S_ISDIR(wa.entry.st.st_mode) && a.parent().path != b.parent().path) { errno = EACCES; return -1; }
    if (S_ISDIR(wa.entry.st.st_mode) && holds_current_dir(a)) { errno = EACCES; return -1; }
    int moved = hostio::renameat(wa.dir.fd, wa.name.c_str(), wb.dir.fd, wb.name.c_str(), true);
    if (moved != 0) {
      int e = errno;
      forget_listing(wa.dir_dev, wa.dir_ino);
      forget_listing(wb.dir_dev, wb.dir_ino);
      errno = e == EEXIST ? EACCES : e;
      return -1;
    }
    bool is_dir = S_ISDIR(wa.entry.st.st_mode);
    if (wa.dir_dev == wb.dir_dev && wa.dir_ino == wb.dir_ino) {
      listing_changed(wb.dir.fd, wb.dir_st, wa.name, wb.name, is_dir);
    } else {
      listing_changed(wa.dir.fd, wa.dir_st, wa.name, "", false);
      listing_changed(wb.dir.fd, wb.dir_st, "", wb.name, is_dir);
    }
    return 0;
  }, [&] { return same ? 0 : sync_dirs(wb.dir.fd, a.parent().path == b.parent().path ? -1 : wa.dir.fd); });
  return r < 0 ? -1 : 0;
}

// Syncs a folder whose entries changed now (fd, the folder dev and inode), or, while
// commits are deferred, leaves it to commit_deferred.
static int sync_or_defer(int fd, int drive, dev_t dev, ino_t ino) {
  if (g_defer) {
    if (remembered_as_old(g_deferred_dirs, fd, dev, ino)) return 0;
    const KnownId id{dev, ino};
    int copy = hostio::dup(fd);
    if (copy >= 0 && remember(g_deferred_dirs, copy, drive, nullptr, &id)) return 0;
    if (copy >= 0) hostio::close(copy);
  }
  return hostio::fsync(fd);
}

int replace(const char* from, const char* to, const char* keep) {
  kbreak::poll();
  if (from == nullptr || to == nullptr) { errno = EINVAL; return -1; }
  Canon a, b, k;
  if (canon(from, &a) != 0 || canon(to, &b) != 0) return -1;
  if (keep != nullptr && canon(keep, &k) != 0) return -1;
  if (a.drive != b.drive || (keep != nullptr && k.drive != a.drive)) { errno = EXDEV; return -1; }
  if (a.root() || b.root() || (keep != nullptr && k.root())) { errno = EACCES; return -1; }
  if (a.path == b.path || (keep != nullptr && (k.path == a.path || k.path == b.path))) { errno = EINVAL; return -1; }
  const bool floppy = g_drives[a.drive].floppy;
  Walk wa, wb, wk;
  bool kept = false;
  int r = durable_change(a.drive, [&] {
    if (walk(a, &wa) != 0) return -1;
    if (!wa.exists) { errno = ENOENT; return -1; }
    if (S_ISDIR(wa.entry.st.st_mode)) { errno = EACCES; return -1; }
    if (walk(b, &wb) != 0) return -1;
    if (wb.exists && S_ISDIR(wb.entry.st.st_mode)) { errno = EACCES; return -1; }
    bool moved = false;  // the earlier file has left its name for keep
    if (keep != nullptr && wb.exists) {
      if (walk(k, &wk) != 0) return -1;
      if (wk.exists) { errno = EACCES; return -1; }
      forget_listing(wk.dir_dev, wk.dir_ino);
      // A second name keeps `to` named all along. Where the host has no links, and on a
      // diskette (whose clusters a link would count twice), the file moves to it first.
      if (!floppy && hostio::linkat(wb.dir.fd, wb.name.c_str(), wk.dir.fd, wk.name.c_str()) == 0) {
        kept = true;
      } else {
        if (errno == EEXIST) { errno = EACCES; return -1; }
        if (hostio::renameat(wb.dir.fd, wb.name.c_str(), wk.dir.fd, wk.name.c_str(), true) != 0) {
          if (errno == EEXIST) errno = EACCES;
          return -1;
        }
        kept = moved = true;
      }
    }
    // With a second name made the listings are dropped; without one the change is written
    // into them after the rename, so a run placing a thousand files in one folder does
    // not list it again for each.
    if (kept) {
      forget_listing(wa.dir_dev, wa.dir_ino);
      forget_listing(wb.dir_dev, wb.dir_ino);
    }
    // Onto the earlier entry: its host name, letter case and all, is the one that stays.
    if (hostio::renameat(wa.dir.fd, wa.name.c_str(), wb.dir.fd, wb.name.c_str(), moved || !wb.exists) != 0) {
      int e = errno == EEXIST ? EACCES : errno;
      forget_listing(wa.dir_dev, wa.dir_ino);
      forget_listing(wb.dir_dev, wb.dir_ino);
      if (moved) hostio::renameat(wk.dir.fd, wk.name.c_str(), wb.dir.fd, wb.name.c_str(), true);
      else if (kept) hostio::unlinkat(wk.dir.fd, wk.name.c_str(), 0);
      kept = false;
      errno = e;
      return -1;
    }
    if (!kept) {
      if (wa.dir_dev == wb.dir_dev && wa.dir_ino == wb.dir_ino) {
        listing_changed(wb.dir.fd, wb.dir_st, wa.name, wb.name, false);
      } else {
        listing_changed(wa.dir.fd, wa.dir_st, wa.name, "", false);
        listing_changed(wb.dir.fd, wb.dir_st, "", wb.name, false);
      }
    }
    if (floppy && wb.exists && !kept)
      diskette_resized(a.drive, wb.medium_dev, wb.medium_ino, static_cast<unsigned long long>(wb.entry.st.st_size), 0);
    return 0;
  }, [&] {
    if (sync_or_defer(wb.dir.fd, a.drive, wb.dir_dev, wb.dir_ino) != 0) return -1;
    if ((wa.dir_dev != wb.dir_dev || wa.dir_ino != wb.dir_ino) &&
        sync_or_defer(wa.dir.fd, a.drive, wa.dir_dev, wa.dir_ino) != 0)
      return -1;
    if (kept && (wk.dir_dev != wb.dir_dev || wk.dir_ino != wb.dir_ino) &&
        sync_or_defer(wk.dir.fd, a.drive, wk.dir_dev, wk.dir_ino) != 0)
      return -1;
    return 0;
  });
  return r < 0 ? -1 : (wb.exists ? 1 : 0);
}

static FileIdentity identity_of(const struct ::stat& st) {
  FileIdentity id;
  id.known = S_ISREG(st.st_mode);
  if (!id.known) return id;
  id.dev = st.st_dev;
  id.ino = st.st_ino;
  id.size = static_cast<long long>(st.st_size);
  id.mtime = st.st_mtim;
  return id;
}

// Removes the file, when expect is given only while it is still that file (*changed set
// otherwise, nothing removed).
static int remove_file(const char* path, bool sync_folder, const FileIdentity* expect = nullptr,
                       bool* changed = nullptr) {
  Canon c;
  if (enter_path(path, &c) != 0) return -1;
  if (c.root()) { errno = EACCES; return -1; }
  Walk w;
  bool differs = false;
  int r = durable_change(c.drive, [&] {
    differs = false;
    if (walk(c, &w) != 0) return -1;
    if (!w.exists) { errno = ENOENT; return -1; }
    if (expect != nullptr) {
      if (!S_ISREG(w.entry.st.st_mode)) { errno = ENOENT; return -1; }
      if (!identity_of(w.entry.st).same_as(*expect)) {
        differs = true;
        return 0;
      }
    }
    if (S_ISDIR(w.entry.st.st_mode) || (w.entry.attrib & FA_RDONLY)) { errno = EACCES; return -1; }
    if (hostio::unlinkat(w.dir.fd, w.name.c_str(), 0) != 0) {
      forget_listing(w.dir_dev, w.dir_ino);
      return -1;
    }
    listing_changed(w.dir.fd, w.dir_st, w.name, "", false);
    diskette_resized(c.drive, w.medium_dev, w.medium_ino, static_cast<unsigned long long>(w.entry.st.st_size), 0);
    return 0;
  }, [&] { return sync_folder && !differs ? sync_dirs(w.dir.fd) : 0; });
  if (changed != nullptr) *changed = differs;
  return r < 0 ? -1 : 0;
}

int remove(const char* path) { return remove_file(path, true); }

int remove_unsynced(const char* path) { return remove_file(path, false); }

int remove_unsynced_if_same(const char* path, const FileIdentity& id) {
  bool changed = false;
  if (remove_file(path, false, &id, &changed) != 0) return -1;
  return changed ? 0 : 1;
}

int detail::walk_to_existing(const Canon& c, Walk* w) {
  return with_media(c.drive, false, [&] {
    if (walk(c, w) != 0) return -1;
    if (!w->exists) { errno = ENOENT; return -1; }
    return 0;
  });
}

int identify(const char* path, FileIdentity* id) {
  if (id == nullptr) { errno = EINVAL; return -1; }
  *id = FileIdentity{};
  Canon c;
  if (enter_path(path, &c) != 0) return -1;
  Walk w;
  if (walk_to_existing(c, &w) != 0) return -1;
  *id = identity_of(w.entry.st);
  return 0;
}

int mkdir(const char* path) {
  Canon c;
  if (enter_path(path, &c) != 0) return -1;
  if (c.root()) { errno = EACCES; return -1; }
  Walk w;
  int r = durable_change(c.drive, [&] {
    Diskette disk;
    bool simulated = false;
    if (media_ready(c.drive, true, &disk, &simulated) != 0) return -1;
    if (walk(c, &w) != 0) return -1;
    if (w.exists) { errno = EACCES; return -1; }
    if (simulated) {
      long free = diskette_free(c.drive, disk);
      if (free < 0) return -1;
      if (free == 0) { errno = ENOSPC; return -1; }
    }
    if (hostio::mkdirat(w.dir.fd, w.name.c_str(), 0777) != 0) {
      forget_listing(w.dir_dev, w.dir_ino);
      if (errno == EEXIST) errno = EACCES;  // a name held by something DOS does not see
      return -1;
    }
    listing_changed(w.dir.fd, w.dir_st, "", w.name, true);
    diskette_folders(c.drive, w.medium_dev, w.medium_ino, 1);
    return 0;
  }, [&] { return sync_dirs(w.dir.fd); });
  return r < 0 ? -1 : 0;
}

int rmdir(const char* path) {
  Canon c;
  if (enter_path(path, &c) != 0) return -1;
  if (c.root() || holds_current_dir(c)) { errno = EACCES; return -1; }
  Walk w;
  int r = durable_change(c.drive, [&] {
    if (walk(c, &w) != 0) return -1;
    if (!w.exists || !S_ISDIR(w.entry.st.st_mode)) { errno = ENOENT; return -1; }
    if (hostio::unlinkat(w.dir.fd, w.name.c_str(), AT_REMOVEDIR) != 0) {
      forget_listing(w.dir_dev, w.dir_ino);
      if (errno == ENOTEMPTY || errno == EEXIST) errno = EACCES;
      return -1;
    }
    listing_changed(w.dir.fd, w.dir_st, w.name, "", false);
    diskette_folders(c.drive, w.medium_dev, w.medium_ino, -1);
    return 0;
  }, [&] { return sync_dirs(w.dir.fd); });
  return r < 0 ? -1 : 0;
}

int stat(const char* path, FileStat* st) {
  if (st == nullptr) { errno = EINVAL; return -1; }
  Canon c;
  if (enter_path(path, &c) != 0) return -1;
  Walk w;
  if (walk_to_existing(c, &w) != 0) return -1;
  st->attrib = w.entry.attrib;
  pack_time(w.entry.st.st_mtime, &st->date, &st->time);
  st->size = S_ISDIR(w.entry.st.st_mode) ? 0 : static_cast<long>(w.entry.st.st_size);
  return 0;
}

int getattr(const char* path) {
  FileStat st;
  if (stat(path, &st) != 0) return -1;
  return st.attrib;
}

int setattr(const char* path, int attrib) {
  Canon c;
  if (enter_path(path, &c) != 0) return -1;
  return with_media(c.drive, true, [&] {
    Walk w;
    if (walk(c, &w) != 0) return -1;
    if (!w.exists || c.root()) { errno = ENOENT; return -1; }
    int keepable = FA_RDONLY | FA_ARCH | (S_ISDIR(w.entry.st.st_mode) ? FA_DIREC : 0);
    if (attrib & ~keepable) { errno = EACCES; return -1; }
    mode_t mode = w.entry.st.st_mode & 07777;
    mode = (attrib & FA_RDONLY) ? (mode & ~mode_t(0222)) : (mode | S_IWUSR);
    if (hostio::fchmodat(w.dir.fd, w.name.c_str(), mode) != 0) {
      if (errno == EOPNOTSUPP) errno = ENOENT;  // swapped for a link meanwhile
      return -1;
    }
    return 0;
  });
}

char* tmpnam(char* buf) {
  kbreak::poll();
  if (buf == nullptr) { errno = EINVAL; return nullptr; }
  // TMP + at most 5 digits keeps the name within 8 characters.
  for (unsigned tries = 0; tries < 99999; ++tries) {
    g_tmp_counter = g_tmp_counter % 99999 + 1;
    char name[13];
    std::snprintf(name, sizeof name, "TMP%u.$$$", g_tmp_counter);
    Canon c;
    if (canon(name, &c) != 0) return nullptr;
    Walk w;
    int rc = with_media(c.drive, false, [&] { return walk(c, &w); });
    if (rc != 0) return nullptr;
    if (!w.exists) {
      std::memcpy(buf, name, std::strlen(name) + 1);
      return buf;
    }
  }
  errno = EEXIST;
  return nullptr;
}

}  // namespace dos
