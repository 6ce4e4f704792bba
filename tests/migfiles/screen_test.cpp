// The migrated files screen on the headless backend: the page over the catalog's file
// set at its boundaries, the keys of its table, the statistics and the tag list.
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "dosfiles/dostags.h"
#include "engine/dbtalk.h"
#include "migfiles/migfiles.h"
#include "migfiles/migfixture.h"
#include "migfiles/migtags.h"
#include "migfiles/screen_steps.h"
#include "shell/textwin/textwin.h"

// The tag list allocates its nodes with nothrow new: a test can make the next one fail.
int g_refuse_nothrow_new = 0;
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  if (g_refuse_nothrow_new > 0) {
    --g_refuse_nothrow_new;
    return nullptr;
  }
  try {
    return ::operator new(n);
  } catch (...) {
    return nullptr;
  }
}

namespace {

constexpr int kTop = 6;  // screen row of the Files window's line 0

// The name on line i of the Files window, blanks trimmed.
std::string line_name(int i) {
  std::string s = headless::text(kTop + i, 3, 12);
  return s.substr(0, s.find_last_not_of(' ') + 1);
}

// Each key in a step of its own: the screen drops type-ahead.
void press(unsigned k) {
  headless::then([k] { headless::key(k); });
}
void press(std::initializer_list<unsigned> ks) {
  for (unsigned k : ks) press(k);
}
void press_n(unsigned k, int n) {
  for (int i = 0; i < n; ++i) press(k);
}
// Checks the screen as the keys before it left it.
void look(std::function<void()> f) { headless::then(std::move(f)); }

size_t beeps() { return headless::beeps().size(); }

// What the page shows and holds: first and last file number, bar line, flags.
struct Page {
  int first, last, bar;
  char top, end;
};
void expect_page(const Page& p, const char* where) {
  const int lines = p.last - p.first + 1;
  EXPECT_EQ(iLastWinPos, lines - 1) << where;
  EXPECT_EQ(line_name(0), file(p.first)) << where;
  EXPECT_EQ(line_name(lines - 1), file(p.last)) << where;
  if (lines < kMigPageLines) {
    EXPECT_EQ(line_name(lines), "") << where;
  }
  for (int i = 0; i < lines; ++i)
    EXPECT_EQ(std::string(arCatAndCurr[i].rCatFile.acFileName), file(p.first + i)) << where << " line " << i;
  EXPECT_EQ(iCurrWinPos, p.bar) << where;
  EXPECT_EQ(headless::attr(kTop + p.bar, 2), 0x07) << where << ": the bar";
  EXPECT_EQ(headless::attr(kTop + p.bar, 14), 0x07) << where << ": the bar's last cell";
  EXPECT_EQ(fTopOfMigList, p.top) << where;
  EXPECT_EQ(fEndOfMigList, p.end) << where;
}

using Screen = MigTest;

// One key (pressed `times` times) and the page it leaves, with the beeps heard so far.
struct Move {
  unsigned key;
  int times;
  Page page;
  size_t beeps;
  const char* where;
};
struct Walk {
  int files;
  std::vector<Move> moves;
};

TEST_F(Screen, PagesAtTheirBoundaries) {
  const unsigned kOpen = 0;  // no key: the page as the screen opens
  const Walk walks[] = {
      {10,
       {{kOpen, 0, {1, 10, 0, 1, 1}, 0, "all on the page"},
        {key::Down, 9, {1, 10, 9, 1, 1}, 0, "line 9"},
        {key::Down, 1, {1, 10, 9, 1, 1}, 1, "Down on the last line"},
        {key::PgDn, 1, {1, 10, 9, 1, 1}, 2, "PgDn"},
        {key::PgUp, 1, {1, 10, 0, 1, 1}, 3, "PgUp"},
        {key::Up, 1, {1, 10, 0, 1, 1}, 4, "Up on line 0"}}},
      {17,
       {{kOpen, 0, {1, 17, 0, 1, 0}, 0, "a full page, its end not yet known"},
        {key::Down, 16, {1, 17, 16, 1, 0}, 0, "line 16"},
        {key::Down, 1, {1, 17, 16, 1, 1}, 0, "no next file: found silently"},
        {key::Down, 1, {1, 17, 16, 1, 1}, 1, "the known end refuses"}}},
      {18,
       {{key::End, 1, {2, 18, 0, 0, 0}, 0, "End"},
        {key::Up, 1, {1, 17, 0, 0, 0}, 0, "Up on line 0 brings file 1 back"},
        {key::Up, 1, {1, 17, 0, 1, 0}, 0, "nothing before it: found silently"},
        {key::Up, 1, {1, 17, 0, 1, 0}, 1, "refused"},
        {key::End, 1, {2, 18, 0, 0, 0}, 1, "End again"},
        {key::Home, 1, {1, 17, 0, 1, 0}, 1, "Home"}}},
      {100,
       {{key::Down, 5, {1, 17, 5, 1, 0}, 0, "line 5"},
        {key::PgDn, 1, {17, 33, 5, 0, 0}, 0, "PgDn keeps the bar's line"},
        {key::PgUp, 1, {1, 17, 5, 0, 0}, 0, "PgUp: file 1 back, the top not yet known"},
        {key::PgUp, 1, {1, 17, 0, 1, 0}, 0, "PgUp at the top"},
        {key::End, 1, {84, 100, 0, 0, 0}, 0, "End"},
        {key::PgDn, 1, {84, 100, 16, 0, 1}, 0, "PgDn on the last page finds the end"},
        {key::Home, 1, {1, 17, 0, 1, 0}, 0, "Home"}}},
  };
  for (const Walk& w : walks) {
    fresh_catalog();
    add_catalog("Letters", "001");
    add_files(w.files);
    headless::clear_beeps();
    for (const Move& m : w.moves) {
      press_n(m.key, m.times);
      const std::string where = std::to_string(w.files) + " files, " + m.where;
      look([m, where, w] {
        expect_page(m.page, where.c_str());
        EXPECT_EQ(beeps(), m.beeps) << where;
        // The details follow the bar.
        EXPECT_EQ(headless::text(6, 36, 12), file(m.page.first + m.page.bar)) << where;
      });
    }
    press(key::Esc);
    MigFilesMainLoop();
    EXPECT_EQ(winMigMain, 0);
    EXPECT_EQ(whandle(), 0) << "every window closed";
  }
}

TEST_F(Screen, NoCatalogOrNoFiles) {
  look([] { EXPECT_NE(headless::find("No active catalog").first, -1); });
  press(key::Enter);
  MigFilesMainLoop();
  add_catalog("Empty", "001");
  look([] { EXPECT_NE(headless::find("This catalog is empty").first, -1); });
  press(key::Enter);
  MigFilesMainLoop();
  EXPECT_EQ(whandle(), 0);
}

// The tag list's nodes as file paths, first to last.
std::vector<std::string> tagged_paths() {
  std::vector<std::string> out;
  for (const rCurrencyList* p = pBeginCurrencyList; p; p = p->pNxtCurrency)
    for (int i = 0; i <= iLastWinPos; ++i)
      if (SameRecord(p->rCurrency, arCatAndCurr[i].rCurrency))
        out.push_back(std::string(arCatAndCurr[i].rCatFile.acOrgPath) + p->acFileName);
  return out;
}

TEST_F(Screen, TagsInNameOrderNewestOfEqualNamesFirst) {
  add_catalog("Letters", "001");
  add_file("A.DOC", 100, {}, "C:\\ONE\\");
  add_file("A.DOC", 20, {}, "C:\\TWO\\");
  add_file("b.txt", 3, {}, "C:\\ONE\\");
  // Lines: 0 A.DOC (one), 1 A.DOC (two), 2 b.txt.
  press({key::Down, key::Down, key::Enter, key::Up, key::Up, key::Enter, key::Down, key::Enter});
  look([] {
    EXPECT_EQ(tagged_paths(), (std::vector<std::string>{"C:\\TWO\\A.DOC", "C:\\ONE\\A.DOC", "C:\\ONE\\b.txt"}));
    EXPECT_EQ(iNumOfFilesTagged, 3);
    EXPECT_EQ(lTaggedBytes, 123u);
    EXPECT_EQ(fFilesTagged, 1);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(headless::ch(kTop + i, 2), 0x10) << i;
    EXPECT_EQ(headless::text(22, 43, 3), "3  ");
    EXPECT_EQ(headless::text(22, 64, 4), "123 ");
  });
  // Untagging one of two equal names leaves the other.
  press(key::Enter);
  look([] {
    EXPECT_EQ(tagged_paths(), (std::vector<std::string>{"C:\\ONE\\A.DOC", "C:\\ONE\\b.txt"}));
    EXPECT_EQ(lTaggedBytes, 103u);
    EXPECT_EQ(headless::ch(kTop + 1, 2), ' ');
    EXPECT_EQ(headless::attr(kTop + 1, 2), 0x07) << "the bar stays on the line";
  });
  // Esc with tags asks; No keeps the screen and the tags.
  press(key::Esc);
  look([] { EXPECT_NE(headless::find("Are you sure you want to leave?").first, -1); });
  press(key::Enter);
  look([] {
    EXPECT_EQ(iNumOfFilesTagged, 2);
    EXPECT_EQ(headless::find("Are you sure").first, -1);
  });
  // F2 asks with Yes first and clears every mark.
  press(key::F2);
  press(key::Enter);
  look([] {
    EXPECT_EQ(pBeginCurrencyList, nullptr);
    EXPECT_EQ(fFilesTagged, 0);
    EXPECT_EQ(lTaggedBytes, 0u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(headless::ch(kTop + i, 2), ' ') << i;
  });
  // F2 without tags: no prompt; Esc without tags leaves at once.
  press(key::F2);
  press(key::Esc);
  MigFilesMainLoop();
  EXPECT_EQ(whandle(), 0);
}

TEST_F(Screen, ATagSurvivesScrollingAndTheSameFileIsOneNode) {
  add_catalog("Letters", "001");
  add_files(40);
  press({key::Down, key::Space});  // tags file 2, moves to line 2
  look([] {
    EXPECT_EQ(iCurrWinPos, 2);
    EXPECT_EQ(iNumOfFilesTagged, 1);
  });
  press({key::End, key::Home});
  look([] { EXPECT_EQ(headless::ch(kTop + 1, 2), 0x10) << "drawn again with its mark"; });
  // Reached by another path (its key position differs), it is still the same file.
  look([] {
    DbRecordFindByKey("rCatFile", "acFileName", "FILE0002.DAT");
    kdb::currency_index other{};
    DbRecordGetCurrency("rCatFile", &other);
    EXPECT_NE(std::memcmp(&other, &arCatAndCurr[1].rCurrency, sizeof other), 0);
    int line = -1;
    EXPECT_EQ(CurrencyInCurrentList(&line), 1);
    EXPECT_EQ(line, 1);
    arCatAndCurr[1].rCurrency = other;
  });
  press({key::Down, key::Enter});
  look([] {
    EXPECT_EQ(pBeginCurrencyList, nullptr) << "untagged, not tagged twice";
    EXPECT_EQ(fFilesTagged, 0);
    EXPECT_EQ(iNumOfFilesTagged, 0);
    // A file just below the page is not on it, and the line is left alone.
    DbRecordFindByKey("rCatFile", "acFileName", "FILE0018.DAT");
    int line = 7;
    EXPECT_EQ(CurrencyInCurrentList(&line), 0);
    EXPECT_EQ(line, 7);
  });
  press(key::Esc);
  MigFilesMainLoop();
}

TEST_F(Screen, StatisticsShowFourDigitYearsAndWholeNumbers) {
  add_catalog("Letters", "001");
  add_file("BIG.BIN", 2000000000, {});
  add_file("HUGE.BIN", 2147483647, {});
  rCatalog.iCreationDate = (19u << 9) | (3u << 5) | 9u;  // March 09, 1999
  rCatalog.lTotalCatBytes = 4147483647u;
  rCatalog.uNumOfDisks = 1000;
  DbRecordUpdate("rCatalog", &rCatalog);
  look([] {
    EXPECT_EQ(headless::text(7, 36, 11), "2000000000 ");
    EXPECT_EQ(headless::text(9, 47, 13), "July 04, 2025");
    EXPECT_EQ(headless::text(17, 36, 14), "March 09, 1999");
    EXPECT_EQ(headless::text(18, 36, 16), "January 15, 2026");
    EXPECT_EQ(headless::text(15, 49, 5), "1000 ");
    EXPECT_EQ(headless::text(15, 67, 10), "4147483647");
  });
  press(key::Down);
  look([] { EXPECT_EQ(headless::text(7, 36, 11), "2147483647 "); });
  // Two files of two gigabytes each: the tagged total is shown whole.
  press({key::Enter, key::Up, key::Enter});
  look([] { EXPECT_EQ(headless::text(22, 64, 11), "4147483647 "); });
  press(key::F2);
  press(key::Enter);
  press(key::Esc);
  MigFilesMainLoop();
}

TEST_F(Screen, NoMemoryForATagChangesNothing) {
  add_catalog("Letters", "001");
  add_files(3);
  look([] { g_refuse_nothrow_new = 1; });
  press(key::Enter);
  look([] {
    EXPECT_EQ(g_refuse_nothrow_new, 0);
    EXPECT_NE(headless::find("Out of memory!").first, -1);
    headless::key(key::Enter);
  });
  look([] {
    EXPECT_EQ(pBeginCurrencyList, nullptr);
    EXPECT_EQ(fFilesTagged, 0) << "Esc must not ask about tags that are not there";
    EXPECT_EQ(iNumOfFilesTagged, 0);
    EXPECT_EQ(headless::ch(kTop, 2), ' ');
  });
  press(key::Esc);
  MigFilesMainLoop();
  EXPECT_EQ(whandle(), 0);
}

}  // namespace
