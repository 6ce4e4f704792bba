// The tests' database check is kdbcheck's own: the files read raw, every invariant of page
// zero, key chains, released chains and set links.
#include "engine/db_check.h"

#include "kdbcheck/check.h"

namespace kdb {

int db_check(const std::string& dir, const std::string& dict_path, std::vector<std::string>& problems) {
  std::vector<kdbcheck::Violation> found;
  std::string err;
  const int r = kdbcheck::check(dir, dict_path, found, err);
  for (const kdbcheck::Violation& v : found) problems.push_back(kdbcheck::format(v));
  if (!err.empty()) problems.push_back(err);
  return r;
}

}  // namespace kdb
