// F4 on the migrated files screen: the match test over names, descriptions, paths and the
// two date ranges (bounds alone, years on both sides of 2000, dates past 2043 that a
// signed comparison would put before 1980), the date fields' checks, and the dialogue on
// the screen: a match brought onto the page, tagged, "No more matches", and a search
// from where the list stands that looks at the current file itself.
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "dosfiles/dostags.h"
#include "engine/dbtalk.h"
#include "migfiles/migfiles.h"
#include "migfiles/migfixture.h"
#include "migfiles/migsearch.h"
#include "migfiles/migtags.h"
#include "migfiles/screen_steps.h"
#include "platform/dosdate.h"
#include "shell/textwin/textwin.h"

namespace {

constexpr unsigned d(int y, int m, int dd) { return dosdate::pack_date(y, m, dd); }

rCatFileType make(const char* name, const char* path, const char* desc, unsigned date, unsigned arch) {
  rCatFileType f{};
  std::snprintf(f.acFileName, sizeof f.acFileName, "%s", name);
  std::snprintf(f.acOrgPath, sizeof f.acOrgPath, "%s", path);
  std::snprintf(f.acFileDescription, sizeof f.acFileDescription, "%s", desc);
  f.iFileDate = static_cast<uint16_t>(date);
  f.iFileArchDate = static_cast<uint16_t>(arch);
  return f;
}

TEST(SearchMatch, PlacesAndDateRanges) {
  const rCatFileType old = make("REDOCK.TXT", "C:\\DATA\\", "tax return", d(1995, 3, 10), d(1996, 1, 2));
  const rCatFileType now = make("BUDGET.WK1", "C:\\DOCS\\2026\\", "", d(2026, 3, 10), d(2026, 4, 1));
  const rCatFileType late = make("PLAN.TXT", "C:\\", "", d(2050, 6, 1), d(2050, 6, 2));
  struct Case {
    const char* what;
    const char* mask;
    char name, desc, path;
    unsigned f1, f2, a1, a2;
    bool old_, now_, late_;
  } cases[] = {
      {"empty text in names: every file", "", 1, 0, 0, 0, 0, 0, 0, true, true, true},
      {"no place asked for: none", "", 0, 0, 0, 0, 0, 0, 0, false, false, false},
      {"DOC in paths only", "DOC", 0, 0, 1, 0, 0, 0, 0, false, true, false},
      {"DOC in names only", "DOC", 1, 0, 0, 0, 0, 0, 0, true, false, false},
      {"a lower-case description", "TAX", 0, 1, 0, 0, 0, 0, 0, true, false, false},
      {"description not asked for", "TAX", 1, 0, 1, 0, 0, 0, 0, false, false, false},
      {"start alone: that day only", "", 1, 0, 0, d(1995, 3, 10), 0, 0, 0, true, false, false},
      {"start alone, the day after", "", 1, 0, 0, d(1995, 3, 11), 0, 0, 0, false, false, false},
      {"start alone on a day of 2026", "", 1, 0, 0, d(2026, 3, 10), 0, 0, 0, false, true, false},
      {"start in 2026 and later", "", 1, 0, 0, d(2026, 1, 1), d(2107, 12, 31), 0, 0, false, true, true},
      {"end alone: up to 1999", "", 1, 0, 0, 0, d(1999, 12, 31), 0, 0, true, false, false},
      {"end alone on the day", "", 1, 0, 0, 0, d(2026, 3, 10), 0, 0, true, true, false},
      {"1995 only", "", 1, 0, 0, d(1995, 1, 1), d(1995, 12, 31), 0, 0, true, false, false},
      {"2026 only", "", 1, 0, 0, d(2026, 1, 1), d(2026, 12, 31), 0, 0, false, true, false},
      {"from 2044 on: unsigned", "", 1, 0, 0, d(2044, 1, 1), d(2107, 12, 31), 0, 0, false, false, true},
      {"archive start alone: that day only", "", 1, 0, 0, 0, 0, d(2026, 4, 1), 0, false, true, false},
      {"archive dates", "", 1, 0, 0, 0, 0, d(1996, 1, 2), d(2026, 4, 1), true, true, false},
      {"both ranges", "", 1, 0, 0, d(2026, 1, 1), 0, 0, d(2026, 3, 31), false, false, false},
  };
  for (const Case& c : cases) {
    const bool got[] = {FileMatches(old, c.mask, c.name, c.desc, c.path, c.f1, c.f2, c.a1, c.a2),
                        FileMatches(now, c.mask, c.name, c.desc, c.path, c.f1, c.f2, c.a1, c.a2),
                        FileMatches(late, c.mask, c.name, c.desc, c.path, c.f1, c.f2, c.a1, c.a2)};
    EXPECT_EQ(got[0], c.old_) << c.what << ": REDOCK.TXT";
    EXPECT_EQ(got[1], c.now_) << c.what << ": BUDGET.WK1";
    EXPECT_EQ(got[2], c.late_) << c.what << ": PLAN.TXT";
  }
}

class SearchDates : public MigTest {};

TEST_F(SearchDates, FieldsReadDayMonthYearWithTheCenturyPivot) {
  struct Case {
    const char* field;
    unsigned packed;
  } cases[] = {{"150195", d(1995, 1, 15)}, {"150126", d(2026, 1, 15)}, {"311279", d(2079, 12, 31)},
               {"010180", d(1980, 1, 1)},  {"", 0},                    {"      ", 0}};
  for (const Case& c : cases) EXPECT_EQ(SearchDateToInt(c.field), c.packed) << c.field;

  // A refused field names the part that is wrong, and says so in a window.
  struct Check {
    const char* field;
    int at;
    const char* message;
  } checks[] = {{"      ", 0, nullptr},          {"290296", 0, nullptr},        {"150126", 0, nullptr},
                {"151395", 3, "Invalid month"}, {"150095", 3, "Invalid month"}, {"320195", 1, "Invalid day"},
                {"290295", 1, "Invalid day"},   {"000195", 1, "Invalid day"},   {"1501  ", 5, "Incomplete date"}};
  for (const Check& c : checks) {
    if (c.message != nullptr)
      headless::then([&c] {
        EXPECT_NE(headless::find(c.message).first, -1) << c.field << "\n" << headless::dump();
        headless::key(key::Enter);
      });
    char buf[7];
    std::snprintf(buf, sizeof buf, "%s", c.field);
    EXPECT_EQ(CheckDate(buf), c.at) << c.field;
  }
}

// ---- The dialogue on the screen ----

constexpr int kTop = 6;

std::string line_name(int i) {
  std::string s = headless::text(kTop + i, 3, 12);
  return s.substr(0, s.find_last_not_of(' ') + 1);
}

class Search : public MigTest {
 protected:
  void SetUp() override {
    MigTest::SetUp();
    add_catalog("Letters", "001");
    for (int i = 30; i >= 1; --i) add_file(file(i).c_str(), 100, {}, i == 25 ? "C:\\DOCS\\" : "C:\\DATA\\");
  }
};

TEST_F(Search, AMatchIsBroughtOntoThePageTaggedAndTheSearchGoesOnFromIt) {
  step([] { headless::key(key::F4); });
  step([] {
    EXPECT_TRUE(shown("File Search")) << headless::dump();
    headless::type("doc");
    headless::keys({key::Enter});
    headless::type("N");
    headless::keys({key::Enter, key::Enter});
    headless::type("Y");
    headless::keys({key::CtrlEnter});
  });
  step([] {
    // FILE0025 is not on the first page: the page is rebuilt, the last page here.
    EXPECT_TRUE(shown("Tag file")) << headless::dump();
    EXPECT_EQ(line_name(0), file(14));
    EXPECT_EQ(line_name(iCurrWinPos), file(25));
    EXPECT_EQ(headless::text(6, 36, 12), file(25)) << "its details";
    headless::type("t");
  });
  step([] {
    EXPECT_TRUE(shown("No more matches")) << headless::dump();
    headless::key(key::Enter);
  });
  step([] {
    EXPECT_EQ(iNumOfFilesTagged, 1);
    ASSERT_NE(pBeginCurrencyList, nullptr);
    EXPECT_STREQ(pBeginCurrencyList->acFileName, "FILE0025.DAT");
    EXPECT_EQ(line_name(iCurrWinPos), file(25)) << "the bar stays on the last match";
    // Again, from where the list stands (line 0 after "No more matches"), with every file
    // matching: the current file itself comes first. The kept settings show.
    headless::key(key::F4);
  });
  step([] {
    EXPECT_EQ(headless::text(8, 25, 3), "DOC") << headless::dump();
    EXPECT_EQ(headless::text(10, 34, 1), "N");
    EXPECT_EQ(headless::text(11, 30, 1), "Y");
    headless::keys({key::Del, key::Del, key::Del, key::Enter});
    headless::type("Y");
    headless::keys({key::Enter, key::Enter, key::Enter, key::Enter, key::Enter, key::Enter, key::Enter});
    headless::type("N");
    headless::keys({key::CtrlEnter});
  });
  step([] {
    EXPECT_EQ(line_name(iCurrWinPos), file(14)) << headless::dump();
    headless::type("c");
  });
  step([] {
    EXPECT_EQ(line_name(iCurrWinPos), file(15));
    headless::key(key::Esc);  // leaves the menu: the search stops
  });
  step([] {
    EXPECT_FALSE(shown("Tag file"));
    headless::key(key::Esc);
  });
  step([] { headless::type("y"); });  // leave with a file tagged
  MigFilesMainLoop();
}

TEST_F(Search, EscInTheFormSearchesNothingAndKeepsTheSettings) {
  step([] { headless::key(key::F4); });
  step([] {
    headless::type("zzz");
    headless::key(key::Esc);
  });
  step([] {
    EXPECT_FALSE(shown("File Search"));
    EXPECT_EQ(line_name(iCurrWinPos), file(1));
    headless::key(key::F4);
  });
  step([] {
    EXPECT_NE(headless::text(8, 25, 3), "ZZZ") << headless::dump();
    headless::type("0030");  // the first key replaces the old text
    headless::key(key::CtrlEnter);
  });
  step([] {
    EXPECT_EQ(line_name(iCurrWinPos), file(30)) << headless::dump();
    headless::type("c");
  });
  step([] {
    EXPECT_TRUE(shown("No more matches"));
    headless::key(key::Enter);
  });
  step([] {
    EXPECT_EQ(line_name(iCurrWinPos), file(30)) << "Continue on the last match: the bar stays there";
    headless::key(key::Esc);
  });
  MigFilesMainLoop();
}

// Each Y/N field sits after its whole label: none hides the label's colon.
TEST_F(Search, TheFormShowsEveryLabelWholeBesideItsField) {
  step([] { headless::key(key::F4); });
  step([] {
    constexpr int row = 10, left = 15;  // window row 2 of the form, its first inside column
    EXPECT_EQ(headless::text(row, left + 2, 18), "Search Filename?:Y") << headless::dump();
    EXPECT_EQ(headless::text(row, left + 25, 21), "Search Description?:N") << headless::dump();
    headless::key(key::Esc);
  });
  step([] { headless::key(key::Esc); });
  MigFilesMainLoop();
}

}  // namespace
