// Removable media and the critical-error hook: a drive is checked before every access (a
// simulated diskette's descriptor is parsed once and then known by statuses of handles) and
// host failures on a floppy drive become the device errors DOS raised, answered by the
// installed handler. Also the free-space figures, capped to the fields DOS callers hold.
#include <fcntl.h>
#include <sys/statvfs.h>

#include <array>
#include <cstdlib>

#include "platform/brk.h"
#include "platform/dos/diskette.h"
#include "platform/dos/dos.h"
#include "platform/dos/dosint.h"
#include "platform/hostio.h"

namespace dos {
namespace detail {
namespace {

CriticalHandler g_handler = nullptr;
bool g_in_handler = false;

int errno_for(int code) {
  switch (code) {
    case kErrWriteProtect: return EROFS;
    case kErrNotReady: return ENOMEDIUM;
    case kErrUnknownMedia: return EMEDIUMTYPE;
    default: return EIO;
  }
}

// A floppy drive without a simulated diskette is a real medium's mount point: it holds a
// medium only while something is mounted there, that is while its folder lies on another
// device than the folder above it. Otherwise files would land on the disk underneath.
bool mounted(const std::string& folder) {
  struct ::stat st{}, up{};
  if (hostio::stat(folder.c_str(), &st) != 0 || hostio::stat((folder + "/..").c_str(), &up) != 0)
    return false;
  return up.st_dev != st.st_dev || up.st_ino == st.st_ino;  // the root is its own parent
}

MountCheck g_mounted = mounted;

// A floppy slot that is a link holds a diskette only when it leads to a folder of the
// shelf (the folder's parent is the shelf itself, however either is spelled): a link to
// any other folder must never receive a migration. A slot that is a real folder, a
// medium's mount point, is left to the mount check.
bool slot_in_shelf(const std::string& slot) {
  struct ::stat st{}, parent{}, shelf{};
  if (hostio::lstat(slot.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
  const std::string folder = shelf_folder();
  return !folder.empty() && hostio::stat((slot + "/..").c_str(), &parent) == 0 &&
         hostio::stat(folder.c_str(), &shelf) == 0 && parent.st_dev == shelf.st_dev &&
         parent.st_ino == shelf.st_ino;
}

}  // namespace

void set_mount_check(MountCheck check) { g_mounted = check != nullptr ? check : mounted; }

int raise_critical(int drive, bool write, int code) {
  int answer = kIgnore;
  // A critical error met inside the handler itself fails the call, as DOS does.
  if (g_handler != nullptr && !g_in_handler) {
    int deverr = (drive & 0xFF) | (write ? 0x0100 : 0) | 0x3800;
    g_in_handler = true;
    answer = g_handler(deverr, code & 0xFF);
    g_in_handler = false;
    if (answer == kAbort) std::exit(kCriticalAbortStatus);
  }
  if (answer == kRetry) return kRetry;
  errno = errno_for(code);
  return kIgnore;
}

FolderSeen g_folder_seen;
unsigned long g_call = 0;
FolderSeen g_diskette_seen;

namespace {

// The descriptor of the simulated diskette last found in each drive, parsed, with the
// states of the slot, the descriptor and the drive's folder when it was read. While the
// slot and the descriptor are both found the same and unchanged, the medium is the same
// diskette of the shelf with the same tab: another diskette in the slot, a slot linked
// elsewhere, a descriptor rewritten (floppy protect replaces it) or edited all show there.
//
// A slot that is a link (a diskette of the shelf) is then known by handles taken at the
// full check, so the check of a call looks up no name at all, four statuses of handles:
// the slot itself and the folder holding it, the diskette's folder reached through the
// slot and the descriptor in it. A link is replaced, never changed, so the slot's handle
// left without a link to it is a slot emptied or linked elsewhere; the descriptor's shows
// it edited in place (its state) and replaced or removed (no link left to it); the two
// folders' own states show either of them renamed or moved, and any change of their
// entries, after which the slot and the descriptor are looked up by path once more. A
// slot that is a folder (a medium's mount point) keeps no handle, which would keep the
// medium from being unmounted: it is checked by path.
struct MediumSeen {
  bool valid = false;
  struct ::stat slot{};  // the drive's slot itself (a link is replaced, never changed)
  struct ::stat desc{};
  struct ::stat folder{};
  Diskette disk;
  // The handles (O_PATH) while the slot is a link, -1 otherwise, and the folders' states.
  int parent_fd = -1;  // the folder holding the slot
  int slot_fd = -1;    // the slot, the link itself
  int disk_fd = -1;    // the diskette's folder, through the slot
  int desc_fd = -1;    // its descriptor
  struct ::stat parent{};
};
std::array<MediumSeen, 26> g_medium;

void drop_handles(MediumSeen& m) {
  for (int* fd : {&m.parent_fd, &m.slot_fd, &m.disk_fd, &m.desc_fd}) {
    if (*fd >= 0) hostio::close(*fd);
    *fd = -1;
  }
}

void forget_medium(MediumSeen& m) {
  m.valid = false;
  drop_handles(m);
}

bool same_file_state(const struct ::stat& a, const struct ::stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// A folder the same one, not renamed or moved, its entries unchanged: a rename changes the
// folder's own change time, an entry made or removed its modification time as well.
bool same_folder_state(const struct ::stat& a, const struct ::stat& b) {
  return same_file_state(a, b) && a.st_nlink == b.st_nlink;
}

// A file held by a handle still the one seen (b), and still linked where it was.
bool same_linked_state(const struct ::stat& a, const struct ::stat& b) {
  return a.st_nlink > 0 && a.st_nlink == b.st_nlink && same_file_state(a, b);
}

// The slot's and the descriptor's states, read before the descriptor's text: a change
// after that moves them on, so the parse kept with them is never older than the states it
// is known by. Another diskette put in the slot, or the slot linked anywhere else, is a
// new link. False without a descriptor.
bool descriptor_state(int drive, struct ::stat* slot, struct ::stat* st) {
  std::string desc = g_drives[drive].host + "/" + kDescriptorName;
  return hostio::lstat(g_drives[drive].host.c_str(), slot) == 0 && hostio::lstat(desc.c_str(), st) == 0 &&
         S_ISREG(st->st_mode);
}

// After a full check found the diskette m describes through a slot that is a link: takes
// the handles its next checks use, each found to be what the check read by path (the
// slot, the diskette's folder, the descriptor), or none when anything differs.
void take_handles(int drive, MediumSeen& m) {
  const std::string& host = g_drives[drive].host;
  size_t slash = host.find_last_of('/');
  if (!S_ISLNK(m.slot.st_mode) || slash == std::string::npos || slash + 1 >= host.size()) return;
  std::string parent = slash == 0 ? "/" : host.substr(0, slash);
  std::string name = host.substr(slash + 1);
  struct ::stat slot{}, folder{}, desc{};
  m.parent_fd = hostio::open(parent.c_str(), O_PATH | O_DIRECTORY);
  if (m.parent_fd >= 0) m.slot_fd = hostio::openat(m.parent_fd, name.c_str(), O_PATH | O_NOFOLLOW);
  m.disk_fd = hostio::open(host.c_str(), O_PATH | O_DIRECTORY);
  if (m.disk_fd >= 0) m.desc_fd = hostio::openat(m.disk_fd, kDescriptorName, O_PATH | O_NOFOLLOW);
  bool same = m.slot_fd >= 0 && m.desc_fd >= 0 && hostio::fstat(m.parent_fd, &m.parent) == 0 &&
              hostio::fstat(m.slot_fd, &slot) == 0 && same_file_state(slot, m.slot) &&
              hostio::fstat(m.disk_fd, &folder) == 0 &&
              folder.st_dev == m.folder.st_dev && folder.st_ino == m.folder.st_ino &&
              hostio::fstat(m.desc_fd, &desc) == 0 && S_ISREG(desc.st_mode) && same_file_state(desc, m.desc);
  if (!same) {
    drop_handles(m);
    return;
  }
  m.slot = slot;
  m.folder = folder;
  m.desc = desc;
}

// The diskette in the drive as the last full check found it, when the statuses of the
// slot and the descriptor show nothing has changed since; null otherwise (then a full
// check runs).
const MediumSeen* medium_unchanged(int drive) {
  MediumSeen& m = g_medium[static_cast<size_t>(drive)];
  if (!m.valid) return nullptr;
  struct ::stat slot{}, now{};
  bool same;
  if (m.disk_fd >= 0) {
    struct ::stat parent{}, folder{};
    same = hostio::fstat(m.slot_fd, &slot) == 0 && same_linked_state(slot, m.slot) &&
           hostio::fstat(m.desc_fd, &now) == 0 && same_linked_state(now, m.desc) &&
           hostio::fstat(m.parent_fd, &parent) == 0 && hostio::fstat(m.disk_fd, &folder) == 0;
    if (same && (!same_folder_state(parent, m.parent) || !same_folder_state(folder, m.folder))) {
      // A held folder has changed, its entries or its place: the slot and the descriptor
      // are looked up by path, as a check without handles does. Found as they were, the
      // folders are known by their new states.
      struct ::stat by_path{}, desc{};
      same = descriptor_state(drive, &by_path, &desc) && same_file_state(by_path, m.slot) &&
             same_file_state(desc, m.desc);
      if (same) {
        m.parent = parent;
        m.folder = folder;
      }
    }
  } else {
    same = descriptor_state(drive, &slot, &now) && same_file_state(slot, m.slot) && same_file_state(now, m.desc);
  }
  if (!same) {
    forget_medium(m);
    return nullptr;
  }
  return &m;
}

}  // namespace

int media_ready(int drive, bool write, Diskette* sim, bool* simulated, struct ::stat* folder) {
  if (simulated != nullptr) *simulated = false;
  if (drive < 0 || drive >= 26 || !g_drives[drive].defined) { errno = ENODEV; return -1; }
  const DriveEntry& d = g_drives[drive];
  for (;;) {
    if (d.floppy) {
      if (const MediumSeen* m = medium_unchanged(drive)) {
        if (!(write && m->disk.write_protected)) {
          if (sim != nullptr) *sim = m->disk;
          if (simulated != nullptr) *simulated = true;
          if (folder != nullptr) *folder = m->folder;
          return 0;
        }
      }
    }
    struct ::stat st{};
    bool present = hostio::stat(d.host.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
                   (!d.floppy || slot_in_shelf(d.host));
    if (folder != nullptr) *folder = st;
    if (!d.floppy) {
      if (present) return 0;
      errno = ENODEV;  // a fixed drive whose folder has gone
      return -1;
    }
    int code = -1;
    Diskette disk;
    MediumSeen& seen = g_medium[static_cast<size_t>(drive)];
    forget_medium(seen);
    if (!present) {
      code = kErrNotReady;
    } else {
      struct ::stat slot{}, desc{};
      bool known = descriptor_state(drive, &slot, &desc);
      int r = read_diskette(d.host, &disk, nullptr);
      if (r < 0) code = errno == EMEDIUMTYPE ? kErrUnknownMedia : kErrReadFault;
      else if (r == 0 && !g_mounted(d.host)) code = kErrNotReady;
      else if (r == 1 && write && disk.write_protected) code = kErrWriteProtect;
      else {
        if (r == 1 && known) {
          seen.valid = true;
          seen.slot = slot;
          seen.desc = desc;
          seen.folder = st;
          seen.disk = disk;
          take_handles(drive, seen);
          if (folder != nullptr) *folder = seen.folder;
        }
        if (r == 1 && sim != nullptr) *sim = disk;
        if (simulated != nullptr) *simulated = r == 1;
        return 0;
      }
    }
    if (raise_critical(drive, write, code) != kRetry) return -1;
  }
}

void media_forget(int drive) {
  if (drive >= 0 && drive < 26) forget_medium(g_medium[static_cast<size_t>(drive)]);
}

int media_fault(int drive, bool write) {
  int e = errno;
  media_forget(drive);  // whatever failed, the next call looks at the medium afresh
  if (!g_drives[drive].floppy || (e != EIO && e != EROFS && e != ENOMEDIUM)) {
    errno = e;
    return 0;
  }
  int code = e == EROFS ? kErrWriteProtect
           : e == ENOMEDIUM ? kErrNotReady
           : write ? kErrWriteFault : kErrReadFault;
  return raise_critical(drive, write, code) == kRetry ? 1 : 0;
}

namespace {

// The used clusters of the diskette last seen in each drive, known by its folder's device
// and inode and counted in its cluster size.
struct UsedCount {
  bool valid = false;
  dev_t dev = 0;
  ino_t ino = 0;
  uint32_t cluster = 0;
  long used = 0;
};
std::array<UsedCount, 26> g_used;

long clusters_of(unsigned long long bytes, uint32_t cluster) {
  return static_cast<long>((bytes + cluster - 1) / cluster);
}

void adjust_used(int drive, dev_t dev, ino_t ino, long delta) {
  if (drive < 0 || drive >= 26) return;
  UsedCount& u = g_used[drive];
  if (!u.valid || u.dev != dev || u.ino != ino) return;
  u.used += delta;
  if (u.used < 0) u.valid = false;  // cannot be: count again
}

}  // namespace

long diskette_free(int drive, const Diskette& d) {
  struct ::stat st{};
  if (hostio::stat(g_drives[drive].host.c_str(), &st) != 0) return -1;
  return diskette_free(drive, d, st.st_dev, st.st_ino);
}

long diskette_free(int drive, const Diskette& d, dev_t dev, ino_t ino) {
  UsedCount& u = g_used[drive];
  if (!u.valid || u.dev != dev || u.ino != ino || u.cluster != d.cluster) {
    long used = used_clusters(g_drives[drive].host, d.cluster);
    if (used < 0) return -1;
    u = UsedCount{true, dev, ino, d.cluster, used};
  }
  return u.used >= static_cast<long>(d.clusters) ? 0 : static_cast<long>(d.clusters) - u.used;
}

void diskette_resized(int drive, dev_t dev, ino_t ino, unsigned long long old_size,
                      unsigned long long new_size) {
  if (drive < 0 || drive >= 26 || !g_used[drive].valid) return;
  uint32_t cs = g_used[drive].cluster;
  adjust_used(drive, dev, ino, clusters_of(new_size, cs) - clusters_of(old_size, cs));
}

void diskette_folders(int drive, dev_t dev, ino_t ino, long delta) { adjust_used(drive, dev, ino, delta); }

void diskette_forget() {
  for (auto& u : g_used) u.valid = false;
  for (auto& m : g_medium) forget_medium(m);
}

}  // namespace detail

using namespace detail;

CriticalHandler set_critical_handler(CriticalHandler h) {
  CriticalHandler old = g_handler;
  g_handler = h;
  return old;
}

namespace {

// The drive's cluster size and its free and total clusters, uncapped; d is the drive
// (0 = A:). 0, or -1 with errno.
int clusters_of_drive(int drive, int* d, unsigned long long* unit, unsigned long long* avail,
                      unsigned long long* total) {
  kbreak::poll();
  ensure_init();
  *d = drive == 0 ? g_current : drive - 1;
  if (*d < 0 || *d >= 26 || !g_drives[*d].defined) { errno = ENODEV; return -1; }
  Diskette disk;
  bool simulated = false;
  for (;;) {
    if (media_ready(*d, false, &disk, &simulated) != 0) return -1;
    if (simulated) {
      long free = diskette_free(*d, disk);
      if (free < 0) {
        if (media_fault(*d, false) == 1) continue;
        return -1;
      }
      *unit = disk.cluster;
      *avail = static_cast<unsigned long long>(free);
      *total = disk.clusters;
    } else {
      struct ::statvfs vs{};
      if (hostio::statvfs(g_drives[*d].host.c_str(), &vs) != 0) {
        if (media_fault(*d, false) == 1) continue;
        return -1;
      }
      unsigned long long block = vs.f_frsize != 0 ? vs.f_frsize : vs.f_bsize;
      if (block == 0) block = 512;
      // Clusters are counted in a size DOS can hold: a multiple of 512 up to 32768.
      *unit = block < 512 ? 512 : block > 32768 ? 32768 : block / 512 * 512;
      auto clusters = [&](unsigned long long blocks) {
        // blocks x block / unit without overflowing 64 bits.
        unsigned long long limit = ~0ull / block;
        unsigned long long bytes = blocks > limit ? ~0ull : blocks * block;
        return bytes / *unit;
      };
      *avail = clusters(vs.f_bavail);
      *total = clusters(vs.f_blocks);
    }
    return 0;
  }
}

}  // namespace

int getdfree(int drive, dfree* df) {
  if (df == nullptr) { errno = ENODEV; return -1; }
  int d;
  unsigned long long unit, avail, total;  // cluster size and clusters
  if (clusters_of_drive(drive, &d, &unit, &avail, &total) != 0) return -1;
  // clusters x cluster size must fit the 32-bit byte counts of the callers. A removable
  // medium's free bytes become the length of the file that fills it, and that length and
  // every offset in it are kept as signed 32-bit values: there the figures stop at 2 GB,
  // as much as a DOS drive ever held.
  unsigned long long limit = g_drives[d].floppy ? 0x7FFFFFFFull : 0xFFFFFFFFull;
  unsigned long long cap = limit / unit;
  if (avail > cap) avail = cap;
  if (total > cap) total = cap;
  df->df_avail = static_cast<uint32_t>(avail);
  df->df_total = static_cast<uint32_t>(total);
  df->df_bsec = 512;
  df->df_sclus = static_cast<uint16_t>(unit / 512);
  return 0;
}

int diskspace(int drive, DiskSpace* out) {
  if (out == nullptr) { errno = ENODEV; return -1; }
  int d;
  unsigned long long unit, avail, total;
  if (clusters_of_drive(drive, &d, &unit, &avail, &total) != 0) return -1;
  // Both products stay within the 64-bit byte count the clusters were made from.
  out->total = total * unit;
  out->avail = avail * unit;
  out->cluster = static_cast<uint32_t>(unit);
  return 0;
}

}  // namespace dos
