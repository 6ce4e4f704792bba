// The shelf of simulated diskettes (<home>diskettes/NAME/) and the floppy slots they are
// put in: a slot holding a diskette is a symbolic link to its folder on the shelf, known by
// the folder itself (device and inode), not by the spelling of the link. Shared by the
// floppy tool and the program, which puts diskettes in a drive itself for a check; neither
// ever removes anything but a link to a diskette on the shelf, nor replaces an occupied slot.
#pragma once

#include <sys/stat.h>

#include <string>
#include <vector>

namespace dos {

// The shelf of a home (ending with '/'): "<home>diskettes/".
std::string shelf_path(const std::string& home);
// Diskette names become folder names: letters, digits, '-' and '_', at most 32, no leading
// '-' (it would read as an option).
bool valid_diskette_name(const std::string& name);
// A diskette folder on the shelf: a real folder (no link) of a valid name; its status in st.
bool shelf_folder(const std::string& shelf, const std::string& name, struct ::stat* st);
// The names of the shelf's diskette folders, sorted.
std::vector<std::string> shelf_diskettes(const std::string& shelf);

// What a drive's slot holds.
struct Slot {
  enum Kind { kEmpty, kDiskette, kOtherLink, kBrokenLink, kOther } kind = kEmpty;
  std::string name;    // kDiskette: the diskette on the shelf
  std::string target;  // a link's text
  struct ::stat st{};  // what the slot leads to (links followed)
};
Slot slot_of(const std::string& shelf, int drive);
inline bool same_file(const struct ::stat& a, const struct ::stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Makes the folder and every folder above it that is missing: 0, or -1 with errno.
int make_folders(const std::string& path);

// Takes the shelf's lock (<home>.floppy.lock), waiting for another holder: a descriptor to
// keep open while slots change (closing it lets the lock go), or -1 with errno.
int lock_shelf(const std::string& home);
// Puts the shelf's diskette into the empty slot of drive: 0, or -1 with errno (EEXIST when
// the slot is occupied).
int insert_diskette(const std::string& shelf, const std::string& name, int drive);
// Takes out of the slot of drive the link to a diskette on the shelf: 0, or -1 with errno
// (EINVAL when the slot holds anything else, ENOENT when it is empty).
int eject_diskette(const std::string& shelf, int drive);

}  // namespace dos
