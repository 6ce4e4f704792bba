// The raw check the engine's tests run after a flush (kdbcheck's library): returns 0 when
// the database in dir is sound; problems lists each violation otherwise.
#pragma once

#include <string>
#include <vector>

namespace kdb {

int db_check(const std::string& dir, const std::string& dict_path, std::vector<std::string>& problems);

}  // namespace kdb
