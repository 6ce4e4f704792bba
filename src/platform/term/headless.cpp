// The headless backend of the screen tests. Input is a queue the test fills; a wait with
// nothing queued runs the script's next step. Time is the virtual clock.
#include "platform/term/headless.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>

#include "platform/term/cp437.h"
#include "platform/term/terminal.h"
#include "platform/term/video.h"

namespace headless {
namespace {

using kvideo::Event;

// Esc keys fed to a program left waiting after the script ended, before giving up.
constexpr int kUnwindKeys = 200;
// A fixed start makes screens that show the date or time repeatable. The last field, 4, goes with
// Thursday, so it must change along with the date.
constexpr kclock::DateTime kDefaultStart{2026, 1, 15, 10, 0, 0, 0, 4};

// Everything one run collects. start() replaces it whole, so no input, step or failure carries
// over into the next run.
struct State {
  std::deque<Event> input;
  std::deque<Step> steps;
  int waits = 0;
  int shows = 0;
  bool failed = false;
  std::string failure;
  int unwind_fed = 0;
  int patience = 1000;
  // Counts unchanged-screen idle calls in a row; a delivered event, a counted wait or a changed
  // screen sets it back to 0.
  int idle_polls = 0;
  std::array<kvideo::Cell, kvideo::kCells> idle_snapshot{};
  bool suspended = false;
  // Speaker
  unsigned tone_hz = 0;
  // Meaningful only while tone_hz is not 0.
  int64_t tone_start = 0;
  std::vector<Tone> sequence;
  std::vector<std::vector<Tone>> beeps;
};

// Null outside start() and stop(). The free functions that use it test for that, but the backend
// methods do not, so the backend may be installed only while a State exists.
State* g = nullptr;

// Only the first call records the failure, so the dump shows the screen where the script ran out,
// before the Esc keys alter it.
void fail_waiting() {
  if (!g->failed) {
    g->failed = true;
    g->failure = "the program waits for a key and the script has ended\n" + dump();
  }
  // The count is tested before it grows: calls 1 to 200 each queue an Esc, and call 201 aborts.
  if (g->unwind_fed++ >= kUnwindKeys) {
    std::fprintf(stderr, "%s\nthe program did not end after %d Esc keys\n", g->failure.c_str(),
                 kUnwindKeys);
    std::abort();
  }
  Event ev;
  ev.kind = Event::kKey;
  ev.key = 0x011B;
  g->input.push_back(ev);
}

// Holds no data of its own. All state is reached through g, so the one static object serves every
// run.
struct Headless final : kvideo::Backend {
  void show() override { ++g->shows; }
  bool poll(Event& ev) override {
    if (g->input.empty()) return false;
    ev = g->input.front();
    g->input.pop_front();
    g->idle_polls = 0;
    return true;
  }
  // May return with nothing queued, after a step that added no input, so the caller has to poll
  // and wait again; that next wait runs the next step. A negative timeout means no limit, and only
  // such a wait can fail when the script is finished.
  void wait(int timeout_ms) override {
    if (!g->input.empty()) return;
    ++g->waits;
    g->idle_polls = 0;
    if (!g->steps.empty()) {
      // The step leaves the queue before it runs, so steps_left() called inside it no longer
      // counts it, and then() called inside it adds behind the remaining steps.
      Step s = std::move(g->steps.front());
      g->steps.pop_front();
      if (s) s();
      // When the step queued input, the wait ends at once and the clock stays where it was.
      if (!g->input.empty() || timeout_ms < 0) return;
    } else if (timeout_ms < 0) {
      fail_waiting();
      return;
    }
    // A timed wait that got no input lasts its full length, with or without a step.
    kclock::advance_ms(timeout_ms);
  }
  // The call that sees a changed screen only takes a snapshot. With a patience of 1000, the 1000th
  // unchanged call after it becomes an unlimited wait.
  void idle() override {
    auto mem = kvideo::memory();
    if (std::equal(mem.begin(), mem.end(), g->idle_snapshot.begin())) {
      if (++g->idle_polls >= g->patience) wait(-1);
    } else {
      std::copy(mem.begin(), mem.end(), g->idle_snapshot.begin());
      g->idle_polls = 0;
    }
  }
  void suspend() override { g->suspended = true; }
  void resume() override { g->suspended = false; }
  bool suspended() const override { return g->suspended; }
  // Each call closes the tone before it. 440 at 0 ms, 880 at 100 ms and 0 at 150 ms give one beep
  // of {440, 100} and {880, 50}. Silence with no tone sounding records nothing.
  void tone(unsigned hz) override {
    int64_t now = kclock::monotonic_ms();
    if (g->tone_hz != 0) g->sequence.push_back(Tone{g->tone_hz, now - g->tone_start});
    g->tone_hz = hz;
    g->tone_start = now;
    if (hz == 0 && !g->sequence.empty()) {
      g->beeps.push_back(std::move(g->sequence));
      // A moved-from vector has unspecified contents, so it is emptied explicitly before the next
      // sequence.
      g->sequence.clear();
    }
  }
  bool has_mouse() override { return true; }
  void mouse_cursor(bool, uint16_t, uint16_t) override {}
};

Headless g_backend;

void push(const Event& ev) {
  if (g) g->input.push_back(ev);
}

bool valid(int row, int col) {
  return row >= 0 && row < kvideo::kRows && col >= 0 && col < kvideo::kCols;
}

}  // namespace

// The new State must exist before the backend is installed, because the backend reads g unchecked.
void start(const kclock::DateTime* at) {
  delete g;
  g = new State;
  kvideo::fill(kvideo::kBlank);
  kvideo::set_cursor(0, 0);
  kvideo::set_cursor_visible(true);
  kclock::set_virtual(at ? *at : kDefaultStart);
  kvideo::install(&g_backend);
}

void stop() {
  // Another backend installed in the meantime is left in place. Ours is removed before g is
  // deleted, so no call can reach it without a State.
  if (kvideo::backend() == &g_backend) kvideo::install(nullptr);
  delete g;
  g = nullptr;
  kclock::set_real();
}

void key(uint16_t code) {
  Event ev;
  ev.kind = Event::kKey;
  ev.key = code;
  push(ev);
}

void keys(std::initializer_list<uint16_t> codes) {
  for (uint16_t c : codes) key(c);
}

// Takes one byte per key, so accented letters are given as code page 437 bytes, not UTF-8. 'a'
// becomes 0x1E61; '\x03' becomes the key 0x2E03, not a break, which needs ctrl_c().
void type(std::string_view text) {
  for (char c : text) {
    uint16_t k = kterm::ascii_key(static_cast<uint8_t>(c));
    // Bytes without a US key get scan code 0, as the terminal decoder does for typed accents. The
    // cast stops sign extension: 0x82 gives 0x0082, not 0xFF82.
    if (k == 0) k = static_cast<uint8_t>(c);
    key(k);
  }
}

void mouse(int row, int col, uint8_t buttons) {
  Event ev;
  ev.kind = Event::kMouse;
  ev.row = row;
  ev.col = col;
  ev.buttons = buttons;
  push(ev);
}

void click(int row, int col, uint8_t button) {
  mouse(row, col, button);
  mouse(row, col, 0);
}

void ctrl_c() {
  Event ev;
  ev.kind = Event::kBreak;
  push(ev);
}

size_t pending() { return g ? g->input.size() : 0; }

void then(Step s) {
  if (g) g->steps.push_back(std::move(s));
}
void steps(std::initializer_list<Step> s) {
  for (const Step& st : s) then(st);
}
size_t steps_left() { return g ? g->steps.size() : 0; }
int waits() { return g ? g->waits : 0; }
void set_poll_patience(int polls) {
  if (g) g->patience = polls < 1 ? 1 : polls;
}

bool failed() { return g && g->failed; }
const std::string& failure() {
  // Gives the returned reference something to refer to when no run is active. Otherwise it refers
  // into the State and ends with the next start() or stop().
  static const std::string none;
  return g ? g->failure : none;
}

// Stops at the first cell off the screen: 5 characters from column 78 of 80 yield 2, and a
// negative column yields an empty string.
std::string text(int row, int col, int len) {
  std::string out;
  for (int c = col; c < col + len; ++c) {
    if (!valid(row, c)) break;
    cp437::append_utf8(out, cp437::to_unicode(kvideo::get(row, c).ch));
  }
  return out;
}

std::string line(int row) { return text(row, 0, kvideo::kCols); }

std::string screen() {
  std::string out;
  for (int r = 0; r < kvideo::kRows; ++r) out += line(r) + '\n';
  return out;
}

// Unlike text(), this does no range check, so row and col must lie on the screen.
uint8_t ch(int row, int col) { return kvideo::get(row, col).ch; }
uint8_t attr(int row, int col) { return kvideo::get(row, col).attr; }

std::string attrs(int row, int col, int len) {
  std::string out;
  char buf[3];
  for (int c = col; c < col + len; ++c) {
    if (!valid(row, c)) break;
    std::snprintf(buf, sizeof buf, "%02X", kvideo::get(row, c).attr);
    out += buf;
  }
  return out;
}

std::string attrs() {
  std::string out;
  for (int r = 0; r < kvideo::kRows; ++r) out += attrs(r, 0, kvideo::kCols) + '\n';
  return out;
}

std::string dump() {
  std::string out = "screen:\n";
  char buf[64];
  for (int r = 0; r < kvideo::kRows; ++r) {
    std::snprintf(buf, sizeof buf, "%2d|", r);
    out += buf + line(r) + "|\n";
  }
  out += "attributes:\n" + attrs();
  std::snprintf(buf, sizeof buf, "cursor %d,%d %s\n", kvideo::cursor_row(), kvideo::cursor_col(),
                kvideo::cursor_visible() ? "shown" : "hidden");
  out += buf;
  return out;
}

// Searches row by row, so text that runs over a row end is not found. An empty needle matches at
// {0, 0}.
std::pair<int, int> find(std::string_view needle) {
  for (int r = 0; r < kvideo::kRows; ++r) {
    std::string l = line(r);
    size_t at = l.find(needle);
    if (at == std::string::npos) continue;
    // Column = characters (not bytes) before the match.
    int col = 0;
    // Continuation bytes (10xxxxxx) are not counted. In a row starting "│ Name", "Name" is at byte
    // 4, since the bar takes three bytes, but at column 2.
    for (size_t i = 0; i < at; ++i)
      if ((static_cast<uint8_t>(l[i]) & 0xC0) != 0x80) ++col;
    return {r, col};
  }
  return {-1, -1};
}

int cursor_row() { return kvideo::cursor_row(); }
int cursor_col() { return kvideo::cursor_col(); }
bool cursor_visible() { return kvideo::cursor_visible(); }
bool suspended() { return g && g->suspended; }
int shows() { return g ? g->shows : 0; }

// Returns a copy, without a sequence still sounding.
std::vector<std::vector<Tone>> beeps() { return g ? g->beeps : std::vector<std::vector<Tone>>{}; }
// Drops finished beeps only; a sequence in progress goes on and is recorded when silence comes.
void clear_beeps() {
  if (g) g->beeps.clear();
}

}  // namespace headless
