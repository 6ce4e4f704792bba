// The key reader. Keys come from two buffers: the library's own (kbput, read first) and
// the keyboard's (keys decoded by the backend). A hot key of the current table runs its
// function inside the reader; while it runs, that same key is an ordinary key, so a hot
// key's function cannot re-enter itself.
#include "shell/textwin/wkeys.h"

#include <algorithm>
#include <deque>
#include <vector>

#include "platform/brk.h"
#include "platform/clock.h"
#include "shell/textwin/wintern.h"
#include "shell/textwin/wwin.h"

KBINFO kbinfo{};

namespace {

constexpr size_t kLibBufferSize = 16;
constexpr size_t kKeyboardBufferSize = 64;  // type-ahead beyond this is dropped
// Longest a wait blocks before the keyboard-wait hook runs again.
constexpr int kHookSliceMs = 50;

std::deque<unsigned> g_lib;       // kbput
std::deque<unsigned> g_keyboard;  // decoded by the backend
std::vector<unsigned> g_running;  // hot keys whose functions are running
int64_t g_checked_at = -1;        // when kbmhit last looked at the device

void keyboard_push(unsigned k) {
  if (g_keyboard.size() < kKeyboardBufferSize) g_keyboard.push_back(k);
}

bool take(unsigned& k, bool lib_first) {
  if (lib_first && !g_lib.empty()) {
    k = g_lib.front();
    g_lib.pop_front();
    return true;
  }
  twin::pump(lib_first);
  if (!g_keyboard.empty()) {
    k = g_keyboard.front();
    g_keyboard.pop_front();
    return true;
  }
  return false;
}

_onkey_t* find_hotkey(unsigned k) {
  for (_onkey_t* e = kbinfo.onkey; e; e = e->next)
    if (e->keycode == k) return e;
  return nullptr;
}

// Runs k's hot-key function if it has one. Returns the key the waiting routine sees:
// k itself, the pass code, or 0 when the hot key consumed it.
unsigned run_hotkey(unsigned k) {
  _onkey_t* e = find_hotkey(k);
  if (!e || !e->func || std::find(g_running.begin(), g_running.end(), k) != g_running.end())
    return k;
  unsigned pass = e->pass;  // the function may change the table
  g_running.push_back(k);
  // The function is a routine of its own (help, a prompt, a dialog): clicks are keys to
  // it as anywhere else, even when the wait it interrupts belongs to a menu that keeps
  // clicks from becoming keys.
  int inmenu = kbinfo.inmenu;
  kbinfo.inmenu = 0;
  e->func();
  kbinfo.inmenu = inmenu;
  g_running.erase(std::find(g_running.begin(), g_running.end(), k));
  return pass;
}

// The one wait loop: returns a key, or -1 when timeout_ms (>= 0) ran out.
int wait_key(int64_t timeout_ms) {
  const int64_t deadline = timeout_ms >= 0 ? kclock::monotonic_ms() + timeout_ms : -1;
  for (;;) {
    kbreak::poll();
    // The flush point of every key read: what was drawn (a prompt a hot key opened, a
    // notice after a long run) is on the terminal before a key is taken, so even a key
    // typed ahead answers what the user could see.
    kvideo::show();
    unsigned k;
    if (take(k, true)) {
      k = run_hotkey(k);
      if (k != 0) return static_cast<int>(k);
      continue;
    }
    if (kbreak::pending()) continue;  // a break read just now is handled before waiting
    if (kbinfo.kbloop) {
      kbinfo.kbloop();
      kvideo::show();  // what the hook drew (the clock)
    }
    if (deadline >= 0) {
      int64_t left = deadline - kclock::monotonic_ms();
      if (left <= 0) return -1;
      kvideo::wait(static_cast<int>(std::min<int64_t>(left, kHookSliceMs)));
    } else {
      // The backend returns within its own slice when a hook needs to run; the headless
      // one runs the script's next step here.
      kvideo::wait(-1);
    }
  }
}

}  // namespace

namespace twin {

void pump(bool convert) {
  kvideo::Event ev;
  while (kvideo::poll(ev)) {
    switch (ev.kind) {
      case kvideo::Event::kKey: keyboard_push(ev.key); break;
      case kvideo::Event::kBreak:
        // Stop here: what was typed after the break is read after its handler ran.
        kbreak::raise();
        return;
      case kvideo::Event::kMouse: {
        unsigned k = mouse_event(ev);
        if (k && convert) keyboard_push(k);
        break;
      }
      default: break;
    }
  }
}

void reset_keys() {
  freonkey(kbinfo.onkey);
  kbinfo = KBINFO{};
  g_lib.clear();
  g_keyboard.clear();
  g_running.clear();
  g_checked_at = -1;
}

}  // namespace twin

int setonkey(unsigned keycode, KeyFunc func, unsigned pass) {
  _onkey_t* e = find_hotkey(keycode);
  if (e && !func) {
    if (e->prev) e->prev->next = e->next;
    else kbinfo.onkey = e->next;
    if (e->next) e->next->prev = e->prev;
    delete e;
    return 0;
  }
  if (!func) return 0;
  if (e) {
    e->func = func;
    e->pass = pass;
    return 0;
  }
  auto* n = new (std::nothrow) _onkey_t{nullptr, nullptr, keycode, func, pass};
  if (!n) {
    winfo.werrno = W_ALLOCERR;
    return 1;
  }
  _onkey_t* last = kbinfo.onkey;
  while (last && last->next) last = last->next;
  n->prev = last;
  if (last) last->next = n;
  else kbinfo.onkey = n;
  return 0;
}

_onkey_t* chgonkey(_onkey_t* table) {
  _onkey_t* old = kbinfo.onkey;
  kbinfo.onkey = table;
  return old;
}

void freonkey(_onkey_t* table) {
  bool current = table == kbinfo.onkey;
  while (table) {
    _onkey_t* next = table->next;
    delete table;
    table = next;
  }
  if (current) kbinfo.onkey = nullptr;
}

KeyFunc kbsethook(KeyFunc hook) {
  KeyFunc old = kbinfo.kbloop;
  kbinfo.kbloop = hook;
  return old;
}

unsigned getxch() { return static_cast<unsigned>(wait_key(-1)); }
unsigned waitkey() { return getxch(); }

int waitkeyt(int ticks) {
  if (ticks < 0) ticks = 0;
  return wait_key(static_cast<int64_t>(ticks) * 10000 / 182);
}

int kbmhit() {
  kbreak::poll();
  if (!g_lib.empty() || !g_keyboard.empty()) return 1;
  // A busy loop asks after every unit of its work; the device is looked at, and the
  // screen brought up to date, only as often as the backend needs, so asking in between
  // costs a clock read. Nothing here waits: the waiting belongs to the loops that wait.
  kvideo::Backend* b = kvideo::backend();
  if (b && b->input_check_ms() > 0) {
    const int64_t now = kclock::monotonic_ms();
    if (g_checked_at >= 0 && now - g_checked_at < b->input_check_ms()) return 0;
    g_checked_at = now;
  }
  kvideo::show();
  twin::pump(true);
  kbreak::poll();
  if (g_keyboard.empty() && b) b->idle();
  return g_lib.empty() && g_keyboard.empty() ? 0 : 1;
}

void kbclear() {
  g_lib.clear();
  twin::pump(true);
  g_keyboard.clear();
}

int kbput(unsigned keycode) {
  if (g_lib.size() >= kLibBufferSize) return 1;
  g_lib.push_back(keycode);
  return 0;
}

void delay_(unsigned ms) {
  kvideo::show();
  kclock::sleep_ms(ms);
}

void kbwait_(unsigned ms) {
  kvideo::show();
  kvideo::wait(static_cast<int>(ms));
  // Whatever ended the wait is taken in by the next key check, however recent the last.
  g_checked_at = -1;
}

int kbrawgetc() {
  for (;;) {
    kvideo::show();  // as in wait_key: shown before a key is taken
    unsigned k;
    if (take(k, false)) return static_cast<int>(k & 0xFF);
    kvideo::wait(-1);
  }
}
