// The shelf and the slots (shelf.h). Every step goes through the host I/O table.
#include "platform/dos/shelf.h"

#include <fcntl.h>
#include <sys/file.h>

#include <algorithm>
#include <cerrno>

#include "platform/dos/dos.h"
#include "platform/hostio.h"

namespace dos {

// Keeps diskette folders and puts them in drives by making and removing symbolic links. Inserting
// and ejecting both ask slot_of what the slot holds before they change it, and slot_of relies on
// shelf_folder to tell a shelf diskette from other links. Neither takes the lock itself: a caller
// holds lock_shelf's descriptor across the call, so that check and change stay together against
// other lock holders.
int make_folders(const std::string& path) {
  size_t i = 0;
  while (i < path.size()) {
    // Searching from i + 1 steps past the slash found last: "/a/b" makes "/a", then "/a/b".
    size_t slash = path.find('/', i + 1);
    std::string part = path.substr(0, slash);
    i = slash == std::string::npos ? path.size() : slash;
    if (part.empty()) continue;
    if (hostio::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return -1;
  }
  return 0;
}

std::string shelf_path(const std::string& home) { return home + "diskettes/"; }

bool valid_diskette_name(const std::string& n) {
  if (n.empty() || n.size() > 32 || n[0] == '-') return false;
  // Neither '.' nor '/' is allowed, so "..", hidden files and nested paths cannot pass.
  return std::all_of(n.begin(), n.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

bool shelf_folder(const std::string& shelf, const std::string& name, struct ::stat* st) {
  return valid_diskette_name(name) && hostio::lstat((shelf + name).c_str(), st) == 0 && S_ISDIR(st->st_mode);
}

std::vector<std::string> shelf_diskettes(const std::string& shelf) {
  std::vector<std::string> names;
  if (DIR* dir = hostio::opendir(shelf.c_str())) {
    while (struct dirent* de = hostio::readdir(dir))
      if (valid_diskette_name(de->d_name)) names.push_back(de->d_name);
    hostio::closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

Slot slot_of(const std::string& shelf, int drive) {
  Slot s;
  std::string slot = drive_folder(drive);
  struct ::stat lst{};
  if (hostio::lstat(slot.c_str(), &lst) != 0) return s;
  s.kind = Slot::kOther;
  s.st = lst;  // what a slot that is no link leads to; a link is followed below
  if (!S_ISLNK(lst.st_mode)) return s;
  char buf[4096];
  // readlink writes no terminating zero; n alone gives the text's length.
  ssize_t n = hostio::readlink(slot.c_str(), buf, sizeof buf - 1);
  s.target = n > 0 ? std::string(buf, static_cast<size_t>(n)) : "";
  if (hostio::stat(slot.c_str(), &s.st) != 0) {
    s.kind = Slot::kBrokenLink;
    return s;
  }
  s.kind = Slot::kOtherLink;
  // Trailing slashes would leave an empty last part: "x/DISK1/" must yield "DISK1".
  std::string t = s.target;
  while (t.size() > 1 && t.back() == '/') t.pop_back();
  std::string name = t.substr(t.find_last_of('/') + 1);
  struct ::stat on_shelf{};
  // The name is only a candidate; a same-named folder elsewhere differs in device or inode and
  // stays kOtherLink.
  if (shelf_folder(shelf, name, &on_shelf) && same_file(on_shelf, s.st)) {
    s.kind = Slot::kDiskette;
    s.name = name;
  }
  return s;
}

int lock_shelf(const std::string& home) {
  std::string file = home + ".floppy.lock";
  int fd = hostio::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  if (hostio::flock(fd, LOCK_EX) != 0) {
    // close may overwrite errno, so flock's reason is kept for the caller.
    int e = errno;
    hostio::close(fd);
    errno = e;
    return -1;
  }
  return fd;
}

int insert_diskette(const std::string& shelf, const std::string& name, int drive) {
  struct ::stat st{};
  if (!shelf_folder(shelf, name, &st)) {
    errno = ENOENT;
    return -1;
  }
  if (slot_of(shelf, drive).kind != Slot::kEmpty) {
    errno = EEXIST;
    return -1;
  }
  std::string slot = drive_folder(drive);
  std::string parent = slot.substr(0, slot.find_last_of('/'));
  if (!parent.empty() && make_folders(parent) != 0) return -1;
  // symlink never replaces an existing name, so a slot filled since the check fails with EEXIST.
  return hostio::symlink((shelf + name).c_str(), slot.c_str());
}

int eject_diskette(const std::string& shelf, int drive) {
  Slot s = slot_of(shelf, drive);
  // Broken and foreign links stop here with EINVAL.
  if (s.kind != Slot::kDiskette) {
    errno = s.kind == Slot::kEmpty ? ENOENT : EINVAL;
    return -1;
  }
  return hostio::unlink(drive_folder(drive).c_str());
}

}  // namespace dos
