// The raw check the engine's tests run after a flush: every invariant of page zero, the
// key chains, the released chains and the set links, read straight from the files. When
// the build has the kdbcheck library it is that tool's check; otherwise a smaller one kept
// here. Returns 0 when sound; problems lists what is wrong.
#pragma once

#include <string>
#include <vector>

namespace kdb {

int db_check(const std::string& dir, const std::string& dict_path, std::vector<std::string>& problems);

}  // namespace kdb
