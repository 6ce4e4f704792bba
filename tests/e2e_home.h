// The real kestrane binary under tmux on a demo home made by the same script as `make run`,
// in a scratch folder of its own, and the keys a user presses to get about in it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/clock.h"
#include "tmux_session.h"

namespace e2e {

inline const std::string kMenuBar = "Catalogs                Migrated Files";

// Skips without tmux; a fixture that adds to it calls DemoHome::SetUp() first and returns
// when that skipped or failed.
class DemoHome : public ::testing::Test {
 protected:
  std::filesystem::path home;
  std::string build;

  void SetUp() override {
    if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
    build = KESTRANE_BUILD_DIR;
    char tmpl[] = "/tmp/ke2eXXXXXX";
    const char* scratch = mkdtemp(tmpl);
    ASSERT_NE(scratch, nullptr) << "no scratch folder";
    home = std::filesystem::path(scratch) / "demo";
    std::string mk = "sh " + std::string(KESTRANE_SOURCE_DIR) + "/tools/mkdemo.sh " + build + " " +
                     home.string() + " >/dev/null";
    ASSERT_EQ(std::system(mk.c_str()), 0);
  }
  void TearDown() override {
    if (!home.empty()) std::filesystem::remove_all(home.parent_path());
  }
  bool set_up_stopped() { return IsSkipped() || HasFatalFailure(); }

  // Kestrane on this home; its exit status lands on the pane as EXIT=<status>, and the pane
  // stays so that it can be read.
  std::unique_ptr<TmuxSession> start(const std::string& name) {
    return std::make_unique<TmuxSession>(name, "sh -c 'KESTRANE_HOME=" + home.string() +
                                                   " TERM=tmux-256color " + build +
                                                   "/kestrane; echo EXIT=\\$?; sleep 30'");
  }
};

// Waits for text, `rounds` times the session's wait at most, and fails the test, with the
// screen, when it never comes.
inline std::string expect_shown(TmuxSession& k, const std::string& text, int rounds = 1) {
  std::string screen;
  for (int i = 0; i < rounds && screen.find(text) == std::string::npos; ++i) screen = k.wait_for(text);
  EXPECT_NE(screen.find(text), std::string::npos) << "never shown: " << text << "\n" << screen;
  return screen;
}

// Screens drop type-ahead while they draw: a key that arrives then is dropped on purpose.
// Such a key is sent again until what it shows appears.
inline std::string press_until(TmuxSession& k, const std::string& keys, const std::string& text) {
  std::string screen;
  for (int attempt = 0; attempt < 4; ++attempt) {
    k.send(keys);
    for (int i = 0; i < 40; ++i) {
      screen = k.capture();
      if (screen.find(text) != std::string::npos) return k.settled(screen, text);
      kclock::sleep_ms(50);
    }
  }
  ADD_FAILURE() << keys << " never showed " << text << "\n" << screen;
  return screen;
}

// Past the warning about the missing settings file, to the menu bar.
inline void to_menu(TmuxSession& k) {
  expect_shown(k, "WARNING.");
  k.send("Enter");
  expect_shown(k, kMenuBar);
}

// From the menu bar, Catalogs > Select of the catalog `name`, which heads the list.
inline void select_catalog(TmuxSession& k, const std::string& name) {
  k.send("c");
  k.send("s");
  expect_shown(k, name + "   ");
  k.send("Enter");
  expect_shown(k, "Catalog: " + name);
}

// Answers yes to the exit question and expects the program to end with status 0.
inline void confirm_exit(TmuxSession& k) {
  expect_shown(k, "Do you wish to exit?");
  k.send("y");
  std::string screen = expect_shown(k, "EXIT=");
  EXPECT_NE(screen.find("EXIT=0"), std::string::npos) << screen;
}

}  // namespace e2e
