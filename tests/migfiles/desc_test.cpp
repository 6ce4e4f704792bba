// File descriptions: F5's three choices on the screen and the main menu's "Update
// description". What is stored (40 characters whole, trailing blanks gone, every byte
// after the text 0, fUpdate set), what Esc leaves, and which files are offered.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "dosfiles/dostags.h"
#include "engine/dbtalk.h"
#include "migfiles/migdesc.h"
#include "migfiles/migfiles.h"
#include "migfiles/migfixture.h"
#include "migfiles/migtags.h"
#include "migfiles/screen_steps.h"
#include "shell/textwin/textwin.h"

namespace {


// The file named in the open description prompt.
std::string prompted() {
  std::string s = headless::text(17, 24, 12);
  return s.substr(0, s.find_last_not_of(' ') + 1);
}

// A record as stored: its description's 41 bytes and its flag.
struct Stored {
  std::string desc;  // all 41 bytes
  int fUpdate;
};
Stored stored(int n) {
  rCatFileType f{};
  EXPECT_EQ(DbRecordGetByKey("rCatFile", "acFileName", &f, file(n).c_str()), 0);
  return {std::string(f.acFileDescription, sizeof f.acFileDescription), f.fUpdate};
}
std::string padded(const std::string& text) { return text + std::string(41 - text.size(), '\0'); }

class Describe : public MigTest {
 protected:
  std::vector<kdb::currency_index> files;
  void SetUp() override {
    MigTest::SetUp();
    add_catalog("Letters", "001");
    for (int i = 1; i <= 30; ++i) files.push_back(add_file(file(i).c_str(), 100, {}));
  }
  // Gives file n a description as migration would have stored it.
  void preset(int n, const char* text) {
    rCatFileType f{};
    ASSERT_EQ(DbRecordUpdCurrency("rCatFile", &files[static_cast<size_t>(n - 1)]), 0);
    ASSERT_EQ(DbRecordGetCurrent("rCatFile", &f), 0);
    std::strncpy(f.acFileDescription, text, 40);
    ASSERT_EQ(DbRecordUpdate("rCatFile", &f), 0);
  }
  // F5 and a choice of the Description Menu.
  static void menu(char choice) {
    step([] { headless::key(key::F5); });
    step([choice] {
      EXPECT_TRUE(shown("Add file descriptions for:")) << headless::dump();
      headless::type(std::string(1, choice));
    });
  }
  // At the prompt for file n: the keys given.
  static void at_prompt(int n, std::function<void()> keys) {
    step([n, keys] {
      EXPECT_TRUE(shown("Description Prompt")) << headless::dump();
      EXPECT_EQ(prompted(), file(n));
      keys();
    });
  }
  static void leave() {
    step([] { headless::key(key::Esc); });
  }
};

// Each key in a step of its own: the screen drops type-ahead.
void press(unsigned k, int times = 1) {
  for (int i = 0; i < times; ++i) step([k] { headless::key(k); });
}
std::string on_bar() { return arCatAndCurr[iCurrWinPos].rCatFile.acFileName; }

TEST_F(Describe, EscAtTheSecondOfThreeTaggedFiles) {
  preset(20, "twenty");
  preset(29, "twenty-nine");
  // Tag 5, 20 and 29 on the screen.
  press(key::Down, 4);
  press(key::Enter);
  press(key::Down, 15);
  press(key::Enter);
  press(key::Down, 9);
  press(key::Enter);
  step([] {
    EXPECT_EQ(iNumOfFilesTagged, 3);
    headless::key(key::F5);
  });
  step([] { headless::type("a"); });
  at_prompt(5, [] {
    EXPECT_EQ(on_bar(), file(5));
    headless::type("Letters of 1995");
    headless::key(key::Enter);
  });
  at_prompt(20, [] {
    EXPECT_EQ(on_bar(), file(20)) << "the page moved forward to it";
    headless::type("XXXX");
    headless::key(key::Esc);
  });
  step([] {
    EXPECT_FALSE(shown("Description Prompt")) << "the run stopped";
    EXPECT_EQ(on_bar(), file(20));
    EXPECT_EQ(headless::text(13, 36, 8), "twenty  ") << "its old description";
    EXPECT_EQ(iNumOfFilesTagged, 3) << "the tags stay";
    headless::key(key::Esc);
  });
  step([] { headless::type("y"); });
  MigFilesMainLoop();
  EXPECT_EQ(stored(5).desc, padded("Letters of 1995"));
  EXPECT_EQ(stored(5).fUpdate, 1);
  EXPECT_EQ(stored(20).desc, padded("twenty"));
  EXPECT_EQ(stored(20).fUpdate, 0);
  EXPECT_EQ(stored(29).desc, padded("twenty-nine"));
  EXPECT_EQ(check(), "");
}

TEST_F(Describe, TheCurrentFileKeepsFortyCharactersWholeAndLosesTrailingBlanks) {
  preset(2, "an old description that is long, longer");
  const std::string forty = "0123456789012345678901234567890123456789";
  struct Case {
    std::string typed;  // over the old text, then the rest deleted
    std::string kept;
  } cases[] = {{forty, forty}, {"Short one" + std::string(31, ' '), "Short one"}, {"", ""}};
  press(key::Down);
  for (const Case& c : cases) {
    step([] { headless::key(key::F5); });
    step([] { headless::type("c"); });
    at_prompt(2, [&c] {
      headless::type(c.typed);
      for (size_t i = c.typed.size(); i < 40; ++i) headless::key(key::Del);
      headless::key(key::Enter);
    });
    step([&c] {
      EXPECT_EQ(stored(2).desc, padded(c.kept)) << "typed: [" << c.typed << "]";
      EXPECT_EQ(stored(2).fUpdate, 1);
      // And Esc changes nothing.
      headless::key(key::F5);
    });
    step([] { headless::type("c"); });
    at_prompt(2, [] {
      headless::type("never stored");
      headless::key(key::Esc);
    });
    step([&c] { EXPECT_EQ(stored(2).desc, padded(c.kept)); });
  }
  leave();
  MigFilesMainLoop();
}

TEST_F(Describe, EveryUndescribedFileIsOfferedAndAnEmptyOneAgain) {
  for (int n = 1; n <= 30; ++n)
    if (n != 3 && n != 18 && n != 30) preset(n, "described");
  menu('n');
  at_prompt(3, [] {
    EXPECT_EQ(on_bar(), file(3));
    headless::key(key::Enter);  // accepted empty: stored empty, offered again next time
  });
  at_prompt(18, [] {
    EXPECT_EQ(on_bar(), file(18)) << "paged forward";
    headless::type("eighteen");
    headless::key(key::Enter);
  });
  at_prompt(30, [] {
    headless::type("thirty");
    headless::key(key::Enter);
  });
  step([] {
    EXPECT_FALSE(shown("Description Prompt"));
    EXPECT_EQ(stored(3).fUpdate, 1);
    EXPECT_EQ(stored(18).desc, padded("eighteen"));
  });
  menu('n');
  at_prompt(3, [] { headless::key(key::Esc); });  // ends the run at once
  step([] {
    EXPECT_FALSE(shown("Description Prompt"));
    headless::key(key::Esc);
  });
  MigFilesMainLoop();
  EXPECT_EQ(stored(30).desc, padded("thirty"));
  EXPECT_EQ(stored(1).fUpdate, 0);
  EXPECT_EQ(check(), "");
}

TEST_F(Describe, NothingTaggedAndAllDescribed) {
  for (int n = 1; n <= 30; ++n) preset(n, "described");
  menu('a');
  step([] {
    EXPECT_TRUE(shown("No filenames tagged")) << headless::dump();
    headless::key(key::Enter);
  });
  menu('n');
  step([] {
    EXPECT_FALSE(shown("Description Prompt")) << "no file to offer";
    headless::key(key::Esc);
  });
  MigFilesMainLoop();
}

TEST_F(Describe, OneFileByNameFromTheMainMenu) {
  // Another catalog holds a file of the same name, first in key order: it is not the one.
  fresh_catalog();
  add_catalog("Other", "002");
  add_file("FILE0007.DAT", 10, {});
  const auto letters = add_catalog("Letters", "001");
  add_file("FILE0007.DAT", 10, {});
  use_catalog(letters);
  struct Case {
    const char* typed;
    const char* result;  // the notice, or null for the prompt
  } cases[] = {{"nosuch.dat", "A file by that name was not found"}, {"file0007.dat", nullptr}};
  for (const Case& c : cases) {
    step([&c] {
      EXPECT_TRUE(shown("Catalog/Filename Prompt")) << headless::dump();
      headless::key(key::Enter);
      headless::type(c.typed);
      headless::key(key::Enter);
    });
    if (c.result != nullptr) {
      step([&c] {
        EXPECT_TRUE(shown(c.result)) << headless::dump();
        headless::key(key::Enter);
      });
    } else {
      step([] {
        EXPECT_TRUE(shown("Description Prompt")) << headless::dump();
        EXPECT_EQ(headless::text(16, 24, 7), "Letters");
        headless::type("the letters' one");
        headless::key(key::Enter);
      });
    }
    UpdateAFileDescription();
  }
  // The Letters file got it; the other catalog's file of the same name did not.
  std::vector<std::string> seen;
  rCatFileType f{};
  for (int r = DbRecordGetFirst("rCatFile", "acFileName", &f); r == 0; r = DbRecordGetNext("rCatFile", "acFileName", &f)) {
    rCatalogType owner{};
    ASSERT_EQ(DbSetGetOwner("rCatalog", "rCatFile", &owner), 0);
    seen.push_back(std::string(owner.acCatName) + ":" + std::string(f.acFileDescription) + ":" +
                   std::to_string(f.fUpdate));
  }
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::string>{"Letters:the letters' one:1", "Other::0"}));
  EXPECT_EQ(check(), "");
}

// Files of one name from several folders: the one picked by its path gets the
// description, the others keep theirs.
TEST_F(Describe, OfSeveralFilesOfOneNameThePickedOneIsDescribed) {
  fresh_catalog();
  add_catalog("Letters", "001");
  for (const char* dir : {"C:\\D1\\", "C:\\D2\\", "C:\\D3\\"}) add_file("F1.DAT", 10, {}, dir);
  step([] {
    headless::type("Letters\rf1.dat\r");
  });
  step([] {
    EXPECT_TRUE(shown("C:\\D2\\F1.DAT")) << headless::dump();
    headless::key(key::Right);
    headless::key(key::Enter);
  });
  step([] {
    EXPECT_TRUE(shown("Description Prompt")) << headless::dump();
    headless::type("the second");
    headless::key(key::Enter);
  });
  UpdateAFileDescription();
  std::vector<std::string> seen;
  rCatFileType f{};
  for (int r = DbSetGetFirst("rCatalog", "rCatFile", &f); r == 0; r = DbSetGetNext("rCatalog", "rCatFile", &f))
    seen.push_back(std::string(f.acOrgPath) + ":" + f.acFileDescription);
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::string>{"C:\\D1\\:", "C:\\D2\\:the second", "C:\\D3\\:"}));
}

}  // namespace
