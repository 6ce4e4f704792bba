// Menus on the headless screen: a bar with pull-downs laid out as the main menu is, driven
// by keys; what the user sees, which functions run when, and how each level ends.
#include <string>
#include <vector>

#include "screen/headless_fixture.h"
#include "shell/textwin/whelp.h"
#include "shell/textwin/wmenu.h"

namespace {

std::vector<std::string> g_log;

// True when the Catalogs pull-down is drawn (its first item on screen row 7).
bool catalogs_open() { return headless::text(7, 13, 11) == "Add catalog"; }
bool migrated_open() { return headless::text(7, 36, 19) == "View/Search/Restore"; }

void log_call(const char* what) {
  g_log.push_back(std::string(what) + (catalogs_open() ? " catalogs-open" : "") +
                  (migrated_open() ? " migrated-open" : "") +
                  (kbinfo.inmenu ? " mouse-off" : "") + " help=" +
                  std::to_string(whelpcurr()));
}
void add_catalog() { log_call("add"); }
void select_catalog() { log_call("select"); }
void view_files() { log_call("view"); }
void update_headers() { log_call("headers"); }
void select_files() { log_call("files"); }
std::string g_seen;
void tag_file() { g_seen = headless::text(12, 22, 8); }

void shadow() { wshadow(0x07); }

// The main menu: bar on row 5, three pull-downs; every item but "Update disk Headers"
// closes its pull-down before it runs.
void build_main_menu() {
  wmenubeg(5, 0, 5, 79, BT_NONE, 0x76, 0x76, nullptr);
  wmenuitem(0, 11, "Catalogs", 'C', 1, M_HASPD, nullptr, 0);
  wmenubeg(6, 11, 13, 31, BT_SINGLE, 0x76, 0x70, shadow);
  wmenuitem(0, 0, "Add catalog", 'A', 4, M_CLOSE, add_catalog, 2);
  wmenuitem(1, 0, "Select catalog", 'S', 5, M_CLOSE, select_catalog, 3);
  wmenuitem(2, 0, "Locked item", 'L', 6, M_NOSEL | M_CLOSE, add_catalog, 4);
  wmenuend(5, M_PD, 19, 1, 0x76, 0x74, 0x70, 0x20);
  wmenuitem(0, 35, "Migrated Files", 'M', 2, M_HASPD, nullptr, 0);
  wmenubeg(6, 35, 11, 55, BT_SINGLE, 0x76, 0x70, shadow);
  wmenuitem(0, 0, "View/Search/Restore", 'V', 10, M_CLOSE, view_files, 8);
  wmenuitem(3, 0, "Update disk Headers", 'H', 13, 0, update_headers, 15);
  wmenuend(10, M_PD, 19, 0, 0x76, 0x74, 0x70, 0x20);
  wmenuitem(0, 59, "DOS Files", 'D', 3, M_HASPD, nullptr, 0);
  wmenubeg(6, 59, 8, 75, BT_SINGLE, 0x76, 0x70, shadow);
  wmenuitem(0, 0, "Select files", 'S', 15, M_CLOSE, select_files, 11);
  wmenuend(15, M_PD, 15, 1, 0x76, 0x74, 0x70, 0x20);
  wmenuend(1, M_HORZ, 0, 0, 0x76, 0x74, 0x70, 0x20);
}

struct MenuTest : HeadlessTest {
  void SetUp() override {
    HeadlessTest::SetUp();
    g_log.clear();
    while (whelpop() == 0) {
    }
    whelpcat(1);
  }
};

TEST_F(MenuTest, QuickLettersSelectAtOnceAndClosingItemsReturnToTheBar) {
  build_main_menu();
  std::string before = headless::screen();
  headless::type("c");  // the bar's letter opens the pull-down
  headless::then([] {
    EXPECT_TRUE(catalogs_open());
    // The initial item of the pull-down carries the bar; its help category is current.
    EXPECT_EQ(headless::attr(8, 13), 0x20);
    EXPECT_EQ(whelpcurr(), 3);
    EXPECT_EQ(headless::attr(7, 13), 0x74) << "quick letter";
    EXPECT_EQ(headless::attr(7, 14), 0x76);
    EXPECT_EQ(headless::attr(9, 13), 0x70) << "non-selectable";
    headless::type("l");  // a non-selectable item's letter does nothing
  });
  headless::then([] {
    EXPECT_TRUE(g_log.empty());
    headless::type("a");
  });
  headless::then([] {
    EXPECT_FALSE(catalogs_open());
    EXPECT_EQ(headless::attr(5, 11), 0x20) << "the bar stays on Catalogs";
    EXPECT_EQ(whelpcurr(), 1);
    headless::key(key::Esc);
  });
  EXPECT_EQ(wmenuget(), -1);
  EXPECT_EQ(winfo.werrno, W_ESCPRESS);
  EXPECT_EQ(g_log, std::vector<std::string>{"add help=2"});
  EXPECT_EQ(headless::screen(), before);
  EXPECT_EQ(whelpcurr(), 1);
}

TEST_F(MenuTest, LeftRightMoveBetweenPullDownsAndEscGoesUpOneLevel) {
  build_main_menu();
  headless::keys({key::Enter, key::Right});
  headless::then([] {
    EXPECT_FALSE(catalogs_open());
    EXPECT_TRUE(migrated_open());
    EXPECT_EQ(headless::attr(5, 35), 0x20);
    headless::keys({key::Left, key::Left});  // back to Catalogs, then round to DOS Files
  });
  headless::then([] {
    EXPECT_EQ(headless::text(7, 61, 12), "Select files");
    EXPECT_FALSE(catalogs_open());
    headless::key(key::Esc);  // only the pull-down closes
  });
  headless::then([] {
    EXPECT_EQ(headless::text(7, 61, 12), "            ");
    EXPECT_EQ(headless::attr(5, 59), 0x20);
    headless::keys({key::Down, key::Enter});  // Down opens it again; Enter runs the item
  });
  headless::then([] { headless::key(key::Esc); });
  EXPECT_EQ(wmenuget(), -1);
  EXPECT_EQ(winfo.werrno, W_ESCPRESS);
  EXPECT_EQ(g_log, std::vector<std::string>{"files help=11"});
}

TEST_F(MenuTest, ItemWithoutCloseFlagRunsWithItsPullDownOpenAndStaysThere) {
  build_main_menu();
  headless::type("mh");
  headless::then([] {
    EXPECT_TRUE(migrated_open());
    EXPECT_EQ(headless::attr(10, 36), 0x20) << "the bar stays on Update disk Headers";
    EXPECT_EQ(whelpcurr(), 15);
    headless::keys({key::Up, key::Esc, key::Esc});
  });
  EXPECT_EQ(wmenuget(), -1);
  EXPECT_EQ(g_log, std::vector<std::string>{"headers migrated-open help=15"});
}

TEST_F(MenuTest, ItemWithoutFunctionEndsTheMenuWithItsTag) {
  wmenubeg(10, 20, 13, 40, BT_SINGLE, 0x1E, 0x13, nullptr);
  wmenuitem(0, 0, "First", 'F', 'F', 0, nullptr, 0);
  wmenuitem(1, 0, "Tag file", 'T', 'T', M_CLOSE, tag_file, 42);
  wmenuend('F', M_VERT, 0, 1, 0x13, 0x1F, 0x10, 0x31);
  g_seen = "not run";
  headless::then([] {
    EXPECT_EQ(headless::text(12, 22, 8), "Tag file");
    headless::keys({key::Down, key::Enter});
  });
  EXPECT_EQ(wmenuget(), 'T');
  EXPECT_EQ(winfo.werrno, W_NOERROR);
  // A closing item at the top: its window is gone before the function runs.
  EXPECT_EQ(g_seen, "        ");

  wmenubeg(10, 20, 13, 40, BT_SINGLE, 0x1E, 0x13, nullptr);
  wmenuitem(0, 1, "First", 'F', 'F', 0, nullptr, 0);
  wmenuitem(1, 1, "Second", 'S', 'S', 0, nullptr, 0);
  wmenuend('S', M_VERT, 0, 0, 0x13, 0x1F, 0x10, 0x31);
  headless::key(key::Down);  // wraps round to the first
  headless::key(key::Enter);
  EXPECT_EQ(wmenuget(), 'F');
}

TEST_F(MenuTest, MenuInRowsAndColumnsMovesByRowWithUpDownAndInOrderWithLeftRight) {
  // A bar laid out in two rows moves between them as a menu of both types does.
  for (int type : {M_HORZ | M_VERT, M_HORZ}) {
    SCOPED_TRACE(type);
    wmenubeg(12, 26, 13, 51, BT_NONE, 0x67, 0x67, nullptr);
    wmenuitem(0, 0, "Original", 'O', 1, 0, nullptr, 21);
    wmenuitem(0, 11, "Prompt for Each", 'E', 3, 0, nullptr, 21);
    wmenuitem(1, 0, "Current", 'C', 2, 0, nullptr, 21);
    wmenuitem(1, 11, "Prompt for All", 'A', 4, 0, nullptr, 21);
    wmenuend(1, type, 0, 0, 0x67, 0x6E, 0x60, 0x76);
    headless::keys({key::Down, key::Right});  // Current, then Prompt for All
    headless::then([] {
      EXPECT_EQ(headless::attr(13, 37), 0x76);
      headless::keys({key::Up, key::Enter});  // the item above it
    });
    EXPECT_EQ(wmenuget(), 3);
  }
  // A one-row bar stays where it is on Up and Down.
  wmenubeg(20, 0, 20, 79, BT_NONE, 0x13, 0x13, nullptr);
  wmenuitem(0, 0, "Yes", 'Y', 1, 0, nullptr, 16);
  wmenuitem(0, 5, "No", 'N', 0, 0, nullptr, 16);
  wmenuend(0, M_HORZ, 0, 0, 0x13, 0x1F, 0, 0x2F);
  headless::keys({key::Down, key::Up, key::Enter});
  EXPECT_EQ(wmenuget(), 0);
}

// The yes/no prompt's button shadows follow the bar through before functions.
std::vector<std::string> g_moves;
void yes_before() { g_moves.push_back("yes"); }
void no_before() { g_moves.push_back("no"); }
void no_after() { g_moves.push_back("left no"); }

TEST_F(MenuTest, BeforeFunctionsRunWhenTheBarArrivesOnTheirItem) {
  g_moves.clear();
  wmenubeg(12, 36, 12, 42, BT_NONE, 0x13, 0x13, nullptr);
  wmenuitem(0, 0, "Yes", 'Y', 1, 0, nullptr, 16);
  wmenuiba(yes_before, nullptr);
  wmenuitem(0, 5, "No", 'N', 0, 0, nullptr, 16);
  wmenuiba(no_before, no_after);
  wmenuend(0, M_HORZ, 0, 0, 0x13, 0x1F, 0, 0x2F);
  headless::then([] {
    EXPECT_EQ(headless::attr(12, 41), 0x2F);  // starts on "No"
    EXPECT_EQ(headless::attr(12, 36), 0x1F);  // "Y" as a quick letter
    EXPECT_EQ(whelpcurr(), 16);
    headless::key(key::Left);
  });
  headless::then([] { headless::type("n"); });
  EXPECT_EQ(wmenuget(), 0);
  EXPECT_EQ(g_moves, (std::vector<std::string>{"no", "left no", "yes", "no"}));
  EXPECT_EQ(whelpcurr(), 1);
}

TEST_F(MenuTest, MouseClicksChooseItemsOnlyWithMouseSupport) {
  msinit();
  mssupport(0);
  build_main_menu();
  headless::click(5, 37);
  headless::then([] {
    EXPECT_FALSE(migrated_open()) << "level 0 ignores the mouse";
    headless::key(key::Esc);
  });
  EXPECT_EQ(wmenuget(), -1);

  mssupport(1);
  build_main_menu();
  headless::then([] { headless::click(5, 37); });
  headless::then([] {
    EXPECT_TRUE(migrated_open());
    headless::click(9, 40);  // between the items: nothing
  });
  headless::then([] {
    EXPECT_TRUE(g_log.empty());
    headless::click(10, 40);
  });
  headless::then([] { headless::click(10, 40, kvideo::kRightButton); });
  headless::then([] {
    EXPECT_FALSE(migrated_open()) << "a right click is Esc";
    headless::click(0, 0, kvideo::kRightButton);
  });
  EXPECT_EQ(wmenuget(), -1);
  EXPECT_EQ(g_log, std::vector<std::string>{"headers migrated-open help=15"});
  mssupport(0);
}

TEST_F(MenuTest, IncompleteMenusAreRefusedWithAnError) {
  EXPECT_EQ(wmenuget(), -1);
  EXPECT_EQ(winfo.werrno, W_NOMNUBEG);
  EXPECT_EQ(wmenuitem(0, 0, "x", 'x', 1, 0, nullptr, 0), W_NOMNUBEG);

  wmenubeg(1, 1, 3, 20, BT_SINGLE, 0x07, 0x07, nullptr);
  EXPECT_EQ(wmenuend(1, M_VERT, 0, 0, 7, 7, 7, 0x70), W_NOITMDEF);
  wmenuitem(0, 0, "Locked", 'L', 1, M_NOSEL, nullptr, 0);
  wmenuend(1, M_VERT, 0, 0, 7, 7, 7, 0x70);
  std::string before = headless::screen();
  EXPECT_EQ(wmenuget(), -1);
  EXPECT_EQ(winfo.werrno, W_NOSELECT);
  EXPECT_EQ(headless::screen(), before);

  wmenubeg(20, 70, 30, 90, BT_SINGLE, 0x07, 0x07, nullptr);  // off the screen
  wmenuitem(0, 0, "Item", 'I', 1, 0, nullptr, 0);
  wmenuend(1, M_VERT, 0, 0, 7, 7, 7, 0x70);
  EXPECT_EQ(wmenuget(), -1);
  EXPECT_EQ(winfo.werrno, W_INVCOORD);
}

}  // namespace
