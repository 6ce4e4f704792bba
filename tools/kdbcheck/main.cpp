// kdbcheck: checks a Kestrane database directory against its dictionary and prints every
// broken invariant, one a line. Exit 0 sound, 1 not, 2 unreadable. With --dump, every live
// record is printed as one line of JSON on standard output and the violations go to
// standard error, so the dump stays machine-readable.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kdbcheck/check.h"

int main(int argc, char** argv) {
  bool dump = false;
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--dump") == 0) dump = true;
    else args.emplace_back(argv[i]);
  }
  if (args.empty() || args.size() > 2 || (!args[0].empty() && args[0][0] == '-')) {
    std::fprintf(stderr, "usage: kdbcheck [--dump] DIRECTORY [DICTIONARY]\n"
                         "  DICTIONARY defaults to DIRECTORY/kestrane.dbd\n"
                         "  A journal left by a crash is first rolled back (or, when torn, removed),\n"
                         "  as the program's next start would, so the catalog checked is the one it\n"
                         "  will see; a line starting \"journal:\" says so.\n");
    return kdbcheck::kUnreadable;
  }
  std::string dir = args[0];
  std::string dict = args.size() > 1 ? args[1] : dir + (dir.empty() || dir.back() == '/' ? "" : "/") + "kestrane.dbd";

  kdbcheck::Options opt;
  if (dump) opt.dump = [](const std::string& line) { std::printf("%s\n", line.c_str()); };
  opt.note = [dump](const std::string& line) { std::fprintf(dump ? stderr : stdout, "%s\n", line.c_str()); };
  std::vector<kdbcheck::Violation> violations;
  std::string err;
  int rc = kdbcheck::check(dir, dict, violations, err, opt);
  if (rc == kdbcheck::kUnreadable) {
    std::fprintf(stderr, "kdbcheck: %s\n", err.c_str());
    return rc;
  }
  std::FILE* report = dump ? stderr : stdout;
  for (const auto& v : violations) std::fprintf(report, "%s\n", kdbcheck::format(v).c_str());
  if (rc == kdbcheck::kSound && !dump) std::fprintf(report, "ok\n");
  return rc;
}
