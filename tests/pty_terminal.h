// An 80x25 pseudo-terminal for the terminal backend, its output read away by a thread:
// what the backend's tests and benchmarks run it on. Stops the backend when it goes.
#pragma once

#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

#include "platform/term/terminal.h"

struct Pty {
  int master = -1, slave = -1;
  FILE* in = nullptr;
  FILE* out = nullptr;
  std::thread drain;
  bool open() {
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) return false;
    in = fdopen(dup(slave), "r");
    out = fdopen(dup(slave), "w");
    drain = std::thread([this] {
      char buf[65536];
      while (::read(master, buf, sizeof buf) > 0) {
      }
    });
    return in && out;
  }
  ~Pty() {
    kterm::stop();
    if (out) fclose(out);
    if (in) fclose(in);
    if (slave >= 0) close(slave);
    if (drain.joinable()) {
      close(master);
      drain.join();
    }
  }
};
