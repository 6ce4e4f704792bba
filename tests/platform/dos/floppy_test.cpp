// The floppy tool, run as a user runs it: a shelf of diskettes, slots that become links,
// and clear refusals for what cannot be done.
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/dos/diskette.h"

namespace {

struct FloppyTest : ::testing::Test {
  std::string home;
  void SetUp() override {
    char tmpl[] = "/tmp/kfloppyXXXXXX";
    home = std::string(mkdtemp(tmpl)) + "/";
  }
  void TearDown() override { std::filesystem::remove_all(home); }

  struct Run {
    int status;
    std::string out;  // standard output and standard error together
  };
  Run floppy(const std::string& args) const {
    const char* build = std::getenv("KESTRANE_BUILD");
    std::string cmd = "KESTRANE_HOME='" + home + "' '" + (build != nullptr ? build : ".") + "/floppy' " + args + " 2>&1";
    Run r{-1, ""};
    FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr) return r;
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
  }
};

TEST_F(FloppyTest, CommandsAndTheirRefusals) {
  struct Step {
    const char* args;
    int status;
    const char* says;
  };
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
    Run r = floppy(s.args);
    EXPECT_EQ(r.status, s.status) << "floppy " << s.args << "\n" << r.out;
    EXPECT_NE(r.out.find(s.says), std::string::npos) << "floppy " << s.args << "\n" << r.out;
  }
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(home + "A")));
  EXPECT_EQ(std::filesystem::read_symlink(home + "B"), home + "diskettes/SMALL");
  dos::Diskette d;
  ASSERT_EQ(dos::read_diskette(home + "diskettes/SMALL", &d, nullptr), 1);
  EXPECT_TRUE(d.write_protected);
  EXPECT_EQ(d.clusters, 1423u);
  Run list = floppy("list");
  EXPECT_NE(list.out.find("SMALL                720K       728576  yes       B:"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("A: empty"), std::string::npos) << list.out;
}

TEST_F(FloppyTest, RealFolderInASlotIsNeverTouched) {
  std::filesystem::create_directories(home + "A");
  EXPECT_EQ(floppy("new D").status, 0);
  Run r = floppy("insert D");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("A: is occupied"), std::string::npos) << r.out;
  r = floppy("eject");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("nothing ejected"), std::string::npos) << r.out;
  EXPECT_TRUE(std::filesystem::is_directory(home + "A"));
}

}  // namespace
