// A program under tmux at 80x25, driven as a user would: keys in, the pane read back.
// Each session has its own tmux server socket, killed with the session.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <string>
#include <utility>

#include "platform/clock.h"

class TmuxSession {
 public:
  // Starts `command` (run by sh) in a detached 80x25 session.
  explicit TmuxSession(const std::string& name, const std::string& command)
      : socket_("kestrane-" + name + "-" + std::to_string(getpid()) + "-" + std::to_string(++count())) {
    tmux("-f /dev/null new-session -d -s main -x 80 -y 25 \"" + command + "\"");
  }
  ~TmuxSession() { tmux("kill-server"); }
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  static bool available() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }

  std::string capture() { return tmux("capture-pane -p -t main"); }
  // The pane with its SGR sequences, as capture-pane -e gives it.
  std::string capture_sgr() { return tmux("capture-pane -e -p -t main"); }
  // A tmux format about the pane ("#{mouse_any_flag}"), without the line feed.
  std::string query(const std::string& format) {
    std::string v = tmux("display-message -p -t main '" + format + "'");
    while (!v.empty() && v.back() == '\n') v.pop_back();
    return v;
  }
  void resize(int cols, int rows) {
    tmux("resize-window -t main -x " + std::to_string(cols) + " -y " + std::to_string(rows));
  }
  // tmux key names ("F10", "Escape", "C-j"), or text with -l.
  void send(const std::string& keys) { tmux("send-keys -t main " + keys); }
  // Waits (up to about 20 seconds: a loaded CI machine can be slow to start a program)
  // until the pane shows text; returns the last capture.
  std::string wait_for(const std::string& text) {
    std::string screen;
    for (int i = 0; i < 400; ++i) {
      screen = capture();
      if (screen.find(text) != std::string::npos) return settled(screen, text);
      kclock::sleep_ms(50);
    }
    return screen;
  }
  // A capture can land while tmux is still taking in one redraw: the rows above the text
  // new, those below it old. The pane is read again until two captures agree, as long as
  // they still show text (a meter that keeps moving gets a few tries, then the last).
  std::string settled(std::string screen, const std::string& text) {
    for (int i = 0; i < 10; ++i) {
      kclock::sleep_ms(20);
      std::string next = capture();
      if (next == screen || next.find(text) == std::string::npos) break;
      screen = std::move(next);
    }
    return screen;
  }

 private:
  // Each session its own server: a server being killed must not take the next one along.
  static int& count() {
    static int n = 0;
    return n;
  }
  std::string tmux(const std::string& args) {
    std::string out;
    // UTF-8 whatever the locale of the machine: box drawing must survive the capture.
    FILE* p = popen(("LC_ALL=C.UTF-8 tmux -u -L " + socket_ + " " + args + " 2>&1").c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
  }
  std::string socket_;
};
