// Fixture for the directory tree and the DOS files screen on the headless backend: the DOS
// services' scratch home (C: a folder, A: a blank diskette, B: an empty slot), the
// text-window library and the shell base fresh, no tree held.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dosfiles/dirtree.h"
#include "platform/dos/dos_fixture.h"
#include "platform/term/headless.h"
#include "shell/globals.h"
#include "shell/textwin/textwin.h"

class TreeTest : public DosTest {
 protected:
  void SetUp() override {
    DosTest::SetUp();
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
    DosTest::TearDown();
  }

  // Folders below C:, each given as a host path relative to the drive ("A/A1").
  void dirs(std::initializer_list<std::string> rel) const {
    for (const auto& r : rel) std::filesystem::create_directories(home + "C/" + r);
  }
  void file(const std::string& rel, const std::string& content = "x") const {
    write_host("C/" + rel, content);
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
