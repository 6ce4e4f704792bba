// Fixture for the directory tree and the DOS files screen on the headless backend: a
// scratch home with a C: drive folder and the floppy slots A: (a blank diskette) and B:
// (empty), the text-window library and the shell base fresh, no tree held.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dosfiles/dirtree.h"
#include "platform/dos/diskette.h"
#include "platform/dos/dos.h"
#include "platform/term/headless.h"
#include "shell/globals.h"
#include "shell/textwin/textwin.h"

class TreeTest : public ::testing::Test {
 protected:
  std::string home;  // ends with '/'

  void SetUp() override {
    char tmpl[] = "/tmp/ktreeXXXXXX";
    home = std::string(mkdtemp(tmpl)) + "/";
    std::filesystem::create_directories(home + "C");
    std::filesystem::create_directories(home + "disk1");
    dos::Diskette d;
    dos::diskette_format("1.44M", &d);
    ASSERT_EQ(dos::write_diskette(home + "disk1", d), 0);
    std::filesystem::create_directory_symlink(home + "disk1", home + "A");
    std::ofstream(home + "kestrane.drv") << "C: C\nA: A floppy\nB: B floppy\n";
    ASSERT_EQ(dos::init(home), 1) << dos::init_message();
    dos::set_critical_handler(nullptr);
    dos::setdisk(2);
    headless::start();
    textwin_reset();
    shell_reset();
    videoinit();
    FreeDirDisplay();
    FreeDirList();
    fDirsRead = 0;
    iCurDrive = 3;
  }
  void TearDown() override {
    FreeDirDisplay();
    FreeDirList();
    fDirsRead = 0;
    shell_reset();
    EXPECT_FALSE(headless::failed()) << headless::failure();
    EXPECT_EQ(headless::steps_left(), 0u) << "script steps never ran\n" << headless::dump();
    textwin_reset();
    headless::stop();
    std::filesystem::remove_all(home);
  }

  // Folders below C:, each given as a host path relative to the drive ("A/A1").
  void dirs(std::initializer_list<std::string> rel) const {
    for (const auto& r : rel) std::filesystem::create_directories(home + "C/" + r);
  }
  void file(const std::string& rel, const std::string& content = "x") const {
    std::filesystem::path p = home + "C/" + rel;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
  }
  // Reads and builds the tree of C:; the display lines as CP437 strings.
  std::vector<std::string> build_tree() const {
    EXPECT_EQ(GetDirNames(3), 0);
    EXPECT_EQ(CreateDirDisplay(), 1);
    return lines();
  }
  static std::vector<std::string> lines() {
    std::vector<std::string> out;
    for (char** p = apDirDisplay; p != nullptr && *p != nullptr; ++p) out.emplace_back(*p);
    return out;
  }
};

// CP437 box pieces for expected lines.
inline const std::string H = "\xC4", T = "\xC2", V = "\xB3", L = "\xC0", B = "\xC3";
inline std::string fill(const std::string& name) {
  std::string s = name;
  while (s.size() < 12) s += H;
  return s;
}
