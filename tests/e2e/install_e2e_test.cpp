// Kestrane as a user installs it: the build installed into a scratch root (DESTDIR) puts
// every file in place; the installed program, with a new user's empty home folder, makes
// its own home, seeds it and shows the main screen; the command line answers without a
// terminal; the uninstall takes away what the install put there.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "e2e_home.h"
#include "tool_run.h"

namespace {

namespace fs = std::filesystem;

const char* const kInstalled[] = {
    "usr/bin/kestrane",         "usr/bin/floppy",           "usr/bin/kdbcheck",
    "usr/share/kestrane/kestrane.dbd", "usr/share/kestrane/KESTRANE.HLP",
    "usr/share/man/man1/kestrane.1",   "usr/share/man/man1/floppy.1",
    "usr/share/man/man1/kdbcheck.1",
};

struct Shell {
  int status;
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs a command under sh; stdout and stderr apart.
Shell sh(const std::string& cmd, const fs::path& scratch) {
  std::string err_file = (scratch / "stderr").string();
  Shell r{-1, "", ""};
  FILE* p = popen((cmd + " 2>" + err_file).c_str(), "r");
  if (p == nullptr) return r;
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) r.out.append(buf, n);
  int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  std::ifstream in(err_file);
  r.err.assign(std::istreambuf_iterator<char>(in), {});
  return r;
}

class Installed : public ::testing::Test {
 protected:
  fs::path scratch, root, user;

  void SetUp() override {
    char tmpl[] = "/tmp/kinstXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    scratch = tmpl;
    root = scratch / "root";
    user = scratch / "ann";
    fs::create_directories(user);
    std::string install = "DESTDIR=" + root.string() + " cmake --install " + KESTRANE_BUILD_DIR +
                          " --prefix /usr >/dev/null";
    ASSERT_EQ(std::system(install.c_str()), 0) << install;
  }
  void TearDown() override { fs::remove_all(scratch); }

  // A command as the new user runs it: the installed programs first on PATH, no home named.
  std::string as_user(const std::string& cmd) {
    return "env -u KESTRANE_HOME -u XDG_DATA_HOME HOME=" + user.string() + " PATH=" +
           (root / "usr/bin").string() + ":/usr/bin:/bin " + cmd;
  }
};

TEST_F(Installed, EveryFileInPlaceAndTheUninstallTakesThemAway) {
  for (const char* f : kInstalled) EXPECT_TRUE(fs::is_regular_file(root / f)) << f;
  for (const char* f : {"usr/bin/kestrane", "usr/bin/floppy", "usr/bin/kdbcheck"})
    EXPECT_EQ(::access((root / f).c_str(), X_OK), 0) << f;
  // The installed manual page is the one the program documents itself in.
  Shell man = sh("MANWIDTH=80 man -l " + (root / "usr/share/man/man1/kestrane.1").string(), scratch);
  EXPECT_EQ(man.status, 0) << man.err;
  EXPECT_NE(man.out.find("KESTRANE_HOME"), std::string::npos);

  // The manifest as an install writes it: the files without DESTDIR. (Not the build's own
  // manifest: the other tests' installs rewrite it meanwhile.)
  std::ofstream manifest(scratch / "manifest");
  for (const char* f : kInstalled) manifest << "/" << f << "\n";
  manifest.close();
  std::string uninstall = "DESTDIR=" + root.string() + " cmake -DMANIFEST=" + (scratch / "manifest").string() +
                          " -P " + KESTRANE_SOURCE_DIR + "/cmake/uninstall.cmake >/dev/null";
  ASSERT_EQ(std::system(uninstall.c_str()), 0);
  for (const char* f : kInstalled) EXPECT_FALSE(fs::exists(root / f)) << f;
  EXPECT_FALSE(fs::exists(root / "usr/share/kestrane"));
}

TEST_F(Installed, ANewUserGetsAHomeOfTheirOwnAndTheMainScreen) {
  if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
  fs::path home = user / ".local/share/kestrane";
  TmuxSession k("installed", as_user("TERM=tmux-256color kestrane; echo EXIT=\\$?; sleep 30"));
  std::string screen = e2e::expect_shown(k, "now holds");
  // The notice's words, as one line: a notice wraps them to its width.
  std::string words;
  for (size_t i = 0; i < screen.size();) {
    size_t n = screen.compare(i, 3, "\u2551") == 0 || screen.compare(i, 3, "\u2591") == 0 ? 3 : 1;
    bool blank = n == 3 || screen[i] == ' ' || screen[i] == '\n';
    if (!blank) words += screen[i];
    else if (!words.empty() && words.back() != ' ') words += ' ';
    i += n;
  }
  EXPECT_NE(words.find("Kestrane's home " + (user / ".local/share/kestrane/").string() +
                       " now holds kestrane.dbd and KESTRANE.HLP (copied from " +
                       (root / "usr/share/kestrane/").string() + ") and the default drive table kestrane.drv."),
            std::string::npos) << words;
  k.send("Enter");
  e2e::to_menu(k);
  screen = k.capture();
  EXPECT_NE(screen.find("K E S T R A N E"), std::string::npos) << screen;

  // The home and every folder made above it are the user's alone; the seeded files are
  // the installed ones.
  for (const fs::path& d : {user / ".local", user / ".local/share", home}) {
    struct stat st{};
    ASSERT_EQ(::stat(d.c_str(), &st), 0) << d;
    EXPECT_EQ(st.st_mode & 0777, 0700u) << d;
  }
  for (const char* f : {"kestrane.dbd", "KESTRANE.HLP"}) {
    std::ifstream a(home / f, std::ios::binary), b(root / "usr/share/kestrane" / f, std::ios::binary);
    std::string x((std::istreambuf_iterator<char>(a)), {}), y((std::istreambuf_iterator<char>(b)), {});
    EXPECT_FALSE(x.empty()) << f;
    EXPECT_EQ(x, y) << f;
  }
  std::ifstream drv(home / "kestrane.drv");
  std::string table((std::istreambuf_iterator<char>(drv)), {});
  EXPECT_NE(table.find("C:  ~\n"), std::string::npos) << table;
  EXPECT_NE(table.find("A:  A    floppy\n"), std::string::npos) << table;
  k.send("Escape");
  e2e::confirm_exit(k);

  // The shelf tool finds the same home.
  Shell floppy = sh(as_user("floppy new WORK1"), scratch);
  EXPECT_EQ(floppy.status, 0) << floppy.err;
  EXPECT_TRUE(fs::is_regular_file(home / "diskettes/WORK1/.diskette"));
}

// The home order as an installed program follows it, seen through the shelf tool, which
// makes the user's home as the full-screen program does.
TEST_F(Installed, TheHomeOrder) {
  struct Case {
    std::string env;   // what the user's environment adds
    fs::path made;     // the folder that becomes the home
  };
  const Case cases[] = {
      {"", user / ".local/share/kestrane"},
      {"XDG_DATA_HOME=" + (scratch / "xdg").string(), scratch / "xdg/kestrane"},
      {"XDG_DATA_HOME=relative/data", user / ".local/share/kestrane"},  // not absolute: ignored
      {"KESTRANE_HOME=" + (scratch / "named").string(), scratch / "named"},
  };
  fs::create_directory(scratch / "named");
  for (const Case& c : cases) {
    Shell r = sh(as_user("env " + c.env + " floppy new D1"), scratch);
    EXPECT_EQ(r.status, 0) << c.env << "\n" << r.err;
    EXPECT_TRUE(fs::is_regular_file(c.made / "diskettes/D1/.diskette")) << c.env;
    fs::remove_all(c.made / "diskettes");
  }
}

TEST_F(Installed, TheCommandLineWithoutATerminal) {
  struct Case {
    const char* cmd;
    int status;
    const char* out;  // the start of standard output
    const char* err;  // standard error, whole
  };
  const Case cases[] = {
      {"kestrane --help", 0, "usage: kestrane", ""},
      {"kestrane --version", 0, "kestrane 1.0.0", ""},
      {"kestrane frobnicate", 2, "", "kestrane: unknown verb frobnicate (see kestrane --help)\n"},
      {"kestrane --frob", 2, "", "kestrane: unknown option --frob (see kestrane --help)\n"},
      {"kestrane </dev/null", 2, "", "kestrane: the full-screen program needs a terminal (see kestrane --help)\n"},
      {"kestrane >/dev/null", 2, "", "kestrane: the full-screen program needs a terminal (see kestrane --help)\n"},
      {"floppy --help", 0, "usage: floppy", ""},
      {"kdbcheck --help", 0, "usage: kdbcheck", ""},
      {"kdbcheck", 2, "", "kdbcheck: no DIRECTORY given\nusage: kdbcheck [--dump] DIRECTORY [DICTIONARY]\n(see kdbcheck --help)\n"},
  };
  for (const Case& c : cases) {
    Shell r = sh(as_user(std::string("timeout 20 ") + c.cmd), scratch);
    EXPECT_EQ(r.status, c.status) << c.cmd << "\n" << r.err;
    EXPECT_EQ(r.out.rfind(c.out, 0), 0u) << c.cmd << "\n" << r.out;
    EXPECT_EQ(r.err, c.err) << c.cmd;
  }
  // None of it made a home.
  EXPECT_FALSE(fs::exists(user / ".local")) << "a home was made";
}

}  // namespace
