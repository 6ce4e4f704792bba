// What the DOS service files share and nobody else sees: the drive table, canonical paths,
// the host side of 8.3 names, and the media check every service runs before touching a
// drive. A drive's current directory is always a canonical path ("\" or "\DIR\SUB").
#pragma once

#include <dirent.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/diskette.h"

namespace dos::detail {

struct DriveEntry {
  bool defined = false;
  bool floppy = false;
  std::string host;        // absolute host folder, no trailing '/'
  std::string cwd = "\\";  // canonical current directory of the drive
  // On a floppy drive, the medium (its folder's device and inode) cwd was chosen on.
  dev_t cwd_dev = 0;
  ino_t cwd_ino = 0;
};

extern std::array<DriveEntry, 26> g_drives;
extern int g_current;  // current drive, 0 = A:

// Initialises from program_home() when init() has not run.
void ensure_init();
// The shelf of simulated diskettes, <home>diskettes; empty without a home.
std::string shelf_folder();
// A floppy drive's current directory lasts while its diskette stays in the drive: when
// another medium is found there, the drive is back at the root. Every reader of a
// drive's cwd calls this first.
void check_medium(int drive);

// A canonical DOS path: drive and "\DIR\NAME" ("\" for the root), upper case.
struct Canon {
  int drive = 0;
  std::string path;
  std::string full() const { return std::string(1, char('A' + drive)) + ":" + path; }
  bool root() const { return path == "\\"; }
  // Components without the separators.
  std::vector<std::string> parts() const;
  // The canonical parent (the root's parent is the root) and the last component.
  Canon parent() const;
  std::string leaf() const;
};
int canon(std::string_view in, Canon* out, bool wildcards = false);

// ---- Host side of names ----

// One host entry as DOS sees it.
struct Entry {
  std::string host_name;  // name in the host folder
  std::string name;       // its DOS name, upper case
  struct ::stat st{};
  unsigned char attrib = 0;
};
// Attributes of a host entry: directory, archive on files, read-only when not writable.
unsigned char attrib_of(const struct ::stat& st);
// Whether a host name can be seen from DOS (valid 8.3 once upper-cased, no dot-file).
bool visible_name(std::string_view host_name);
std::string upper(std::string_view s);
std::string lower(std::string_view s);

// An owned host descriptor, closed when it goes.
struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  Fd(Fd&& o) noexcept : fd(o.fd) { o.fd = -1; }
  Fd& operator=(Fd&& o) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd();
  int release() {
    int f = fd;
    fd = -1;
    return f;
  }
};

// Which listed entries a caller wants, by DOS name and whether it is a folder: only those
// have their status read.
using NameFilter = std::function<bool(const std::string& name, bool dir)>;
// Every visible entry of the host folder dirfd (symbolic links, dot-files, long names and
// special files left out; of names differing only in case the smallest host name), sorted
// by DOS name, or those of them want takes. The folder's names may come from a listing
// kept while the folder has not changed; each entry's status is read now. open_dir, when
// given, is the folder already opened for reading (dirfd is its descriptor) and is left
// open. 0, or -1 with errno.
int list_dir(int dirfd, std::vector<Entry>* out, const NameFilter& want = {}, DIR* open_dir = nullptr);
// The visible entry of that DOS name in the folder: 1 found, 0 not there, -1 error.
int find_entry(int dirfd, std::string_view name, Entry* out);
// How many names of the folder whose state is st want takes, from the listing kept for
// that very state; -1 when none is kept.
int kept_matches(const struct ::stat& st, const NameFilter& want);
// Closes the folders the last walks hold for the next ones.
void forget_held();
// Drops the listing kept for the folder (device, inode) after DOS changed its entries.
void forget_listing(dev_t dev, ino_t ino);
// After DOS itself changed the folder dirfd, whose state before was `before`: the host
// name `removed` is gone and `added` (a folder when added_dir) is there, either may be
// empty. The listing kept for that state is brought up to date and kept for the state
// after; without one, the folder's next listing is kept even while it is busy.
void listing_changed(int dirfd, const struct ::stat& before, std::string_view removed, std::string_view added,
                     bool added_dir);
// Drops the listings kept through DOS's own changes: a child program is about to change
// folders as it likes.
void forget_unvouched_listings();
// dir + "/" + name, without doubling the slash of the host's root.
std::string host_join(const std::string& dir, const std::string& name);

// A canonical path walked from the drive's root folder handle, every folder on the way
// opened relative to the one before without following a link: a link anywhere in the path
// is not there, whether it was there at the check or appeared after it, so whatever acts
// on `name` relative to `dir` stays inside the drive. The drive's folder itself is trusted
// (a floppy slot is a link to its diskette). The folders on the way must exist (ENOENT
// otherwise); when the last component does not exist, name is what a create uses.
// A folder handle a walk hands out, shared with the folders kept for the next walk: fd
// stays open while the walk lives; release() gives a descriptor the caller owns.
struct DirRef {
  std::shared_ptr<Fd> held;
  int fd = -1;
  int release();
};

struct Walk {
  DirRef dir;             // the folder holding the last component (the root for the root)
  struct ::stat dir_st{}; // its state when the walk looked in it
  std::string dir_host;   // its host path, for host programs and messages
  std::string name;       // host name of the last component; "" for the root
  bool exists = false;
  Entry entry;            // valid when exists
  dev_t dir_dev = 0;      // the folder in dir
  ino_t dir_ino = 0;
  dev_t medium_dev = 0;   // the drive's folder as it was opened
  ino_t medium_ino = 0;
  std::string host() const { return name.empty() ? dir_host : host_join(dir_host, name); }
};
int walk(const Canon& c, Walk* out);
// The host path of what a walk named, for host programs: every folder on the way was no
// link when it was walked; a last component that does not exist must not be held by
// anything DOS cannot see (EACCES). 0, or -1 with errno.
int host_of(const Walk& w, std::string* out);

// Packed DOS date and time of a host time (years clamped to 1980-2107), and back.
void pack_time(long long t, unsigned* date, unsigned* time);
int unpack_time(unsigned date, unsigned time, long long* t);

// ---- Media ----

// Runs before every access to a drive (but the reads and writes of a file open on a fixed
// drive, see with_file): a defined drive with its folder there, the medium
// readable, not write-protected when write is set. Raises the critical error DOS would and
// repeats on retry. 0 ready (with *sim set when the medium is a simulated diskette), or -1
// with errno after an ignored error.
// A simulated diskette's descriptor is read and parsed once; while the slot and the
// descriptor show both unchanged, that parse stands (*folder is then the folder's last
// state seen). A slot that is a link is then checked through handles taken at that read,
// with no path looked up (see media.cpp). A failed call (media_fault) or media_forget
// makes the next check a full one.
int media_ready(int drive, bool write, Diskette* sim = nullptr, bool* simulated = nullptr,
                struct ::stat* folder = nullptr);
void media_forget(int drive);
// The status of a fixed drive's folder that the media check of the call under way read,
// so the walk that follows need not read it again; drive -1 when there is none.
struct FolderSeen {
  int drive = -1;
  struct ::stat st{};
};
extern FolderSeen g_folder_seen;
// The call under way: a number each media check of with_media takes afresh. What a walk
// learned of a held folder's state in this call is good for the rest of it (another walk
// of the same call asks no status again); a change DOS makes to the folder meanwhile is
// written into it (listing_changed), any other drops it (forget_listing).
extern unsigned long g_call;
// The same for a floppy drive: the state of the diskette's folder the media check of the
// call under way found in the drive, so what the call then reaches by path can be held to
// that diskette; drive -1 when there is none.
extern FolderSeen g_diskette_seen;
// Test seam: the check that a floppy drive's folder (without a simulated diskette) has a
// medium mounted on it; nullptr puts the real check (its device differs from its parent's)
// back. Tests of real media give plain folders a medium this way.
using MountCheck = bool (*)(const std::string& folder);
void set_mount_check(MountCheck check);
// After a failed host call on the drive: on a floppy drive an I/O error becomes a read or
// write fault, a read-only medium write protect. Returns 1 when the caller should retry;
// 0 when the call fails (errno kept, or set for an ignored critical error).
int media_fault(int drive, bool write);
// Asks the critical-error handler about a device error on the drive; returns kRetry, or
// kIgnore with errno set for the code (kAbort ends the process).
int raise_critical(int drive, bool write, int code);
// Free clusters of the simulated diskette in the drive. The used clusters are counted once
// per diskette and then kept by the calls below, so a write costs the same however many
// files the diskette holds; another diskette in the drive is counted afresh.
long diskette_free(int drive, const Diskette& d);
// The same for the diskette (dev, ino) the media check just found in the drive.
long diskette_free(int drive, const Diskette& d, dev_t dev, ino_t ino);
// What DOS changed on the diskette (dev, ino) in the drive: a file grown or shrunk from
// old_size to new_size bytes, or folders made (+1) and removed (-1).
void diskette_resized(int drive, dev_t dev, ino_t ino, unsigned long long old_size,
                      unsigned long long new_size);
void diskette_folders(int drive, dev_t dev, ino_t ino, long delta);
// Forgets every count: the diskettes may have been changed from outside (a child program).
void diskette_forget();

// Runs op() (returning < 0 with errno on failure) with the media check before it and the
// critical-error treatment of host failures after it.
template <class Op>
auto with_media(int drive, bool write, Op op) -> decltype(op()) {
  for (;;) {
    struct ::stat folder{};
    if (media_ready(drive, write, nullptr, nullptr, &folder) != 0) return -1;
    ++g_call;
    g_folder_seen = FolderSeen{g_drives[drive].floppy ? -1 : drive, folder};
    g_diskette_seen = FolderSeen{g_drives[drive].floppy ? drive : -1, folder};
    auto r = op();
    g_folder_seen.drive = -1;
    g_diskette_seen.drive = -1;
    if (r >= 0) return r;
    if (media_fault(drive, write) != 1) return -1;
  }
}

// The walk to c's entry, with the media check: 0 when it is there, or -1 with errno
// (ENOENT when it is not).
int walk_to_existing(const Canon& c, Walk* w);

// Whether the canonical directory is some drive's current directory or holds one.
bool holds_current_dir(const Canon& dir);

}  // namespace dos::detail
