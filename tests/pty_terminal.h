// An 80x25 pseudo-terminal for the terminal backend, its output read away by a thread:
// what the backend's tests and benchmarks run it on. Stops the backend when it goes.
#pragma once

#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "platform/term/terminal.h"

struct Pty {
  int master = -1, slave = -1;
  FILE* in = nullptr;
  FILE* out = nullptr;
  std::thread drain;
  // With keep set before open(), everything the backend writes is kept in seen.
  bool keep = false;
  std::mutex seen_mutex;
  std::string seen;
  std::string output() {
    std::lock_guard<std::mutex> lock(seen_mutex);
    return seen;
  }
  bool open() {
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) return false;
    in = fdopen(dup(slave), "r");
    out = fdopen(dup(slave), "w");
    drain = std::thread([this] {
      char buf[65536];
      for (ssize_t n; (n = ::read(master, buf, sizeof buf)) > 0;) {
        if (!keep) continue;
        std::lock_guard<std::mutex> lock(seen_mutex);
        seen.append(buf, static_cast<size_t>(n));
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
