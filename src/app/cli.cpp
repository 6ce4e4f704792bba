// The command-line front: the verb table, one argument parser, and the home made ready
// for a verb without a screen.
#include "app/cli.h"
#include "app/verbs.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/clicatalog.h"
#include "engine/dbtalk.h"
#include "platform/dos/dos.h"
#include "platform/hostio.h"
#include "shell/globals.h"
#include "shell/prompts.h"

#ifndef KESTRANE_VERSION
#define KESTRANE_VERSION "unknown"
#endif

namespace {

// Turns the argument list into a verb's run, or into the sign to start the full-screen program.
// CliMain takes the program-wide options first, putting --home into the environment, then looks
// the verb up in a table of these rows and calls its run function with the remaining arguments.
// The verb parses those with CliParse and then calls CliOpenHome, which takes the home's lock and
// may open the database, with two flags recording what is open. CliMain calls CliCloseHome once
// the verb returns, so a verb may return early without closing anything itself.
struct CliVerb {
  const char* name;
  const char* usage;    // the arguments after the verb's name
  const char* summary;  // one line for --help
  // Returns the exit status. A row whose run is null is left out of the help and answers as an
  // unknown verb.
  int (*run)(std::span<const std::string> args);
};

// The verbs, in the order --help lists them.
constexpr CliVerb kVerbs[] = {
    {"verify", "[--catalog NAME|NUMBER] [--disk N]... [--stalest K] [--no-prompt]",
     "reads the catalog's diskettes and checks every file on them against the catalog", RunVerify},
    {"rebuild", "--catalog NUMBER --name NAME [--drive A|B] [--from FOLDER]...",
     "rebuild a lost catalog from its migration disk files (the shelf and each --from folder)", CliRebuild},
    {"where", "TEXT | --disk KEY...",
     "every catalog's files whose name or path holds TEXT, with their diskettes; or what a\n"
     "      diskette holds and what its loss would cost",
     CliWhere},
    {"export", "[--catalog NAME|NUMBER] [--json]", "every migrated file and its extents, as CSV or JSON lines",
     CliExport},
};

void PrintHelp(std::FILE* out) {
  std::fprintf(out,
               "usage: kestrane [--home DIR]              the full-screen program\n"
               "       kestrane [--home DIR] VERB [ARGS]   a verb for scripts\n"
               "       kestrane --help | --version\n");
  // The heading waits for the first runnable row, so a table without one prints no empty section.
  bool any = false;
  for (const CliVerb& v : kVerbs) {
    if (v.run == nullptr) continue;
    if (!any) std::fprintf(out, "\nverbs:\n");
    any = true;
    std::fprintf(out, "  %s %s\n      %s\n", v.name, v.usage, v.summary);
  }
  std::fprintf(out,
               "\nThe home is DIR of --home, else $KESTRANE_HOME, else the build folder the\n"
               "program runs from, else $XDG_DATA_HOME/kestrane (~/.local/share/kestrane).\n"
               "Exit status: 0 all well, 1 the verb found a fault, 2 it could not run.\n"
               "See kestrane(1).\n");
}

// Set only once the lock is held and the database open, so CliCloseHome undoes just what
// succeeded.
bool g_home_open = false;
bool g_catalog_open = false;

}  // namespace

std::string CliParsed::value(const std::string& name, const std::string& fallback) const {
  auto it = opts.find(name);
  return it == opts.end() || it->second.empty() ? fallback : it->second.back();
}

int CliError(const std::string& message) {
  std::fprintf(stderr, "kestrane: %s\n", message.c_str());
  return kExitUsage;
}

int CliParse(std::span<const std::string> args, std::span<const CliOpt> opts, CliParsed* out) {
  *out = CliParsed{};
  bool options_done = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // A lone "-" or a short form like "-x" is a word, not an option.
    if (options_done || a.size() < 2 || a.compare(0, 2, "--") != 0) {
      out->words.push_back(a);
      continue;
    }
    if (a == "--") {
      options_done = true;
      continue;
    }
    // Without '=' eq is npos and substr takes the whole argument; "--disk=001-003" gives the name
    // "--disk".
    size_t eq = a.find('=');
    std::string name = a.substr(0, eq);
    const CliOpt* opt = nullptr;
    for (const CliOpt& o : opts)
      if (name == o.name) opt = &o;
    if (opt == nullptr) return CliError("unknown option " + name);
    std::string value;
    if (opt->takes_value) {
      if (eq != std::string::npos) {
        value = a.substr(eq + 1);
      } else if (i + 1 < args.size()) {
        // The next argument is taken as it stands, even when it starts with "--".
        value = args[++i];
      } else {
        return CliError(name + " needs a value");
      }
    } else if (eq != std::string::npos) {
      return CliError(name + " takes no value");
    }
    // Looking the name up creates its entry, and each pass pushes a value, so a non-empty list
    // means the option came before. A flag pushes "", which is what has() relies on.
    auto& values = out->opts[name];
    if (!values.empty() && !opt->repeatable) return CliError(name + " given twice");
    values.push_back(value);
  }
  return 0;
}

int CliOpenHome(homelock::Mode mode, bool open_catalog) {
  std::string home = dos::program_home();
  if (home.empty()) return CliError("cannot tell where Kestrane's home is (set KESTRANE_HOME or use --home)");
  // Checked before the copy below, which would otherwise cut the path short and name another
  // folder.
  if (home.size() >= sizeof acKestranePath)
    return CliError("the home " + home + " is longer than " + std::to_string(sizeof acKestranePath - 1) +
                    " characters (name a shorter one with --home)");
  std::snprintf(acKestranePath, sizeof acKestranePath, "%s", home.c_str());
  struct ::stat st{};
  if (hostio::stat(home.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return CliError("no home at " + home + " (the full-screen kestrane makes its own home; --home names another)");
  // Positive when the lock is held, 0 when another program has the home, negative on an error
  // explained by errno.
  int held = homelock::take(home, mode);
  if (held == 0) return CliError("Kestrane is already running on this home (" + home + ")");
  if (held < 0)
    return CliError("cannot lock " + homelock::lock_path(home) + ": " + std::strerror(errno));
  dos::init(home);
  g_home_open = true;
  if (!open_catalog) return 0;
  // Cleared so that a value found after a failed open was not left by an earlier call.
  errno = 0;
  KDB_errno = DbOpen(acKestranePath, "kestrane.dbd");
  if (KDB_errno != 0) {
    // Saved before kdberrmsg, which might change it. For code 16 the host's reason replaces the
    // database's text, DOS_errno first if it is set.
    int e = errno;
    std::string what = kdberrmsg();
    if (KDB_errno == 16) what = std::strerror(DOS_errno != 0 ? DOS_errno : e);
    CliCloseHome();
    return CliError("cannot open the catalog database in " + home + ": " + what);
  }
  g_catalog_open = true;
  return 0;
}

// The database is closed before the lock goes, so no other program can take the home while it is
// still open here. Cleared flags make a second call harmless.
void CliCloseHome() {
  if (g_catalog_open) DbClose();
  g_catalog_open = false;
  if (g_home_open) homelock::release();
  g_home_open = false;
}

int CliMain(int argc, char** argv) {
  // With argc 0 both ends are argv itself, giving an empty list instead of stepping past the end.
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
  size_t i = 0;
  // Options before the verb belong to the program as a whole.
  while (i < args.size() && args[i].compare(0, 2, "--") == 0) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      PrintHelp(stdout);
      return 0;
    }
    if (a == "--version") {
      std::printf("kestrane %s\n", KESTRANE_VERSION);
      return 0;
    }
    if (a == "--home" || a.compare(0, 7, "--home=") == 0) {
      std::string dir;
      if (a.size() > 6 && a[6] == '=') {
        dir = a.substr(7);
      } else if (i + 1 < args.size()) {
        dir = args[++i];
      } else {
        return CliError("--home needs a folder");
      }
      if (dir.empty()) return CliError("--home needs a folder");
      // The home is found through the environment by every part of the program.
      ::setenv("KESTRANE_HOME", dir.c_str(), 1);
      ++i;
      continue;
    }
    return CliError("unknown option " + a + " (see kestrane --help)");
  }
  // Nothing is left after the options: the caller starts the full-screen program.
  if (i == args.size()) return -1;
  const std::string& verb = args[i];
  for (const CliVerb& v : kVerbs) {
    if (v.run == nullptr || verb != v.name) continue;
    // A view into args, which outlives the call; empty when the verb is the last argument.
    std::span<const std::string> rest(args.data() + i + 1, args.size() - i - 1);
    int status = v.run(rest);
    CliCloseHome();
    std::fflush(stdout);
    return status;
  }
  return CliError("unknown verb " + verb + " (see kestrane --help)");
}
