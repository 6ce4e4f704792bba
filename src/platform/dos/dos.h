// The MS-DOS machine the program expects, over host folders: drives, 8.3 names, files with
// DOS semantics, directory search, free space, removable media with critical errors, child
// programs. Every service polls Ctrl-Break on entry and reaches the host only through
// hostio; failures return -1 (or null) with errno set, as a DOS C run-time does.
// Sealed drives: a path is walked from the drive's folder one folder handle at a time and
// acted on relative to the last one, so no symbolic link, FIFO, socket or device in a drive
// is ever followed or opened, whenever it appeared; nothing outside a drive's folder is
// touched. Every change of directory entries is synced before the call returns.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "platform/clock.h"

namespace dos {

// ---- Program home and drive table ----

// Where the home came from: named by $KESTRANE_HOME (or --home, which sets it), the build
// folder the program runs from, or the user's own data folder.
enum class HomeKind { kNamed, kBuild, kUser };

// The file the build writes beside its programs: a folder holding it is a build folder,
// which is its programs' home, so a build and its tests never touch the user's home.
inline constexpr const char* kBuildMarker = ".kestrane-build";

// The home, always ending with '/': $KESTRANE_HOME; else the executable's folder when it is
// a build folder; else $XDG_DATA_HOME/kestrane/ (default ~/.local/share/kestrane/). Empty
// only when a relative $KESTRANE_HOME meets an unreadable current folder. The folder need
// not exist yet (see make_user_home).
std::string program_home(HomeKind* kind = nullptr);
// The folder of the running executable, ending with '/' (empty when it cannot be told).
std::string exe_folder();
bool is_build_folder(const std::string& folder);
// Makes the user's home and each missing folder above it with mode 0700 (an existing one is
// left as it is). 0, or -1 with errno.
int make_user_home(const std::string& home);

// Reads <home>kestrane.drv (defaults when it is missing: C: the user's home folder, A: and
// B: the floppy slots <home>A and <home>B), makes C: (or the first drive) current with every
// current directory at the root, or the drive and directory holding the host's current
// folder when that is visible on a drive. Returns 1 when the table read cleanly; 0 when a
// line was malformed (such lines are skipped; init_message() names the file and each line).
int init(const std::string& home);
// The problems of the last init, one a line (empty when the table was clean).
const std::string& init_message();
// Services used before init() initialise from program_home() themselves.

// The drive table itself, for tools and tests. Letters 'A'-'Z'; a relative host folder is
// taken relative to the home given to init(). define_drive replaces an existing entry.
int define_drive(char letter, std::string_view host_folder, bool floppy);
void clear_drives();
// Whether the drive (0 = A:) is in the table / holds removable media.
bool drive_defined(int drive);
bool drive_is_floppy(int drive);
// The host folder a drive is mapped to (empty when the drive is not defined).
std::string drive_folder(int drive);

// ---- Current drive and directories (drive numbers: 0 = A:) ----

int getdisk();
// Makes the drive current when it is defined (otherwise nothing changes, as in DOS);
// returns the number of drive letters in use (the highest defined letter + 1).
int setdisk(int drive);
// "X:\DIR" of the current drive into buf; null with ERANGE when buf is too small.
char* getcwd(char* buf, int buflen);
// A current directory is at most 64 characters from its leading backslash, as in DOS, so
// getcwd needs at most 67 bytes and getcurdir 64.
inline constexpr size_t kMaxCurDir = 64;
// The current directory of a drive (0 = current, 1 = A:) without drive and leading
// backslash ("" for the root) into buf of at least 64 bytes; 0, or -1 with errno.
int getcurdir(int drive, char* buf);
// Changes the current directory of the path's drive (not the current drive). ENOENT when
// it is no directory; ENAMETOOLONG when it is deeper than a current directory can be.
// On a floppy drive the directory lasts while that diskette stays in the drive; with
// another diskette in it the drive is at its root again, as DOS resets it on a disk change.
int chdir(const char* path);

// ---- Names ----

// The one canonicaliser: drive letter or the current drive, the drive's current directory,
// '\' and '/', upper case, '.' and '..' (never above the root), every component a valid 8.3
// name, at most kMaxPath characters. Writes "X:\DIR\NAME.EXT" to *full; 0, or -1 with
// errno: ENODEV unknown drive, ENOENT an invalid name, ENAMETOOLONG too long.
// With wildcards, '*' and '?' are allowed in the last component.
inline constexpr int kMaxPath = 79;
int canonicalize(std::string_view path, std::string* full, bool wildcards = false);
// True when name (no path) is a valid upper- or lower-case 8.3 name.
bool valid_83(std::string_view name, bool wildcards = false);
// DOS wildcard match of an 8.3 name against a pattern ("*.*", "REPORT.?XT", "A*"): both
// are taken in their 11-character directory form; '*' fills the rest of its part with '?';
// '?' matches any character or the padding. Case-insensitive.
bool wild_match(std::string_view pattern, std::string_view name);
// The host path of a DOS path, for what is handed to host programs. The folders on the way
// must exist and were no links when this ran; the last component need not (it then gets the
// name a create would use, which must not be held by a link, FIFO or anything else DOS does
// not see: EACCES). A host program given the path is outside the seal: what it does with
// the path, and anything swapped in after this call, is its own.
int host_path(std::string_view path, std::string* out);

// ---- Files ----

// File attributes.
inline constexpr int FA_NORMAL = 0x00, FA_RDONLY = 0x01, FA_HIDDEN = 0x02, FA_SYSTEM = 0x04,
                     FA_LABEL = 0x08, FA_DIREC = 0x10, FA_ARCH = 0x20;
// Extra open flags next to the host's O_RDONLY, O_WRONLY, O_RDWR, O_CREAT, O_TRUNC, O_EXCL,
// O_APPEND. Files are binary unless kText is given (then LF is written as CR LF, and CR LF
// reads as LF up to a Ctrl-Z).
inline constexpr int kText = 0x40000000;
inline constexpr int kBinary = 0;

// A handle (5 and up, as DOS hands them out), or -1 with errno: ENOENT, EACCES (read-only
// file opened for writing, a directory, a name in use by a directory or held by something
// DOS does not see), EEXIST (O_EXCL), EMFILE (too many open files). Only regular files are
// opened: a link, FIFO or device under the name is not there. A new file is created
// exclusively.
int open(const char* path, int flags);
// Creates or truncates a file for writing; attrib FA_RDONLY makes the new file read-only
// (the handle still writes). Other attribute bits cannot be kept and are refused (EACCES).
int creat(const char* path, int attrib = FA_NORMAL);
int close(int handle);
// Returns the bytes read (0 at the end), or -1.
int read(int handle, void* buf, unsigned n);
// Returns the bytes written; fewer than n when the disk is full (ENOSPC when none fit).
// A write of 0 bytes sets the file's length to the current position.
int write(int handle, const void* buf, unsigned n);
// All n bytes or a failure: 0, or -1 with errno (ENOSPC for a write that fell short).
int write_whole(int handle, const void* buf, unsigned n);
long lseek(int handle, long offset, int whence);
long tell(int handle);
long filelength(int handle);
// Makes the file durable: contents, length and its directory entry (the folder above it
// was synced when it was made, so the chain to the drive's root holds).
int commit(int handle);
// Grouped durability, for a caller that makes many files durable at once (the migration
// run): while deferral is on, close() of a written file does not commit it but remembers
// it, and commit_deferred() then commits each remembered file once, however many handles
// wrote it, and each folder holding one (and each folder replace() changed). Turning
// deferral off commits what is left.
// 0, or -1 with errno after a failure; everything remembered is forgotten either way, and
// as a failed commit cannot be repeated into a good one, every later commit_deferred fails
// too until deferral is turned on afresh.
int defer_commits(bool on);
int commit_deferred();
// Reads like read(), but what the medium holds rather than the cache. With span 0 the
// file's dirty pages are written (fdatasync) and all its cached pages dropped before the
// read. With a span, only the pages holding the span bytes from the file position (at
// least the n read; whole pages) are written and waited for: the read and later reads
// starting inside the span, until the handle writes again, come from the medium, and
// nothing is made durable (a commit still does that). Where the host does direct I/O for
// the file they are read past the cache, through a second descriptor of it kept with the
// handle; elsewhere the span's pages are dropped from the cache first. A text-mode handle
// always takes the whole file.
int readback(int handle, void* buf, unsigned n, unsigned long span = 0);
// The file's date and time as packed DOS values (years clamped to 1980-2107).
int getftime(int handle, unsigned* date, unsigned* time);
int setftime(int handle, unsigned date, unsigned time);

// Never replaces an existing target (EACCES); EXDEV across drives. rename, remove, mkdir
// and rmdir sync the folders whose entries they changed before they return.
int rename(const char* from, const char* to);
// Puts the file `from` in the place of `to` on the same drive in one step, replacing the
// file there: that entry's host name, letter case included, is the one that stays (a new
// name is made as a create makes it). With keep (a name that must not exist: EACCES), the
// earlier `to` is kept under that name too, through a second host name, so `to` names one
// file or the other at every instant; where the host cannot link (and on a floppy drive)
// it is moved to keep first, an instant without `to`. On failure nothing has changed.
// The folders are synced before it returns, or, while commits are deferred, at
// commit_deferred. 1 when there was an earlier `to`, 0 when there was none, -1 with errno.
int replace(const char* from, const char* to, const char* keep = nullptr);
// Files only; a read-only file or a directory gives EACCES.
int remove(const char* path);
// remove() without syncing the folder: after a crash the file may be back. Only for a
// file whose return loses nothing (an original whose copy is already durable elsewhere).
int remove_unsynced(const char* path);
int mkdir(const char* path);
// Only an empty directory that is no drive's current directory and no root (EACCES).
int rmdir(const char* path);

struct FileStat {
  unsigned char attrib;  // FA_* bits
  unsigned date;         // packed DOS date of the last change
  unsigned time;         // packed DOS time
  long size;             // bytes; 0 for a directory
};
// Status of a file or directory (the root included).
int stat(const char* path, FileStat* st);
// The attributes, or -1.
int getattr(const char* path);
// Sets FA_RDONLY (and accepts FA_ARCH); the other bits cannot be kept (EACCES).
int setattr(const char* path, int attrib);

// What a regular file is, to know later that it is still that very file: its device and
// inode, its length and its modification time.
struct FileIdentity {
  bool known = false;  // a regular file was there
  dev_t dev = 0;
  ino_t ino = 0;
  long long size = 0;
  struct timespec mtime{};
  bool same_as(const FileIdentity& o) const {
    return known && o.known && dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
           mtime.tv_nsec == o.mtime.tv_nsec;
  }
};
// The regular file at a path now: known is false when there is none there (a folder is
// none). 0, or -1 with errno (ENOENT: nothing there).
int identify(const char* path, FileIdentity* id);
// remove_unsynced() of the file while it is still the one id names, as found by the very
// look that removes it: 1 removed, 0 when it has changed since (it stays), -1 with errno
// (ENOENT when it is gone or no regular file any more).
int remove_unsynced_if_same(const char* path, const FileIdentity& id);

// "TMP<n>.$$$", n counting up on each use, the first that does not exist in the current
// directory of the current drive. buf holds at least 13 bytes. Null with EEXIST when none
// is free.
char* tmpnam(char* buf);

// ---- Directory search ----

struct ffblk {
  // Search state (DOS keeps it in reserved bytes of this record).
  uint32_t ff_slot;       // snapshot slot and its generation
  unsigned ff_index;      // entries returned so far
  unsigned char ff_mask;  // attribute mask of the search
  char ff_dir[kMaxPath + 1];  // canonical directory searched
  char ff_pattern[13];        // name pattern
  // The entry found.
  unsigned char ff_attrib;
  unsigned ff_ftime;
  unsigned ff_fdate;
  long ff_fsize;
  char ff_name[13];
};
// First entry matching the pattern ("C:\DIR\*.*", "*.TXT", "A:*.*") and the attribute
// mask: files with no attribute or read-only/archive always; hidden, system and directory
// entries only when their bit is in the mask. In a subdirectory "." and ".." come first,
// then the entries sorted by name. 0 when found, -1 (ENOENT) when none.
int findfirst(const char* pattern, ffblk* ff, int attrib);
int findnext(ffblk* ff);

// ---- Free space ----

struct dfree {
  uint32_t df_avail;  // available clusters
  uint32_t df_total;  // total clusters
  uint16_t df_bsec;   // bytes per sector
  uint16_t df_sclus;  // sectors per cluster
};
// drive: 0 = current, 1 = A:. The products clusters x bytes x sectors fit 32 bits and
// bytes x sectors 16 bits: larger figures are capped, never wrapped. On a floppy drive the
// free and total bytes also stay within a signed 32-bit value. 0, or -1 with errno.
int getdfree(int drive, dfree* df);
// The same drive's figures in bytes before any cap, for callers with room for them (the
// figures a screen shows, whose used space is total less free): 0, or -1 with errno.
struct DiskSpace {
  unsigned long long total;  // bytes of the drive
  unsigned long long avail;  // bytes free
  uint32_t cluster;          // bytes per cluster
};
int diskspace(int drive, DiskSpace* out);

// ---- Removable media and critical errors ----

// Device error codes (low byte of errval).
inline constexpr int kErrWriteProtect = 0, kErrNotReady = 2, kErrUnknownMedia = 7,
                     kErrWriteFault = 10, kErrReadFault = 11, kErrDiskChange = 15;
// deverr: low byte the drive (0 = A:), bit 8 set for a write, bits 11-13 the answers
// allowed (fail, retry, ignore: all three); bit 15 would mark a non-disk device.
// The handler answers kIgnore, kRetry or kAbort.
inline constexpr int kIgnore = 0, kRetry = 1, kAbort = 2;
using CriticalHandler = int (*)(int deverr, int errval);
// Installs h, returns the one it replaces. Without a handler every error is ignored.
CriticalHandler set_critical_handler(CriticalHandler h);
// The process ends with this status when the handler answers kAbort.
inline constexpr int kCriticalAbortStatus = 4;
// An ignored critical error makes the call fail with: ENOMEDIUM (drive not ready), EROFS
// (write protect), EIO (read or write fault; invalid disk change, raised when a file is used
// while another diskette is in its drive), EMEDIUMTYPE (unknown media).

// ---- Child programs ----

// Receives a child's console output one character at a time.
using ConsoleOut = void (*)(unsigned char ch);
// Runs prog (a name found along PATH without regard to case, or a DOS path) with argv
// (argv[0] first, null-terminated; never through a shell) in the host folder of the current
// DOS directory; arguments that are absolute DOS paths are handed over as host paths when
// their drive is ready (else as given: an argument never raises the critical error). Only
// absolute PATH folders are searched and the program is started by its absolute path. Its
// output goes through a pseudo-terminal to out (discarded when null); its input is
// /dev/null, and the pseudo-terminal is its controlling terminal, so a program reading
// /dev/tty waits there, never on the user's terminal. While it runs, Ctrl-Break reaches the
// break handler; answered "abort", the child gets SIGTERM, SIGKILL a second later, and
// spawn returns -1 with EINTR (the program then ends at its next poll point).
// Returns the exit code (128 + signal when it was killed), or -1 with errno when it could
// not be started (ENOENT not found, EACCES not executable).
int spawn(const char* prog, const char* const argv[], ConsoleOut out);
// The signal that ended the child of the last spawn, 0 when it exited by itself or did not
// run: tells an exit code of 137 from a child killed by SIGKILL.
int spawn_signal();
// The command interpreter ($SHELL, else /bin/sh) in the foreground with the terminal, in
// the current DOS directory. Returns its exit status, or -1 with errno.
int shell();

// ---- Date and time ----

// The system date and time for DOS callers (the program's one clock).
kclock::DateTime now();

}  // namespace dos
