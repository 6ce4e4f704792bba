// twdemo under tmux at 80x25, as a user would see it: box drawing arrives as Unicode,
// F1, Alt-S, Ctrl-J and a mouse click are decoded, and the terminal is given back as it
// was at the end.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "tmux_session.h"

namespace {

class TwdemoE2E : public ::testing::Test {
 protected:
  std::unique_ptr<TmuxSession> demo;
  void SetUp() override {
    if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
    const char* build = std::getenv("KESTRANE_BUILD");
    ASSERT_NE(build, nullptr);
    demo = std::make_unique<TmuxSession>(
        "twdemo", "sh -c 'echo BEFORE-DEMO; TERM=tmux-256color " + std::string(build) +
                      "/twdemo; echo AFTER-DEMO; sleep 30'");
  }
};

TEST_F(TwdemoE2E, DrawsDecodesKeysAndMouseAndRestoresTheScreen) {
  std::string screen = demo->wait_for("Text-window demo");
  ASSERT_NE(screen.find("╔"), std::string::npos) << screen;
  EXPECT_NE(screen.find("╡Text-window demo╞"), std::string::npos) << screen;
  EXPECT_NE(screen.find("╟──"), std::string::npos) << screen;
  EXPECT_NE(screen.find("░▒▓"), std::string::npos) << screen;
  EXPECT_NE(screen.find("tag ► mark ■"), std::string::npos) << screen;

  demo->send("F1 M-s C-j F10");
  screen = demo->wait_for("4400");
  EXPECT_NE(screen.find("Keys: 3B00 1F00 1C0A 4400"), std::string::npos) << screen;

  // A left click at row 5, column 10: press and release in SGR mouse form.
  demo->send("-H 1b 5b 3c 30 3b 31 31 3b 36 4d 1b 5b 3c 30 3b 31 31 3b 36 6d");
  screen = demo->wait_for("Click: 5,10");
  EXPECT_NE(screen.find("Click: 5,10"), std::string::npos) << screen;
  EXPECT_NE(screen.find("4400 1C0D"), std::string::npos) << screen;  // the click as Enter

  demo->send("q");
  screen = demo->wait_for("AFTER-DEMO");
  EXPECT_NE(screen.find("BEFORE-DEMO"), std::string::npos) << screen;
  EXPECT_NE(screen.find("twdemo ended"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("╔"), std::string::npos) << screen;
}

}  // namespace
