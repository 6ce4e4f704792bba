// The home's lock: one full-screen Kestrane (or one verb that changes the catalog) holds
// a home at a time, and any number of verbs that only read may share it. The lock is an
// flock(2) on the file ".kestrane.lock" in the home, so it goes with the process however
// it ends; the shelf tool's ".floppy.lock" is a lock of its own.
#pragma once

#include <string>

namespace homelock {

enum class Mode { kShared, kExclusive };

// The lock file of a home (home ends with '/').
std::string lock_path(const std::string& home);

// Takes the lock without waiting. 1 held; 0 another program holds it (nothing else
// touched); -1 the lock file could not be made, opened or locked (errno says why; a link
// or anything but a regular file as the lock file is refused with ELOOP or EINVAL).
// Taking it again in the same process first lets the old one go.
int take(const std::string& home, Mode mode);

// Lets the lock go (nothing when none is held).
void release();

}  // namespace homelock
