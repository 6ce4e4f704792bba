// The help window on the headless screen: F1 inside a key wait opens the current
// category's topic, cross-references are followed and returned from, the text scrolls,
// missing files and topics are said in the window, and everything found is put back.
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "screen/headless_fixture.h"
#include "shell/textwin/whelp.h"
#include "tools/khelpc/helpc.h"

namespace {

namespace fs = std::filesystem;

int g_opened = 0;
// The open function takes no arguments, so the count of its calls has to live in a global that the
// test resets.
void shadow() {
  ++g_opened;
  wshadow(0x07);
}
int g_f10 = 0;
void on_f10() { ++g_f10; }

struct HelpTest : HeadlessTest {
  fs::path dir;
  char path[512] = {};

  void SetUp() override {
    HeadlessTest::SetUp();
    // The category stack is global and outlives a test, so whatever an earlier one pushed is
    // popped until whelpop refuses.
    while (whelpop() == 0) {
    }
    // The process number keeps test processes that run at the same time out of each other's
    // directory.
    dir = fs::temp_directory_path() / ("khelpwin" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::string src =
        "@topic 0 Index\nThe index.\n"
        "@topic 1 Main menu\nWelcome.\nSee {Catalogs|2} or {the index|0}.\n";
    // With the two lines above, topic 1 has 25 lines. The window shows 15, on screen rows 6 to 20,
    // so this topic has to scroll.
    for (int i = 3; i <= 25; ++i) src += "Line " + std::to_string(i) + "\n";
    src += "@topic 2 Catalogs\nCatalog help.\n@topic 3 Long\n";
    for (int i = 1; i <= 20; ++i) src += "Plain " + std::to_string(i) + "\n";
    src += "Now {go on|2}.\n";
    std::vector<uint8_t> bytes;
    std::vector<std::string> errors;
    ASSERT_EQ(khelpc::compile(src, "t", bytes, errors), 0);
    std::ofstream(dir / "kestrane.hlp", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
    std::snprintf(path, sizeof path, "%s/kestrane.hlp", dir.c_str());
    ASSERT_EQ(whelpdef(path, key::F1, 0x4E, 0x4C, 0x4F, 0x74, shadow), 0);
  }
  void TearDown() override {
    fs::remove_all(dir);
    HeadlessTest::TearDown();
  }
};

TEST_F(HelpTest, F1InAKeyWaitShowsTheTopicAndCrossReferencesAreFollowedAndLeft) {
  // The file was written as kestrane.hlp, but whelpdef has put the name in capitals in the
  // caller's buffer. The buffer must therefore be writable, and opening the file must not depend
  // on case.
  EXPECT_EQ(std::string(path).substr(std::strlen(path) - 12), "KESTRANE.HLP");
  prints(10, 10, 0x1E, "underneath");
  setonkey(key::F10, on_f10, 0);
  g_f10 = 0;
  g_opened = 0;
  whelpcat(1);
  std::string before = headless::screen();
  // The key is only queued. The steps below run in turn while getxch at the end waits, and each
  // one queues the keys that lead to the next.
  headless::key(key::F1);
  headless::then([] {
    EXPECT_EQ(headless::text(5, 5, 1), "┌");
    EXPECT_EQ(headless::text(21, 75, 1), "┘");
    EXPECT_NE(headless::line(5).find("Main menu"), std::string::npos) << headless::dump();
    EXPECT_EQ(headless::text(6, 7, 8), "Welcome.");
    EXPECT_EQ(headless::attr(6, 7), 0x4C);
    // Text starts in column 7. "See " puts Catalogs at column 11, and its 8 letters with " or "
    // put the index at 23, the two columns checked for colour here and after Tab.
    EXPECT_EQ(headless::text(7, 7, 26), "See Catalogs or the index.");
    EXPECT_EQ(headless::attr(7, 11), 0x74) << "the chosen cross-reference";
    EXPECT_EQ(headless::attr(7, 23), 0x4F) << "another cross-reference";
    EXPECT_EQ(g_opened, 1) << "the open function";
    EXPECT_EQ(headless::text(20, 75, 1), "↓") << "more below";
    EXPECT_EQ(headless::text(6, 75, 1), "│");
    headless::keys({key::F10, key::Tab});  // no other hot key inside help
  });
  headless::then([] {
    EXPECT_EQ(g_f10, 0);
    EXPECT_EQ(headless::attr(7, 11), 0x4F);
    EXPECT_EQ(headless::attr(7, 23), 0x74);
    headless::keys({key::ShiftTab, key::Enter});
  });
  headless::then([] {
    // The new topic's title replaces the longer one before it, leaving nothing of it.
    std::string rule;
    for (int i = 0; i < 29; ++i) rule += "─";
    // The frame has 69 cells between its corners. The title with its two brackets takes 10 and
    // leaves 59, an odd number, so the right side gets 30 and the left 29.
    EXPECT_EQ(headless::text(5, 5, 71), "┌" + rule + "┤Catalogs├" + rule + "─┐");
    EXPECT_EQ(headless::text(6, 7, 13), "Catalog help.");
    // Topic 2 has one line, so the row below must have been cleared of the previous topic's text.
    EXPECT_EQ(headless::text(7, 7, 10), "          ");
    headless::key(key::Backspace);  // back to where it came from
  });
  headless::then([] {
    EXPECT_EQ(headless::text(6, 7, 8), "Welcome.");
    EXPECT_EQ(headless::attr(7, 11), 0x74);
    headless::key(key::End);  // scrolls to the last page
  });
  headless::then([] {
    EXPECT_EQ(headless::text(20, 7, 7), "Line 25");
    EXPECT_EQ(headless::text(6, 7, 7), "Line 11");
    EXPECT_EQ(headless::text(6, 75, 1), "↑") << "more above";
    EXPECT_EQ(headless::text(20, 75, 1), "│");
    // Home brings the Catalogs reference back into view, and only then can Enter follow it.
    headless::keys({key::Home, key::Enter});
  });
  headless::then([] {
    EXPECT_EQ(headless::text(6, 7, 8), "Catalog ");
    headless::keys({key::Esc, key::Esc});  // back, then closed at the first topic
  });
  headless::then([before] {
    EXPECT_EQ(headless::screen(), before);
    headless::keys({key::F10});
    headless::type("q");
  });
  // The low byte holds the character. Getting q here also shows that no key meant for the help
  // window leaked out to the caller.
  EXPECT_EQ(getxch() & 0xFF, static_cast<unsigned>('q'));
  EXPECT_EQ(g_f10, 1) << "the hot-key table is back";
}

TEST_F(HelpTest, OnlyAVisibleCrossReferenceCanBeFollowed) {
  whelpcat(3);
  headless::key(key::Enter);  // nothing chosen on the first page: Enter does nothing
  headless::then([] {
    EXPECT_NE(headless::line(5).find("Long"), std::string::npos);
    headless::key(key::Tab);  // the next reference, scrolled into view
  });
  headless::then([] {
    EXPECT_EQ(headless::text(20, 7, 10), "Now go on.");
    EXPECT_EQ(headless::attr(20, 11), 0x74);
    headless::key(key::Enter);
  });
  headless::then([] {
    EXPECT_EQ(headless::text(6, 7, 13), "Catalog help.");
    headless::keys({key::Esc, key::Esc});
  });
  whelpshow();
}

TEST_F(HelpTest, MissingTopicOrFileIsSaidInTheWindow) {
  struct Case {
    const char* file;
    int category;
    const char* says;
  };
  std::string missing = (dir / "GONE.HLP").string();
  std::string garbage = (dir / "junk.hlp").string();
  std::ofstream(garbage) << "not a help file at all";
  const Case cases[] = {
      {path, 99, "No help is available"},
      {missing.c_str(), 1, "cannot be opened"},
      {garbage.c_str(), 1, "not a help file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    // The copy includes the closing zero and is writable, as whelpdef needs. It lives until
    // whelpshow below has returned.
    std::vector<char> name(c.file, c.file + std::strlen(c.file) + 1);
    whelpdef(name.data(), key::F1, 0x4E, 0x4C, 0x4F, 0x74, nullptr);
    whelpcat(c.category);
    std::string says = c.says;
    headless::then([says] {
      std::string all = headless::screen();
      EXPECT_NE(all.find(says), std::string::npos) << headless::dump();
      // Without this key whelpshow would go on waiting; the message stays in the window until it
      // is closed.
      headless::key(key::Esc);
    });
    whelpshow();
  }
}

TEST(HelpCategories, StackPushesPopsAndRefusesToUnderflow) {
  while (whelpop() == 0) {
  }
  whelpcat(5);
  // whelppcat saves the current 5 and sets 6 in one call, while whelpush saves 6 and leaves it
  // current. The pops below therefore give 6, then 5.
  EXPECT_EQ(whelppcat(6), 0);
  EXPECT_EQ(whelpcurr(), 6);
  EXPECT_EQ(whelpush(), 0);
  whelpcat(7);
  EXPECT_EQ(whelpop(), 0);
  EXPECT_EQ(whelpcurr(), 6);
  EXPECT_EQ(whelpop(), 0);
  EXPECT_EQ(whelpcurr(), 5);
  EXPECT_NE(whelpop(), 0);
  EXPECT_EQ(whelpcurr(), 5);
  int pushed = 0;
  while (whelpush() == 0 && pushed < 1000) ++pushed;
  // The stack was empty before the loop, so 64 is its whole depth. The bound of 1000 ends the loop
  // if whelpush never refuses.
  EXPECT_EQ(pushed, 64);
  while (whelpop() == 0) {
  }
}

}  // namespace
