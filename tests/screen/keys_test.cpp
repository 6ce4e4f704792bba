// The key reader on the headless backend: hot keys inside waits, table swaps, the two
// buffers, timed waits, the hook, Ctrl-Break, mouse clicks as keys, the raw console
// read, the speaker, and a script that ends while the program still waits.
#include <vector>

#include "platform/brk.h"
#include "screen/headless_fixture.h"

namespace {

int g_calls = 0;
std::vector<unsigned> g_inner;  // keys read inside a hot key's function
void count_call() { ++g_calls; }
void read_inside() {
  ++g_calls;
  g_inner.push_back(getxch());
}

class Keys : public HeadlessTest {
 protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    g_calls = 0;
    g_inner.clear();
  }
};

TEST_F(Keys, HotKeyRunsInsideTheWaitAndIsConsumedOrPassed) {
  ASSERT_EQ(setonkey(key::F2, count_call, 0), 0);
  ASSERT_EQ(setonkey(key::F3, count_call, key::Enter), 0);
  headless::keys({key::F2, 0x1E61, key::F3});
  EXPECT_EQ(getxch(), 0x1E61u);  // F2 ran and was consumed
  EXPECT_EQ(g_calls, 1);
  EXPECT_EQ(getxch(), key::Enter);  // F3's pass code
  EXPECT_EQ(g_calls, 2);
}

TEST_F(Keys, HotKeyFunctionMayWaitForKeysAndDoesNotReenterItself) {
  setonkey(key::F1, read_inside, 0);
  headless::keys({key::F1, key::F1, key::Esc});
  EXPECT_EQ(getxch(), key::Esc);
  EXPECT_EQ(g_calls, 1);
  EXPECT_EQ(g_inner, std::vector<unsigned>{key::F1});  // F1 inside its own function is a key
}

TEST_F(Keys, ChangingTablesReturnsThePreviousOneAndPuttingItBackRestoresIt) {
  setonkey(key::F1, count_call, 0);
  _onkey_t* help = chgonkey(nullptr);  // detach: an empty table is current
  ASSERT_NE(help, nullptr);
  EXPECT_EQ(help->keycode, key::F1);
  setonkey(key::AltS, count_call, 0);
  setonkey(key::F10, count_call, 0);
  _onkey_t* main_keys = chgonkey(help);
  ASSERT_NE(main_keys, nullptr);
  EXPECT_EQ(main_keys->keycode, key::AltS);
  EXPECT_EQ(main_keys->next->keycode, key::F10);
  EXPECT_EQ(main_keys->next->prev, main_keys);

  headless::keys({key::AltS, key::F1, key::Enter});
  EXPECT_EQ(getxch(), key::AltS);  // not hot under the help table
  EXPECT_EQ(getxch(), key::Enter);
  EXPECT_EQ(g_calls, 1);

  EXPECT_EQ(chgonkey(main_keys), help);
  headless::keys({key::AltS, key::F1});
  EXPECT_EQ(getxch(), key::F1);
  EXPECT_EQ(g_calls, 2);
  chgonkey(nullptr);
  freonkey(main_keys);
  freonkey(help);
}

TEST_F(Keys, LibraryBufferComesFirstAndIsBounded) {
  headless::key(0x1E61);
  EXPECT_EQ(kbput(key::Refresh), 0);
  EXPECT_EQ(kbmhit(), 1);
  EXPECT_EQ(getxch(), key::Refresh);
  EXPECT_EQ(getxch(), 0x1E61u);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(kbput(0x3920), 0);
  EXPECT_EQ(kbput(0x3920), 1);
  headless::key(key::Esc);
  kbclear();
  EXPECT_EQ(kbmhit(), 0);
  EXPECT_EQ(headless::pending(), 0u);
}

TEST_F(Keys, TimedWaitTimesOutInVirtualTimeOrReturnsTheKey) {
  const int64_t t0 = kclock::monotonic_ms();
  EXPECT_EQ(waitkeyt(36), -1);  // 36 ticks: about two seconds, at no cost
  const int64_t waited = kclock::monotonic_ms() - t0;
  EXPECT_GE(waited, 1978);
  EXPECT_LE(waited, 2000);
  headless::then([] { headless::key(key::Enter); });
  EXPECT_EQ(waitkeyt(36), static_cast<int>(key::Enter));
}

TEST_F(Keys, HookRunsWhileWaitingAndBreakIsHandledAtTheWait) {
  static int hook_calls;
  static int breaks;
  hook_calls = breaks = 0;
  kbsethook([] { ++hook_calls; });
  kbreak::Handler old = kbreak::set_handler([] {
    ++breaks;
    return 1;
  });
  headless::then([] {
    EXPECT_GE(hook_calls, 1);
    headless::ctrl_c();
    headless::key(key::Enter);
  });
  EXPECT_EQ(getxch(), key::Enter);
  EXPECT_EQ(breaks, 1);
  kbreak::set_handler(old);
}

TEST_F(Keys, ClicksBecomeEnterAndEscUnlessAMenuReadsTheMouse) {
  ASSERT_EQ(msinit(), 1);
  EXPECT_EQ(mouse.state & MS_CURSOR, MS_CURSOR);
  headless::click(5, 10, kvideo::kLeftButton);
  headless::click(6, 11, kvideo::kRightButton);
  EXPECT_EQ(getxch(), key::Enter);
  EXPECT_EQ(getxch(), key::Esc);

  kbinfo.inmenu = 1;
  msbclear();
  headless::click(7, 12, kvideo::kLeftButton);
  EXPECT_EQ(kbmhit(), 0);
  int row = 0, col = 0;
  EXPECT_EQ(msbreles(MS_LEFT, &row, &col), 1);
  EXPECT_EQ(row, 7);
  EXPECT_EQ(col, 12);
  msbclear();
  EXPECT_EQ(msbreles(MS_LEFT), 0);
  headless::mouse(9, 40, kvideo::kLeftButton);
  int buttons = 0;
  msstatus(&buttons, &row, &col);
  EXPECT_EQ(buttons, MS_LEFT);
  EXPECT_EQ(row, 9);
  EXPECT_EQ(col, 40);
  headless::mouse(9, 40, 0);
  kbclear();

  // A hot key pressed while a menu waits runs a routine of its own: a click is a key to
  // it, and the menu's flag is back when it returns.
  setonkey(key::F2, read_inside, 0);
  headless::key(key::F2);
  headless::then([] { headless::click(10, 10, kvideo::kLeftButton); });
  headless::then([] { headless::type("a"); });
  EXPECT_EQ(getxch(), 0x1E61u);
  EXPECT_EQ(g_inner, std::vector<unsigned>{key::Enter});
  EXPECT_EQ(kbinfo.inmenu, 1);
  kbinfo.inmenu = 0;
}

TEST_F(Keys, RawConsoleReadBypassesHotKeysAndTheLibraryBuffer) {
  setonkey(0x1372, count_call, 0);  // 'r'
  kbput(0x1E61);
  headless::key(0x1372);
  EXPECT_EQ(kbrawgetc(), 'r');
  EXPECT_EQ(g_calls, 0);
  EXPECT_EQ(getxch(), 0x1E61u);  // still there for the program
}

TEST_F(Keys, TonesAreRecordedAsSequences) {
  sound_(800);
  delay_(120);
  sound_(950);
  delay_(75);
  nosound_();
  sound_(440);
  delay_(10);
  nosound_();
  auto b = headless::beeps();
  ASSERT_EQ(b.size(), 2u);
  EXPECT_EQ(b[0], (std::vector<headless::Tone>{{800, 120}, {950, 75}}));
  EXPECT_EQ(b[1], (std::vector<headless::Tone>{{440, 10}}));
}

TEST_F(Keys, ScriptEndingWhileTheProgramWaitsFailsWithADumpAndUnwindsWithEsc) {
  wopen(0, 0, 2, 20, BT_SINGLE, 0x07, 0x07);
  wprints(0, 0, 0x07, "stuck here");
  headless::then([] { headless::key(0x1E61); });
  EXPECT_EQ(getxch(), 0x1E61u);
  EXPECT_FALSE(headless::failed());
  EXPECT_EQ(getxch(), key::Esc);  // fed to let the program end
  EXPECT_TRUE(headless::failed());
  EXPECT_NE(headless::failure().find("stuck here"), std::string::npos);
  headless::start();  // this failure was the point of the test
  textwin_reset();
  videoinit();
}

TEST_F(Keys, BusyWaitOnKbmhitMovesTheScriptOn) {
  headless::then([] { headless::key(key::Enter); });
  int polls = 0;
  while (!kbmhit()) ++polls;
  EXPECT_GT(polls, 0);
  EXPECT_EQ(getxch(), key::Enter);
}

}  // namespace
