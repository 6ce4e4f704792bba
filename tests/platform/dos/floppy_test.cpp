// The floppy tool, run as a user runs it: a shelf of diskettes, slots that become links,
// and clear refusals for what cannot be done.
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "platform/dos/diskette.h"
#include "tool_run.h"

namespace {

// Each command runs as a separate process, so the scratch home on disk is all that carries state
// from one run to the next. Paths are built by plain joining, which relies on home ending in a
// slash.
struct FloppyTest : ::testing::Test {
  std::string home;
  void SetUp() override {
    char tmpl[] = "/tmp/kfloppyXXXXXX";
    home = std::string(mkdtemp(tmpl)) + "/";
  }
  void TearDown() override { std::filesystem::remove_all(home); }

  // A run that waited on a FIFO would hang the test: it is ended instead.
  ToolRun floppy(const std::string& args) const { return run_tool(home, "floppy", args, 20); }
  std::string read(const std::string& rel) const {
    std::ifstream in(home + rel, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Runs the steps in order against one home. The exit status must match exactly, while the text
  // need only occur somewhere in the output; a failed step does not stop the ones after it.
  void run_steps(const std::vector<std::tuple<const char*, int, const char*>>& steps) const {
    for (const auto& [args, status, says] : steps) {
      ToolRun r = floppy(args);
      EXPECT_EQ(r.status, status) << "floppy " << args << "\n" << r.out;
      EXPECT_NE(r.out.find(says), std::string::npos) << "floppy " << args << "\n" << r.out;
    }
  }
};

TEST_F(FloppyTest, CommandsAndTheirRefusals) {
  struct Step {
    const char* args;
    int status;
    const char* says;
  };
  // The order matters, as each step builds on the state left before it: DISK1 goes into A: when no
  // slot is named, which is why SMALL is then refused there. Status 1 marks a refused request and
  // 2 a misused command line.
  const Step steps[] = {
      {"--help", 0, "floppy new NAME"},
      {"", 2, "no command given"},
      {"format X", 2, "unknown command"},
      {"new DISK1", 0, "1457664 bytes free"},
      {"new DISK1", 1, "already on the shelf"},
      {"new SMALL --size 720K", 0, "728576 bytes free"},
      {"new BIG --size 2.88M", 1, "unknown size"},
      {"new ../evil", 1, "is no diskette name"},
      {"insert NONE A:", 1, "no diskette named NONE"},
      {"insert DISK1 C:", 1, "C: is not a floppy drive"},
      {"insert DISK1 Z", 1, "Z: is not a floppy drive"},
      {"insert DISK1", 0, "DISK1 is in A:"},
      {"insert SMALL a:", 1, "A: already holds diskette DISK1"},
      {"insert DISK1 B:", 1, "DISK1 is already in A:"},
      {"insert SMALL B:", 0, "SMALL is in B:"},
      {"protect SMALL on", 0, "write-protected"},
      {"protect SMALL maybe", 2, "on or off"},
      {"list", 0, "DISK1"},
      {"eject A:", 0, "Ejected DISK1 from A:"},
      {"eject", 1, "A: is empty"},
  };
  for (const auto& s : steps) {
    ToolRun r = floppy(s.args);
    EXPECT_EQ(r.status, s.status) << "floppy " << s.args << "\n" << r.out;
    EXPECT_NE(r.out.find(s.says), std::string::npos) << "floppy " << s.args << "\n" << r.out;
  }
  // symlink_status does not follow links, so even a dangling link left in the slot would count as
  // present and fail this check.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(home + "A")));
  EXPECT_EQ(std::filesystem::read_symlink(home + "B"), home + "diskettes/SMALL");
  dos::Diskette d;
  // The marker is read directly, so the protection is checked as stored, not as printed.
  ASSERT_EQ(dos::read_diskette(home + "diskettes/SMALL", &d, nullptr), 1);
  EXPECT_TRUE(d.write_protected);
  // 1423 x 512 = 728576, the free bytes that new and list print for this size.
  EXPECT_EQ(d.clusters, 1423u);
  ToolRun list = floppy("list");
  // The row is matched with its spacing, so a change of column widths has to be made here too.
  EXPECT_NE(list.out.find("SMALL                720K       728576  yes       B:"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("A: empty"), std::string::npos) << list.out;
}

TEST_F(FloppyTest, RealFolderInASlotIsNeverTouched) {
  // A plain directory takes the place of the link that insert would make; neither command may
  // replace or remove it.
  std::filesystem::create_directories(home + "A");
  EXPECT_EQ(floppy("new D").status, 0);
  ToolRun r = floppy("insert D");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("A: is occupied"), std::string::npos) << r.out;
  r = floppy("eject");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("nothing ejected"), std::string::npos) << r.out;
  EXPECT_TRUE(std::filesystem::is_directory(home + "A"));
}

TEST_F(FloppyTest, PlantedLinksAndFifosTurnNothingAgainstFilesOutside) {
  namespace fs = std::filesystem;
  fs::create_directories(home + "outside/evil");
  std::ofstream(home + "outside/secret") << "secret";
  std::ofstream(home + "outside/evil/.diskette") << "format 1.44M\n";
  ASSERT_EQ(floppy("new D").status, 0);
  fs::create_symlink(home + "outside/secret", home + "diskettes/D/.diskette.new");  // the old scratch name
  fs::create_directory_symlink(home + "outside/evil", home + "diskettes/EVIL");
  fs::create_directories(home + "diskettes/F");
  ASSERT_EQ(mkfifo((home + "diskettes/F/.diskette").c_str(), 0644), 0);
  fs::create_directories(home + "diskettes/BAD");
  std::ofstream(home + "diskettes/BAD/.diskette") << "format \x1b[2J\n";
  // A 1.44 MB diskette claiming 2 GB.
  fs::create_directories(home + "diskettes/LIE");
  std::ofstream(home + "diskettes/LIE/.diskette") << "format 1.44M\nclusters 65535\ncluster 32768\n";
  run_steps({
      {"protect D on", 0, "write-protected"},
      {"protect EVIL on", 1, "is a link, not a diskette: refused"},
      {"insert EVIL", 1, "is a link, not a diskette: refused"},
      {"protect F on", 1, "not a regular file"},
      {"insert F", 1, "not a regular file"},
      {"list", 0, "F                    damaged: "},
      {"list", 0, "EVIL                 damaged: "},
      {"list", 0, "unknown format \"?[2J\""},  // no control byte reaches the terminal
      {"list", 0, "LIE                  damaged: "},
      {"list", 0, "contradict the format 1.44M"},
      {"new --", 2, "unknown option \"--\""},
      {"new -x", 2, "unknown option"},
  });
  EXPECT_EQ(read("outside/secret"), "secret");
  EXPECT_EQ(read("outside/evil/.diskette"), "format 1.44M\n");
  EXPECT_TRUE(fs::is_symlink(home + "diskettes/D/.diskette.new"));
  dos::Diskette d;
  ASSERT_EQ(dos::read_diskette(home + "diskettes/D", &d, nullptr), 1);
  EXPECT_TRUE(d.write_protected);
}

TEST_F(FloppyTest, SlotsHoldShelfDiskettesKnownByTheirFolder) {
  namespace fs = std::filesystem;
  ASSERT_EQ(floppy("new D").status, 0);
  // The doubled slash makes the link's text differ from the shelf path while naming the same
  // folder, so comparing the text alone would miss that D is in the slot.
  fs::create_directory_symlink(home + "diskettes//D", home + "A");  // spelled another way
  run_steps({
      {"insert D B:", 1, "diskette D is already in A:"},
      {"list", 0, "A: D"},
      {"eject A:", 0, "Ejected D from A:"},
  });
  fs::create_directories(home + "medium");
  fs::create_directory_symlink(home + "medium", home + "A");  // a user's link to a real medium
  run_steps({{"eject A:", 1, "not a diskette on the shelf: nothing ejected"}});
  EXPECT_TRUE(fs::is_symlink(home + "A")) << "a link the shelf did not make stays";
  run_steps({{"insert D", 1, "is occupied"}});
  // This removes the link only; the folder it points to stays.
  fs::remove(home + "A");
  // The target is never created, so the slot holds a dangling link. It is reported as broken, not
  // as empty, and both insert and eject leave it in place.
  fs::create_directory_symlink(home + "gone", home + "A");
  run_steps({
      {"insert D", 1, "holds a broken link to"},
      {"eject", 1, "is a broken link to"},
      {"list", 0, "A: broken link to"},
  });
  EXPECT_TRUE(fs::is_symlink(home + "A"));
}

TEST_F(FloppyTest, ConcurrentProtectRunsTakeTurns) {
  ASSERT_EQ(floppy("new D").status, 0);
  const char* build = std::getenv("KESTRANE_BUILD");
  // The command is built by hand because both runs must overlap within one shell. KESTRANE_BUILD
  // names the folder of the tool, with the current directory as fallback.
  std::string tool = "KESTRANE_HOME='" + home + "' '" + (build != nullptr ? build : ".") + "/floppy'";
  for (int round = 0; round < 5; ++round) {
    // Both runs go to the background, and wait returns the exit status of each. The first status
    // is saved in x because the second wait overwrites $?. The tool's own output is discarded, so
    // only the echoed pair is read.
    std::string cmd = tool + " protect D on >/dev/null 2>&1 & a=$!; " + tool +
                      " protect D off >/dev/null 2>&1 & b=$!; wait $a; x=$?; wait $b; echo $x $?";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char buf[64] = {};
    size_t n = fread(buf, 1, sizeof buf - 1, p);
    pclose(p);
    EXPECT_EQ(std::string(buf, n), "0 0\n") << "round " << round << ": both runs succeed";
    dos::Diskette d;
    // Either run may finish last, so the protection itself is not checked, only that the diskette
    // still reads as valid.
    EXPECT_EQ(dos::read_diskette(home + "diskettes/D", &d, nullptr), 1) << "round " << round;
  }
  size_t entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(home + "diskettes/D")) {
    ++entries;
    EXPECT_EQ(e.path().filename(), ".diskette") << "no scratch left behind";
  }
  EXPECT_EQ(entries, 1u);
}

}  // namespace
