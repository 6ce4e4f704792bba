// A new home's files, copied from an installed program's share/kestrane/ or a build folder.
#include "app/home.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/dos/dos.h"
#include "platform/hostio.h"

#ifndef KESTRANE_DATADIR
#define KESTRANE_DATADIR "/usr/local/share/kestrane"
#endif

namespace {

// 16u << 20 is 16,777,216 bytes, passed to each read as its size limit.
constexpr size_t kMaxSeedFile = 16u << 20;  // the dictionary and help file are far smaller

// The drive table a new home gets: the defaults the program uses without one, written out
// so the user can see and change them.
constexpr const char* kDefaultDrives =
    "# Kestrane's drives: one a line, the letter and a colon, then the folder (in double\n"
    "# quotes when it holds blanks), then \"floppy\" for a drive of removable media. A\n"
    "# relative folder lies in this home; ~ is your home folder. See kestrane(1).\n"
    "C:  ~\n"
    "A:  A    floppy\n"
    "B:  B    floppy\n";

// Only ENOENT counts as absent. Any other lstat failure, such as a folder that may not be
// searched, reports the name as present, so SeedHome leaves it alone.
bool present(const std::string& path) {
  struct ::stat st{};
  // Whatever holds the name, even a dangling link, is the user's: never replaced.
  return hostio::lstat(path.c_str(), &st) == 0 || errno != ENOENT;
}

std::string with_slash(std::string dir) {
  // Normalising works on the text alone: "/opt/k/bin/../share/kestrane" becomes
  // "/opt/k/share/kestrane/". This lets SeedPlaces compare folders as plain strings, though two
  // paths joined by a symbolic link still count as different.
  dir = std::filesystem::path(dir).lexically_normal().string();
  if (dir.empty() || dir.back() != '/') dir += '/';
  return dir;
}

}  // namespace

std::vector<std::string> SeedPlaces(const std::string& home) {
  std::vector<std::string> places;
  auto add = [&](const std::string& dir) {
    if (dir.empty()) return;
    std::string d = with_slash(dir);
    if (d == with_slash(home)) return;
    for (const std::string& p : places)
      if (p == d) return;
    places.push_back(d);
  };
  std::string exe = dos::exe_folder();
  // The text is joined without a separator, so exe must already end with '/'.
  if (!exe.empty()) add(exe + "../share/kestrane/");
  add(KESTRANE_DATADIR);
  if (dos::is_build_folder(exe)) add(exe);
  return places;
}

// home and each place must end with '/', since file names are appended directly.
SeedReport SeedHome(const std::string& home, const std::vector<std::string>& places) {
  SeedReport report;
  report.looked = home;
  for (const std::string& p : places) report.looked += "\n" + p;
  std::string copied, from;
  for (const char* name : {"kestrane.dbd", "KESTRANE.HLP"}) {
    std::string target = home + name;
    if (present(target)) continue;
    for (const std::string& place : places) {
      std::string bytes;
      // A failed read moves on to the next place; when all fail, the file is skipped without
      // setting failed.
      if (hostio::read_file((place + name).c_str(), kMaxSeedFile, &bytes) != 0) continue;
      // A failed write ends the seeding at once. Files copied earlier stay, and the next run skips
      // them because present() finds them.
      if (hostio::replace_file(target.c_str(), bytes, 0644) != 0) {
        report.notice = "Could not copy " + place + name + " into " + home + ": " + std::strerror(errno);
        report.failed = true;
        return report;
      }
      copied += (copied.empty() ? "" : " and ") + std::string(name);
      // With only two names, one comparison is enough to avoid naming a folder twice: both from
      // /a/ gives "/a/", otherwise "/a/ and /b/".
      if (from.empty()) from = place;
      else if (from != place) from += " and " + place;
      break;
    }
  }
  bool drives = false;
  std::string table = home + "kestrane.drv";
  if (!present(table)) {
    if (hostio::replace_file(table.c_str(), kDefaultDrives, 0644) != 0) {
      report.notice = "Could not write the drive table " + table + ": " + std::strerror(errno);
      report.failed = true;
      return report;
    }
    drives = true;
  }
  // An empty notice tells the caller that nothing was added.
  if (copied.empty() && !drives) return report;
  report.notice = "Kestrane's home " + home + " now holds ";
  if (!copied.empty()) report.notice += copied + " (copied from " + from + ")";
  if (drives) report.notice += std::string(copied.empty() ? "" : " and ") + "the default drive table kestrane.drv";
  report.notice += ".";
  return report;
}
