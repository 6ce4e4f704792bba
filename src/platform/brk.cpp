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

void on_sigint(int) { g_pending = 1; }

}  // namespace

void install_signal() {
  if (g_installed) return;
  struct sigaction sa{};
  sa.sa_handler = on_sigint;
  sigemptyset(&sa.sa_mask);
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
  if (!g_pending || g_in_handler) return 1;
  g_pending = 0;
  if (g_handler == nullptr) std::exit(kAbortStatus);
  g_in_handler = true;
  int answer = g_handler();
  g_in_handler = false;
  if (answer == 0) std::exit(kAbortStatus);
  return 1;
}

}  // namespace kbreak
