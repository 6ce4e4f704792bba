// Ctrl-Break: a pending flag set from signal context, handled at poll points.
#include "platform/brk.h"

#include <signal.h>

#include <cstdlib>

namespace kbreak {
namespace {

volatile sig_atomic_t g_pending = 0;
bool g_in_handler = false;
bool g_installed = false;
Handler g_handler = nullptr;
// Set once the handler answers 0 and never cleared.
bool g_abort_owed = false;
void (*g_watch)() = nullptr;

void on_sigint(int) { g_pending = 1; }

}  // namespace

void install_signal() {
  if (g_installed) return;
  struct sigaction sa{};
  sa.sa_handler = on_sigint;
  sigemptyset(&sa.sa_mask);
  // SA_RESTART lets a system call that the signal interrupts resume where it can, instead of
  // failing with EINTR.
  sa.sa_flags = SA_RESTART;
  sigaction(SIGINT, &sa, nullptr);
  g_installed = true;
}

Handler set_handler(Handler h) {
  Handler old = g_handler;
  g_handler = h;
  return old;
}

void raise() { g_pending = 1; }
bool pending() { return g_pending != 0; }

int poll() {
  // An owed abort waits while the handler is running, so a poll made from inside the handler
  // returns.
  if (g_abort_owed && !g_in_handler) std::exit(kAbortStatus);
  if (ask() == 0) std::exit(kAbortStatus);
  return 1;
}

int ask() {
  if (!g_pending || g_in_handler) return 1;
  // Cleared before the handler runs, so a break raised meanwhile sets it again and stays pending.
  g_pending = 0;
  int answer = 0;
  if (g_handler != nullptr) {
    g_in_handler = true;
    answer = g_handler();
    g_in_handler = false;
  }
  if (answer == 0) g_abort_owed = true;
  return answer == 0 ? 0 : 1;
}

void set_watch(void (*fn)()) { g_watch = fn; }
void watch() {
  if (g_watch != nullptr && !g_in_handler) g_watch();
}

}  // namespace kbreak
