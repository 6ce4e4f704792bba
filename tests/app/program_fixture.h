// Fixture for screen tests of the whole program on the headless backend: a private home
// with the built dictionary and help file, a C: drive, and a fresh library and clock.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/term/headless.h"
#include "shell/config.h"
#include "shell/globals.h"
#include "app/kestrane.h"
#include "shell/prompts.h"
#include "shell/textwin/textwin.h"

class ProgramTest : public ::testing::Test {
 protected:
  std::filesystem::path home;

  void SetUp() override {
    char tmpl[] = "/tmp/kprogXXXXXX";
    home = mkdtemp(tmpl);
    std::filesystem::path build = KESTRANE_BUILD_DIR;
    std::filesystem::copy_file(build / "kestrane.dbd", home / "kestrane.dbd");
    std::filesystem::copy_file(build / "KESTRANE.HLP", home / "KESTRANE.HLP");
    std::filesystem::create_directory(home / "C");
    std::ofstream(home / "kestrane.drv") << "C: " << (home / "C").string() << "\n";
    setenv("KESTRANE_HOME", home.c_str(), 1);
    setenv("SHELL", "/bin/true", 1);
    std::snprintf(acKestranePath, sizeof acKestranePath, "%s/", home.c_str());
    headless::start();
    textwin_reset();
    shell_reset();
  }
  void TearDown() override {
    // The program's hot-key tables and notices outlive a run; free them so runs do not
    // pile up.
    shell_reset();
    EXPECT_FALSE(headless::failed()) << headless::failure();
    EXPECT_EQ(headless::steps_left(), 0u) << "script steps never ran\n" << headless::dump();
    textwin_reset();
    headless::stop();
    std::filesystem::remove_all(home);
  }
  // Writes the settings file, so start-up has no warning to show.
  void write_config() {
    SetConfigDefaults();
    ASSERT_EQ(WriteKestraneConfigFile(), 0);
  }
  // Screen tests of single prompts: the screen without the program around it.
  void video_only() { videoinit(); }
};
