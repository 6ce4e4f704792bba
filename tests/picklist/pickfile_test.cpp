// The file picker over a scratch C: drive: listing, walking up and down, the 500-entry
// limit with its note, the errors, and a picker opened while another one is up.
#include <string>

#include "picklist/pick_fixture.h"
#include "picklist/wpickfil.h"
#include "shell/textwin/textwin.h"

namespace {

// Text-mode attribute bytes: the high digit is the background colour and the low digit the text,
// so the bar is black on light grey.
constexpr int kWin = 0x1F, kBar = 0x70, kBord = 0x1E;

// Turns a null result into "(null)" so a test can compare both outcomes as strings. The returned
// std::string is a copy, so it outlasts the next picker call.
std::string pick(const char* filespec, int title = 1) {
  const char* r = wpickfile(3, 10, 20, 60, BT_SINGLE, kBord, kWin, kBar, title, filespec, nullptr);
  return r ? r : "(null)";
}

std::string cwd() {
  char buf[80];
  return dos::getcwd(buf, sizeof buf) ? buf : "";
}

}  // namespace

class PickFileTest : public PickTest {};

TEST_F(PickFileTest, RootFilesSortedAndTheChosenPathWithTheProcessDirectoryUnchanged) {
  file("B.TXT");
  file("A.TXT");
  file("C.DOC");
  file("DOCS/OLD/X.TXT");
  // The current directory differs from the one listed, so the cwd check at the end would show a
  // picker that moves there and stays.
  ASSERT_EQ(dos::chdir("C:\\DOCS\\OLD"), 0);
  headless::then([] {
    EXPECT_NE(headless::find("C:\\*.TXT").first, -1) << "the pattern is the title";
    EXPECT_EQ(headless::find("C.DOC").first, -1) << "files follow the pattern, directories do not";
    auto docs = headless::find("DOCS\\");
    auto a = headless::find("A.TXT");
    auto b = headless::find("B.TXT");
    ASSERT_GE(a.first, 0);
    EXPECT_LT(a, b);
    EXPECT_LT(a, docs) << "sorted together by name";
    EXPECT_EQ(headless::find("..\\").first, -1) << "the root has no parent entry";
    headless::key(key::Enter);
  });
  EXPECT_EQ(pick("c:\\*.txt"), "C:\\A.TXT");
  EXPECT_EQ(winfo.werrno, W_NOERROR);
  EXPECT_EQ(cwd(), "C:\\DOCS\\OLD");
}

TEST_F(PickFileTest, ParentEntryGoesUpAndADirectoryGoesDown) {
  file("DOCS/OLD/X.TXT");
  file("DOCS/Y.TXT");
  headless::then([] {
    EXPECT_NE(headless::find("C:\\DOCS\\OLD\\*.*").first, -1);
    EXPECT_NE(headless::find(".\\").first, -1);
    headless::key(key::Enter);  // "..\" sorts first
  });
  headless::then([] {
    EXPECT_NE(headless::find("C:\\DOCS\\*.*").first, -1) << headless::dump();
    headless::type("o");  // OLD\ again
  });
  headless::then([] { headless::key(key::Enter); });
  headless::then([] { headless::type("x"); });
  headless::then([] { headless::key(key::Enter); });
  EXPECT_EQ(pick("C:\\DOCS\\OLD\\*.*"), "C:\\DOCS\\OLD\\X.TXT");
}

TEST_F(PickFileTest, ErrorsForAMissingDirectoryAndNothingToList) {
  file("DOCS/Y.TXT");
  struct Case {
    const char* filespec;
    int err;
  };
  const Case cases[] = {
      {"C:\\NOSUCH\\*.*", 26},
      {"Q:*.*", 26},  // no such drive
      {"C:\\*.ZZZ", 24},  // the root holds a directory: DOCS\ is listed...
  };
  EXPECT_EQ(pick(cases[0].filespec), "(null)");
  EXPECT_EQ(winfo.werrno, 26);
  EXPECT_EQ(pick(cases[1].filespec), "(null)");
  EXPECT_EQ(winfo.werrno, 26);
  // With DOCS gone the root has nothing to list, so the same pattern now ends in error 24 instead
  // of opening a list.
  std::filesystem::remove_all(home + "C/DOCS");
  EXPECT_EQ(pick(cases[2].filespec), "(null)") << "neither a directory nor a file";
  EXPECT_EQ(winfo.werrno, 24);
  EXPECT_EQ(winfo.total, 0);
  // Drive numbers count from A: as 0, so 2 is C:. The failed Q: lookup must leave it current.
  EXPECT_EQ(dos::getdisk(), 2);
}

TEST_F(PickFileTest, MoreThan500EntriesShowTheFirst500AndSaySo) {
  // F000 to F599 with no directories among them: the first 500 end at F499, which is where End
  // must land.
  numbered_files(600);
  headless::then([] {
    EXPECT_NE(headless::find("Only the first 500 entries are shown").first, -1) << headless::dump();
    headless::key(key::End);
  });
  headless::then([] { headless::key(key::Enter); });
  EXPECT_EQ(pick("C:\\*.*"), "C:\\F499.TXT");
}

namespace {
std::string g_inner;
void open_inner_picker() {
  // The keys are queued before the call because pick blocks until a choice is made: y finds Y.TXT
  // and the return chooses it.
  headless::type("y\r");
  g_inner = pick("C:\\DOCS\\*.*", 0);
}
}  // namespace

TEST_F(PickFileTest, APickerOpenedInsideAnotherLeavesTheOuterOneIntact) {
  file("OLD/X.TXT");
  file("DOCS/Y.TXT");
  setonkey(key::F2, open_inner_picker, 0);
  headless::then([] { headless::key(key::F2); });
  headless::then([] {
    EXPECT_NE(headless::find("C:\\OLD\\*.*").first, -1) << "the outer title is back";
    headless::type("x");
  });
  headless::then([] { headless::key(key::Enter); });
  // The two lists differ in directory and file name, so state leaking from the inner call into the
  // outer one would change this path.
  EXPECT_EQ(pick("C:\\OLD\\*.*"), "C:\\OLD\\X.TXT");
  EXPECT_EQ(g_inner, "C:\\DOCS\\Y.TXT");
}
