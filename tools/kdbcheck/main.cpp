// kdbcheck: checks a Kestrane database directory against its dictionary and prints every
// broken invariant, one a line. Exit 0 sound, 1 not, 2 unreadable. With --dump, every live
// record is printed as one line of JSON on standard output and the violations go to
// standard error, so the dump stays machine-readable.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/dbtalk.h"
#include "kdbcheck/check.h"
#include "platform/hostio.h"
#include "platform/homelock.h"

namespace {

constexpr const char* kUsageLine = "usage: kdbcheck [--dump] DIRECTORY [DICTIONARY]\n";
constexpr const char* kHelp =
    "Checks the Kestrane catalog database in DIRECTORY (a Kestrane home) against its\n"
    "dictionary and prints every fault found, one a line, or \"ok\".\n"
    "\n"
    "  DICTIONARY   the dictionary to check against (default DIRECTORY/kestrane.dbd)\n"
    "  --dump       also print every record as one line of JSON on standard output;\n"
    "               the faults then go to standard error\n"
    "  --help       this text\n"
    "\n"
    "A journal a crash left beside the catalog is first rolled back (or, when torn,\n"
    "removed), as Kestrane's next start would, so the catalog checked is the one it\n"
    "will see; a line starting \"journal:\" says so. Otherwise the check only reads.\n"
    "It shares the home's lock with other readers, so it refuses a home where\n"
    "Kestrane is running; to roll a journal back it takes the home alone.\n"
    "Exit status: 0 sound, 1 faults found, 2 the database could not be read.\n"
    "See kdbcheck(1).\n";

int usage_error(const std::string& message) {
  std::fprintf(stderr, "kdbcheck: %s\n%s(see kdbcheck --help)\n", message.c_str(), kUsageLine);
  return kdbcheck::kUnreadable;
}

}  // namespace

int main(int argc, char** argv) {
  bool dump = false;
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::printf("%s%s", kUsageLine, kHelp);
      return 0;
    }
    if (a == "--dump") dump = true;
    else if (a.size() > 1 && a[0] == '-') return usage_error("unknown option " + a);
    else args.push_back(a);
  }
  if (args.empty() || args.size() > 2 || args[0].empty())
    return usage_error(args.size() > 2 ? "too many arguments" : "no DIRECTORY given");
  std::string dir = args[0];
  std::string dict = args.size() > 1 ? args[1] : dir + (dir.back() == '/' ? "" : "/") + "kestrane.dbd";

  // A running Kestrane holds its home exclusively: its files are then half written and
  // must not be judged. A folder the lock cannot be made in (read-only, a copy on a
  // medium) is checked unlocked: no program can be changing it there.
  std::string home = dir.back() == '/' ? dir : dir + "/";
  if (homelock::take(home, homelock::Mode::kShared) == 0) {
    std::fprintf(stderr, "kdbcheck: Kestrane is already running on this home (%s)\n", home.c_str());
    return kdbcheck::kUnreadable;
  }
  // Rolling a journal back writes the catalog: that wants the home alone, so two checks
  // never roll one back together. No journal can appear while we hold the lock shared.
  std::vector<std::string> files = DbFileNames(dict.c_str());
  struct stat jst {};
  if (!files.empty() && hostio::lstat((home + files.back()).c_str(), &jst) == 0) {
    homelock::release();
    if (homelock::take(home, homelock::Mode::kExclusive) == 0) {
      std::fprintf(stderr,
                   "kdbcheck: a journal must be rolled back, but another program is using this home (%s);"
                   " try again when it has ended\n",
                   home.c_str());
      return kdbcheck::kUnreadable;
    }
  }

  kdbcheck::Options opt;
  if (dump) opt.dump = [](const std::string& line) { std::printf("%s\n", line.c_str()); };
  opt.note = [dump](const std::string& line) { std::fprintf(dump ? stderr : stdout, "%s\n", line.c_str()); };
  std::vector<kdbcheck::Violation> violations;
  std::string err;
  int rc = kdbcheck::check(dir, dict, violations, err, opt);
  homelock::release();
  if (rc == kdbcheck::kUnreadable) {
    std::fprintf(stderr, "kdbcheck: %s\n", err.c_str());
    return rc;
  }
  std::FILE* report = dump ? stderr : stdout;
  for (const auto& v : violations) std::fprintf(report, "%s\n", kdbcheck::format(v).c_str());
  if (rc == kdbcheck::kSound && !dump) std::fprintf(report, "ok\n");
  return rc;
}
