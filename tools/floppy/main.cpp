// floppy: the shelf of simulated diskettes (<home>/diskettes/NAME/) and the drive slots
// they go into. A slot holding a diskette is a symbolic link to its folder; the tool never
// removes anything but a link to a diskette on the shelf, never replaces an occupied slot,
// and never writes through a link. Commands that change a slot or a descriptor hold a lock
// on the shelf, so two runs at once take turns.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dos/diskette.h"
#include "platform/dos/dos.h"
#include "platform/dos/shelf.h"
#include "platform/hostio.h"

namespace {

constexpr const char* kUsage =
    "usage: floppy COMMAND ...\n"
    "Keeps the shelf of simulated diskettes and puts them in the floppy drives.\n"
    "\n"
    "  floppy new NAME [--size 1.44M|1.2M|720K|360K]   make a blank diskette (default 1.44M)\n"
    "  floppy new NAME --size 100M|1.9G|...            a large medium, 3M up to 2G less a byte\n"
    "  floppy insert NAME [A:|B:]                      put it in a drive (default A:)\n"
    "  floppy eject [A:|B:]                            take the diskette out (default A:)\n"
    "  floppy list                                     the shelf and the drives\n"
    "  floppy protect NAME on|off                      move the write-protect tab\n"
    "\n"
    "The shelf is <home>/diskettes/; the drives are those marked floppy in\n"
    "<home>/kestrane.drv (A: and B: by default). The home is $KESTRANE_HOME, else the\n"
    "build folder this program runs from, else $XDG_DATA_HOME/kestrane (by default\n"
    "~/.local/share/kestrane), made when it is missing.\n"
    "Exit status: 0 done, 1 it failed, 2 bad arguments. See floppy(1).\n";

// Set once in main before a command runs, then read by the helpers below. Paths are built by plain
// appending, as in g_home + "kestrane.drv" and g_shelf + name, so both strings have to end in a
// slash.
std::string g_home;
std::string g_shelf;

// Text from outside (a descriptor, a link) goes to the terminal without its control bytes.
std::string printable(std::string s) {
  // Bytes from 0x80 up pass unchanged, so UTF-8 text survives. Without the cast to unsigned, a
  // platform with signed char would see those bytes as negative, hence below 0x20, and turn them
  // into '?'.
  for (char& c : s)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return s;
}

// Returns the exit status for a failed command, so a caller can print and leave in one step with
// "return fail(...)". Bad arguments go through usage_error instead, which returns 2.
int fail(const std::string& message) {
  std::fprintf(stderr, "floppy: %s\n", printable(message).c_str());
  return 1;
}
int usage_error(const std::string& message) {
  std::fprintf(stderr, "floppy: %s\nTry 'floppy --help'.\n", message.c_str());
  return 2;
}

bool valid_name(const std::string& n) { return dos::valid_diskette_name(n); }

// The name is appended as it stands, so it has to pass valid_name first; cmd_new, cmd_insert,
// cmd_protect and cmd_list test it before they come here.
std::string folder_of(const std::string& name) { return g_shelf + name; }

// "A:", "a", "B:" -> drive number; -1 when it is no drive letter.
int parse_drive(const std::string& s) {
  // Accepts one letter, or a letter and a colon: "b:" gives 1, while "AB" and "A:x" give -1.
  // Whether the drive is a floppy drive is left to drive_arg.
  if (s.empty() || s.size() > 2 || (s.size() == 2 && s[1] != ':')) return -1;
  // Clearing bit 0x20 folds lower case to upper: 'b' (0x62) becomes 'B' (0x42), and 'B' - 'A' is
  // 1.
  char c = static_cast<char>(s[0] & ~0x20);
  return c >= 'A' && c <= 'Z' ? c - 'A' : -1;
}

using dos::Slot;
using dos::same_file;

bool shelf_folder(const std::string& name, struct stat* st) { return dos::shelf_folder(g_shelf, name, st); }
Slot slot_of(int drive) { return dos::slot_of(g_shelf, drive); }

// Holds the shelf's lock until the process ends. 0, or 1 with a message printed.
int lock_shelf() {
  if (dos::lock_shelf(g_home) < 0) return fail("cannot lock " + g_home + ".floppy.lock: " + std::strerror(errno));
  return 0;  // the descriptor stays open: the lock goes with the process
}

// Drive numbers come out in ascending order, which is also the order in which cmd_list prints the
// slots.
std::vector<int> floppy_drives() {
  std::vector<int> out;
  for (int d = 0; d < 26; ++d)
    if (dos::drive_is_floppy(d)) out.push_back(d);
  return out;
}

std::string letter(int drive) { return std::string(1, static_cast<char>('A' + drive)) + ":"; }

// Reads a diskette's descriptor into d. Returns 0, or -1 after printing the reason itself, so
// callers return 1 without a message of their own.
int load(const std::string& name, dos::Diskette* d) {
  struct stat st{};
  // lstat looks at the entry itself, where stat would follow a link and see the folder behind it.
  // Refusing a link here keeps cmd_protect from rewriting a descriptor outside the shelf. A
  // missing entry passes this test and is reported further down.
  if (hostio::lstat(folder_of(name).c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
    fail(folder_of(name) + (S_ISLNK(st.st_mode) ? " is a link" : " is no folder") +
         ", not a diskette: refused");
    return -1;
  }
  std::string why;
  int r = dos::read_diskette(folder_of(name), d, &why);
  if (r == 1) return 0;
  // Zero covers two cases, which stat tells apart: the folder does not exist, or it exists but has
  // no descriptor. For other failures read_diskette has put the reason in why.
  if (r == 0) {
    struct stat st{};
    if (hostio::stat(folder_of(name).c_str(), &st) != 0) fail("no diskette named " + name + " on the shelf " + g_shelf);
    else fail(folder_of(name) + " is not a diskette (it has no " + dos::kDescriptorName + ")");
  } else {
    fail(why);
  }
  return -1;
}

// A large simulated medium: "100M", "1.9G", "4096K" (K, M, G: 1024, 1024^2, 1024^3 bytes),
// from 3M, above every diskette format, up to 2 GiB - 1 (a migration disk's length is a
// signed 32-bit value). Clusters are 512 bytes up to 32 MiB and 4096 above; where the
// descriptor's 65535 clusters do not reach that far, the smallest larger power of two.
bool large_medium(const std::string& s, dos::Diskette* d) {
  size_t i = 0;
  unsigned long long whole = 0, frac = 0, scale = 1;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9' && whole < (1ull << 40)) whole = whole * 10 + static_cast<unsigned>(s[i++] - '0');
  if (i == 0) return false;
  // The fraction is kept as an integer and a power of ten: ".25" gives frac 25 and scale 100. The
  // loop stops at nine digits, and a tenth digit then fails the check for a single unit letter
  // below.
  if (i < s.size() && s[i] == '.') {
    ++i;
    size_t start = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9' && scale < 1000000000ull) {
      frac = frac * 10 + static_cast<unsigned>(s[i++] - '0');
      scale *= 10;
    }
    // A point needs at least one digit after it, so "1.G" is refused.
    if (i == start) return false;
  }
  // Exactly one character, the unit letter, must be left. This refuses both "100" and "100MB".
  if (i + 1 != s.size()) return false;
  unsigned long long unit = 0;
  switch (s[i] & ~0x20) {
    case 'K': unit = 1ull << 10; break;
    case 'M': unit = 1ull << 20; break;
    case 'G': unit = 1ull << 30; break;
    default: return false;
  }
  // For "1.9G": 1 * 1073741824 + 9 * 1073741824 / 10 = 2040109465 bytes, rounded down. Multiplying
  // before dividing keeps the fraction from being truncated to zero.
  unsigned long long bytes = whole * unit + frac * unit / scale;
  if (bytes < 3ull << 20 || bytes > 0x7FFFFFFFull) return false;
  // "100M" gives 25600 clusters of 4096. Exactly 32M starts at 512, where 65536 clusters are one
  // too many, so it ends at 32768 clusters of 1024. "1.9G" doubles from 4096 up to 32768 and gets
  // 62259 clusters.
  uint32_t cluster = bytes > 32ull << 20 ? 4096 : 512;
  while (bytes / cluster > 65535 && cluster < 32768) cluster *= 2;
  // An empty format name marks a large medium; cmd_new and cmd_list test it to decide what to
  // print as the size.
  d->format.clear();
  d->clusters = static_cast<uint32_t>(std::min<unsigned long long>(bytes / cluster, 65535));
  d->cluster = cluster;
  return true;
}

// Arguments are parsed and checked in full before the lock is taken or anything is made on disk,
// so a mistyped command leaves no trace on the shelf. If --size is given twice, the later one
// counts.
int cmd_new(const std::vector<std::string>& args) {
  std::string name, size = "1.44M";
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--size") {
      if (i + 1 >= args.size()) return usage_error("--size needs a value");
      size = args[++i];
    } else if (args[i].compare(0, 7, "--size=") == 0) {
      size = args[i].substr(7);
    } else if (args[i].size() > 1 && args[i][0] == '-') {
      return usage_error("unknown option \"" + args[i] + "\"");
    } else if (name.empty()) {
      name = args[i];
    } else {
      return usage_error("unexpected \"" + args[i] + "\"");
    }
  }
  if (name.empty()) return usage_error("new needs a diskette name");
  if (!valid_name(name)) return fail("\"" + name + "\" is no diskette name (letters, digits, - and _, at most 32)");
  dos::Diskette d;
  // The fixed diskette formats are tried first; large_medium sees just the sizes they do not know.
  if (!dos::diskette_format(size, &d) && !large_medium(size, &d))
    return fail("unknown size \"" + size + "\" (1.44M, 1.2M, 720K or 360K, or a large medium from 3M to 2047M)");
  if (lock_shelf() != 0) return 1;
  // The shelf may not exist yet on first use, so its folders are made before the diskette's own.
  if (dos::make_folders(g_shelf) != 0) return fail("cannot make the shelf " + g_shelf + ": " + std::strerror(errno));
  // mkdir doubles as the test for a taken name: it fails with EEXIST when anything of that name
  // exists, so an existing diskette is not overwritten.
  if (hostio::mkdir(folder_of(name).c_str(), 0777) != 0) {
    if (errno == EEXIST) return fail("a diskette named " + name + " is already on the shelf");
    return fail("cannot make " + folder_of(name) + ": " + std::strerror(errno));
  }
  if (dos::write_diskette(folder_of(name), d) != 0) {
    // errno is saved because the rmdir that follows may change it before the message is built.
    // rmdir removes an empty folder and nothing else, so no contents can be lost here.
    int e = errno;
    hostio::rmdir(folder_of(name).c_str());
    return fail("cannot write the descriptor of " + name + ": " + std::strerror(e));
  }
  // A large medium is shown by the size as typed, since it has no format name. The bytes free are
  // whole clusters, so they can be slightly below the size asked for.
  std::printf("New %s %s %s: %lu bytes free.\n", d.format.empty() ? size.c_str() : d.format.c_str(),
              d.format.empty() ? "medium" : "diskette", name.c_str(),
              static_cast<unsigned long>(d.clusters) * d.cluster);
  return 0;
}

// Reads the optional drive argument at position at, which must be the last one; without it the
// drive is 0, A:. Returns 0 or the exit status to pass on: 2 for a malformed argument, 1 for a
// drive that is not a floppy.
int drive_arg(const std::vector<std::string>& args, size_t at, int* drive) {
  *drive = 0;
  if (args.size() > at + 1) return usage_error("unexpected \"" + args[at + 1] + "\"");
  if (args.size() == at + 1) {
    *drive = parse_drive(args[at]);
    if (*drive < 0) return usage_error("\"" + args[at] + "\" is no drive (A: or B:)");
  }
  // The default is tested as well, because the drive table may give A: to something other than a
  // floppy.
  if (!dos::drive_is_floppy(*drive))
    return fail(letter(*drive) + " is not a floppy drive in " + g_home + "kestrane.drv");
  return 0;
}

int cmd_insert(const std::vector<std::string>& args) {
  if (args.empty()) return usage_error("insert needs a diskette name");
  const std::string& name = args[0];
  if (!valid_name(name)) return fail("no diskette named " + name + " on the shelf " + g_shelf);
  int drive;
  if (int r = drive_arg(args, 1, &drive)) return r;
  // The lock comes before the descriptor and the slots are read, so another run cannot change them
  // between these checks and the insertion.
  if (lock_shelf() != 0) return 1;
  dos::Diskette d;
  if (load(name, &d) != 0) return 1;
  struct stat disk{};
  if (!shelf_folder(name, &disk)) return fail("no diskette named " + name + " on the shelf " + g_shelf);
  // One diskette may sit in one drive at a time. Links that point elsewhere than the shelf are
  // compared too, since such a link can still lead to the same folder by another path.
  for (int other : floppy_drives()) {
    Slot s = slot_of(other);
    if ((s.kind == Slot::kDiskette || s.kind == Slot::kOtherLink) && same_file(s.st, disk))
      return fail("diskette " + name + " is already in " + letter(other));
  }
  Slot s = slot_of(drive);
  std::string slot = dos::drive_folder(drive);
  switch (s.kind) {
    case Slot::kEmpty: break;
    case Slot::kDiskette: return fail(letter(drive) + " already holds diskette " + s.name + "; eject it first");
    case Slot::kBrokenLink:
      return fail(letter(drive) + " holds a broken link to " + s.target + "; nothing inserted (remove " + slot + " if it is not wanted)");
    case Slot::kOtherLink: return fail(letter(drive) + " is occupied: " + slot + " is a link to " + s.target);
    case Slot::kOther: return fail(letter(drive) + " is occupied: " + slot + " exists");
  }
  if (dos::insert_diskette(g_shelf, name, drive) != 0) {
    // The slot was empty a moment ago, but a program that does not take the shelf's lock can still
    // have put something there. EEXIST reports that as an occupied slot.
    if (errno == EEXIST) return fail(letter(drive) + " is occupied: " + slot + " exists");
    return fail("cannot insert into " + slot + ": " + std::strerror(errno));
  }
  std::printf("Diskette %s is in %s.\n", name.c_str(), letter(drive).c_str());
  return 0;
}

int cmd_eject(const std::vector<std::string>& args) {
  int drive;
  if (int r = drive_arg(args, 0, &drive)) return r;
  if (lock_shelf() != 0) return 1;
  // The slot is read before the link goes, because its name is still needed for the closing
  // message. Of the five kinds, kDiskette alone gets past the switch; the others end with a
  // message and change nothing.
  Slot s = slot_of(drive);
  switch (s.kind) {
    case Slot::kEmpty: return fail(letter(drive) + " is empty");
    case Slot::kOther: return fail(letter(drive) + " holds a folder, not a simulated diskette: nothing ejected");
    case Slot::kBrokenLink:
      return fail(letter(drive) + " is a broken link to " + s.target + ", not a diskette on the shelf: nothing ejected");
    case Slot::kOtherLink:
      return fail(letter(drive) + " is a link to " + s.target + ", not a diskette on the shelf: nothing ejected");
    case Slot::kDiskette: break;
  }
  if (dos::eject_diskette(g_shelf, drive) != 0)
    return fail("cannot eject: " + std::string(std::strerror(errno)));
  std::printf("Ejected %s from %s.\n", s.name.c_str(), letter(drive).c_str());
  return 0;
}

int cmd_protect(const std::vector<std::string>& args) {
  if (args.size() != 2 || (args[1] != "on" && args[1] != "off"))
    return usage_error("protect needs a diskette name and on or off");
  const std::string& name = args[0];
  if (!valid_name(name)) return fail("no diskette named " + name + " on the shelf " + g_shelf);
  if (lock_shelf() != 0) return 1;
  dos::Diskette d;
  if (load(name, &d) != 0) return 1;
  // The descriptor is read whole, changed in this one field and written back whole, so the format
  // and cluster values stay as they were read.
  d.write_protected = args[1] == "on";
  if (dos::write_diskette(folder_of(name), d) != 0)
    return fail("cannot write the descriptor of " + name + ": " + std::strerror(errno));
  std::printf("Diskette %s is %s.\n", name.c_str(), d.write_protected ? "write-protected" : "writable");
  return 0;
}

// Takes no lock, as it changes nothing. A damaged diskette gets a line of its own and does not
// stop the listing or alter the exit status.
int cmd_list(const std::vector<std::string>& args) {
  if (!args.empty()) return usage_error("unexpected \"" + args[0] + "\"");
  std::vector<std::string> names;
  // A shelf that cannot be opened, such as one not made yet, is listed as having no diskettes.
  // valid_name also drops "." and "..".
  if (DIR* dir = hostio::opendir(g_shelf.c_str())) {
    while (struct dirent* de = hostio::readdir(dir))
      if (valid_name(de->d_name)) names.push_back(de->d_name);
    hostio::closedir(dir);
  }
  // readdir gives entries in no particular order; sorting keeps the listing stable between runs.
  std::sort(names.begin(), names.end());
  std::printf("Shelf %s\n", g_shelf.c_str());
  if (names.empty()) std::printf("  (no diskettes; make one with 'floppy new NAME')\n");
  else std::printf("  %-20s %-6s %10s  %-9s %s\n", "NAME", "SIZE", "FREE", "PROTECTED", "DRIVE");
  std::vector<int> drives = floppy_drives();
  std::vector<Slot> slots;
  // The slots are read once, and both the DRIVE column and the drive lines below use that reading,
  // so the two parts of the listing agree.
  for (int drive : drives) slots.push_back(slot_of(drive));
  for (const auto& n : names) {
    std::string in;
    for (size_t i = 0; i < drives.size(); ++i)
      if (slots[i].kind == Slot::kDiskette && slots[i].name == n) in = letter(drives[i]);
    dos::Diskette d;
    std::string why;
    struct stat st{};
    if (!shelf_folder(n, &st)) why = "a link or file, not a diskette folder";
    else if (dos::read_diskette(folder_of(n), &d, &why) != 1 && why.empty()) why = "no descriptor";
    if (!why.empty()) {
      std::printf("  %-20s damaged: %s\n", n.c_str(), printable(why).c_str());
      continue;
    }
    // A negative count, meaning the use could not be found out, shows as 0 bytes free. So does a
    // folder holding more than the medium's clusters, where the unsigned subtraction would
    // otherwise wrap to a huge number.
    long used = dos::used_clusters(folder_of(n), d.cluster);
    unsigned long free = used < 0 ? 0
                         : static_cast<unsigned long>(used) >= d.clusters
                             ? 0
                             : (d.clusters - static_cast<unsigned long>(used)) * d.cluster;
    // A large medium has no format name: its size in MiB stands for it.
    std::string size = d.format.empty()
                           ? std::to_string(static_cast<unsigned long long>(d.clusters) * d.cluster >> 20) + "M"
                           : d.format;
    std::printf("  %-20s %-6s %10lu  %-9s %s\n", n.c_str(), size.c_str(), free,
                d.write_protected ? "yes" : "no", in.c_str());
  }
  for (size_t i = 0; i < drives.size(); ++i) {
    const Slot& s = slots[i];
    std::string what = s.kind == Slot::kEmpty        ? "empty"
                       : s.kind == Slot::kDiskette   ? s.name
                       : s.kind == Slot::kBrokenLink ? "broken link to " + s.target
                       : s.kind == Slot::kOtherLink  ? "link to " + s.target
                                                     : "folder " + dos::drive_folder(drives[i]);
    std::printf("%s %s\n", letter(drives[i]).c_str(), printable(what).c_str());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return usage_error("no command given");
  // Help is answered before the home is looked for, so it works even where no home can be found.
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  // program_home reports through kind how it found the home. A missing folder is created just for
  // the user's own home; a missing home of another kind is not made here.
  dos::HomeKind kind = dos::HomeKind::kNamed;
  g_home = dos::program_home(&kind);
  if (g_home.empty()) return fail("cannot find the program's home; set KESTRANE_HOME");
  // The user's own home is made on first use, by whichever program comes first.
  struct stat home_st{};
  if (kind == dos::HomeKind::kUser && hostio::stat(g_home.c_str(), &home_st) != 0 &&
      dos::make_user_home(g_home) != 0)
    return fail("cannot make the home " + g_home + ": " + std::strerror(errno));
  g_shelf = dos::shelf_path(g_home);
  // A zero from init is no reason to stop: its message is printed as a warning and the command
  // still runs.
  if (dos::init(g_home) == 0) std::fprintf(stderr, "floppy: warning: %s\n", dos::init_message().c_str());
  std::string cmd = args[0];
  // With the command word removed, position 0 is the first real argument for the cmd_ functions.
  args.erase(args.begin());
  if (cmd == "new") return cmd_new(args);
  if (cmd == "insert") return cmd_insert(args);
  if (cmd == "eject") return cmd_eject(args);
  if (cmd == "list") return cmd_list(args);
  if (cmd == "protect") return cmd_protect(args);
  return usage_error("unknown command \"" + cmd + "\"");
}
