// A home made ready for the full-screen program: what a new home lacks (the dictionary,
// the help file, the drive table) put into it, never replacing anything already there.
#pragma once

#include <string>
#include <vector>

// The folders a home's dictionary and help file are copied from, in order: the installed
// share/kestrane/ beside the program (<bin>/../share/kestrane/), the one the program was
// built for, and the build folder the program runs from. Each ends with '/'; the home
// itself is left out.
std::vector<std::string> SeedPlaces(const std::string& home);

// What SeedHome did.
struct SeedReport {
  std::string notice;  // one line naming what was added, empty when nothing was
  std::string looked;  // every place the dictionary was looked for, one a line (the home first)
  bool failed = false; // a file could not be copied or written (notice says which)
};

// Copies kestrane.dbd and KESTRANE.HLP into home from the first of places holding each,
// when home has no entry of that name, and writes a drive table of the defaults when home
// has no kestrane.drv. A file found nowhere is simply not added (report.looked says where
// the dictionary was looked for).
SeedReport SeedHome(const std::string& home, const std::vector<std::string>& places);
