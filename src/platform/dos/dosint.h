// What the DOS service files share and nobody else sees: the drive table, canonical paths,
// the host side of 8.3 names, and the media check every service runs before touching a
// drive. A drive's current directory is always a canonical path ("\" or "\DIR\SUB").
#pragma once

#include <sys/stat.h>

#include <array>
#include <cerrno>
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

// Every visible entry of a host folder (symbolic links, dot-files, long names and special
// files left out; of names differing only in case the smallest host name), sorted by DOS
// name. 0, or -1 with errno.
int list_dir(const std::string& host_dir, std::vector<Entry>* out);
// The visible entry of that DOS name in a host folder: 1 found, 0 not there, -1 error.
int find_entry(const std::string& host_dir, std::string_view name, Entry* out);

// Where a canonical path lies on the host. The folders on the way must exist (ENOENT
// otherwise); when the last component does not exist, host is the name a create uses.
struct Resolved {
  std::string host;
  bool exists = false;
  Entry entry;  // valid when exists
};
int resolve(const Canon& c, Resolved* out);

// Packed DOS date and time of a host time (years clamped to 1980-2107), and back.
void pack_time(long long t, unsigned* date, unsigned* time);
int unpack_time(unsigned date, unsigned time, long long* t);

// ---- Media ----

// Runs before every access to a drive: a defined drive with its folder there, the medium
// readable, not write-protected when write is set. Raises the critical error DOS would and
// repeats on retry. 0 ready (with *sim set when the medium is a simulated diskette), or -1
// with errno after an ignored error.
int media_ready(int drive, bool write, Diskette* sim = nullptr, bool* simulated = nullptr);
// After a failed host call on the drive: on a floppy drive an I/O error becomes a read or
// write fault, a read-only medium write protect. Returns 1 when the caller should retry;
// 0 when the call fails (errno kept, or set for an ignored critical error).
int media_fault(int drive, bool write);
// Asks the critical-error handler about a device error on the drive; returns kRetry, or
// kIgnore with errno set for the code (kAbort ends the process).
int raise_critical(int drive, bool write, int code);
// Free clusters of a simulated diskette mounted as drive (its folder given).
long diskette_free(const std::string& folder, const Diskette& d);

// Runs op() (returning < 0 with errno on failure) with the media check before it and the
// critical-error treatment of host failures after it.
template <class Op>
auto with_media(int drive, bool write, Op op) -> decltype(op()) {
  for (;;) {
    if (media_ready(drive, write) != 0) return -1;
    auto r = op();
    if (r >= 0) return r;
    if (media_fault(drive, write) != 1) return -1;
  }
}

// Whether the canonical directory is some drive's current directory or holds one.
bool holds_current_dir(const Canon& dir);

}  // namespace dos::detail
