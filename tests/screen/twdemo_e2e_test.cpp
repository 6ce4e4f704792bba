// twdemo under tmux at 80x25, as a user would see it: box drawing arrives as Unicode,
// F1, Alt-S, Ctrl-J and a mouse click are decoded, and the terminal is given back as it
// was at the end.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/clock.h"

namespace {

std::string g_socket;

std::string run(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

std::string tmux(const std::string& args) { return run("tmux -L " + g_socket + " " + args + " 2>&1"); }

std::string capture() { return tmux("capture-pane -p -t demo"); }

// Waits (bounded) until the pane shows text; returns the last capture.
std::string wait_for(const std::string& text) {
  std::string screen;
  for (int i = 0; i < 100; ++i) {
    screen = capture();
    if (screen.find(text) != std::string::npos) break;
    kclock::sleep_ms(50);
  }
  return screen;
}

class TwdemoE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    if (system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
    const char* build = std::getenv("KESTRANE_BUILD");
    ASSERT_NE(build, nullptr);
    g_socket = "kestrane-twdemo-" + std::to_string(getpid());
    std::string cmd = "sh -c 'echo BEFORE-DEMO; TERM=tmux-256color " + std::string(build) +
                      "/twdemo; echo AFTER-DEMO; sleep 30'";
    tmux("-f /dev/null new-session -d -s demo -x 80 -y 25 \"" + cmd + "\"");
  }
  void TearDown() override { tmux("kill-server"); }
};

TEST_F(TwdemoE2E, DrawsDecodesKeysAndMouseAndRestoresTheScreen) {
  std::string screen = wait_for("Text-window demo");
  ASSERT_NE(screen.find("╔"), std::string::npos) << screen;
  EXPECT_NE(screen.find("╡Text-window demo╞"), std::string::npos) << screen;
  EXPECT_NE(screen.find("╟──"), std::string::npos) << screen;
  EXPECT_NE(screen.find("░▒▓"), std::string::npos) << screen;
  EXPECT_NE(screen.find("tag ► mark ■"), std::string::npos) << screen;

  tmux("send-keys -t demo F1 M-s C-j F10");
  screen = wait_for("4400");
  EXPECT_NE(screen.find("Keys: 3B00 1F00 1C0A 4400"), std::string::npos) << screen;

  // A left click at row 5, column 10: press and release in SGR mouse form.
  tmux("send-keys -t demo -H 1b 5b 3c 30 3b 31 31 3b 36 4d 1b 5b 3c 30 3b 31 31 3b 36 6d");
  screen = wait_for("Click: 5,10");
  EXPECT_NE(screen.find("Click: 5,10"), std::string::npos) << screen;
  EXPECT_NE(screen.find("4400 1C0D"), std::string::npos) << screen;  // the click as Enter

  tmux("send-keys -t demo q");
  screen = wait_for("AFTER-DEMO");
  EXPECT_NE(screen.find("BEFORE-DEMO"), std::string::npos) << screen;
  EXPECT_NE(screen.find("twdemo ended"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("╔"), std::string::npos) << screen;
}

}  // namespace
