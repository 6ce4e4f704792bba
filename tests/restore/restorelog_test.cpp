// The record of restores in progress: what it accepts, and the start-up notice of what an
// interrupted restore left, told once.
#include "migration/restorelog.h"
#include "restore/restore_fixture.h"

namespace restoretest {
namespace {

// Checks the restore record at two levels: strings given straight to the parser and formatter,
// then the start-up report run against a record and files planted on the host disk. The answer
// hook copies the screen into notice before Enter dismisses it, so the tests can search the text
// once the report has returned.
struct Log : RestoreTest {
  std::string notice;  // the text of the leftovers notice, "" when none came
  void SetUp() override {
    RestoreTest::SetUp();
    answer = [this] {
      if (!on_screen("cut short") && !on_screen("is damaged")) return false;
      notice = headless::screen();
      headless::key(key::Enter);
      return true;
    };
  }
  bool shows(const std::string& text) const { return notice.find(text) != std::string::npos; }
};

TEST_F(Log, TheRecordTakesOnlyCanonicalEntriesUnderItsFirstLine) {
  const std::string head = "kestrane restores 1\n";
  // The row with an embedded NUL passes its length, 11, because the literal alone would end at "F
  // C:\DA" and test a different entry.
  struct Case {
    std::string text;
    char ok;
    // Compared only when ok is 1; the zeros in the refused rows are not checked.
    size_t folders, backups;
  } cases[] = {
      {head, 1, 0, 0},
      {head + "F C:\\DATA\nF C:\\\nB C:\\TMP3.$$$ C:\\DATA\\NOTE.TXT\n", 1, 2, 1},
      {head + "F C:\\DATA", 1, 1, 0},  // the last line without its line end
      {"", 0, 0, 0},
      {"kestrane restores 2\n", 0, 0, 0},
      {head + "X C:\\DATA\n", 0, 0, 0},
      {head + "F\n", 0, 0, 0},
      {head + "F c:\\data\n", 0, 0, 0},        // not canonical
      {head + "F C:\\DATA\\..\\..\n", 0, 0, 0},  // nor this
      {head + "F Q:\\DATA\n", 0, 0, 0},        // no such drive
      {head + "B C:\\TMP3.$$$\n", 0, 0, 0},
      {head + "B C:\\TMP3.$$$ C:\\A B\n", 0, 0, 0},
      {head + "F C:\\" + std::string(100, 'A') + "\n", 0, 0, 0},
      {head + std::string("F C:\\DA\0TA\n", 11), 0, 0, 0},
  };
  for (const auto& c : cases) {
    RestoreLog log;
    EXPECT_EQ(ParseRestoreLog(c.text, &log), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(log.folders.size(), c.folders) << c.text;
      EXPECT_EQ(log.backups.size(), c.backups) << c.text;
      RestoreLog again;
      EXPECT_EQ(ParseRestoreLog(FormatRestoreLog(log), &again), 1) << c.text;
      EXPECT_EQ(again.folders, log.folders);
      EXPECT_EQ(again.backups, log.backups);
    }
  }
}

TEST_F(Log, StartUpNamesWhatIsStillThereOnceAndTheRecordGoes) {
  // Three backup cases: TMP7 exists and its target does not, TMP8 does not exist, TMP9 exists
  // beside a restored target.
  write_host("kestrane.rst",
             "kestrane restores 1\nF C:\\DATA\nF C:\\GONE\nB C:\\TMP7.$$$ C:\\DATA\\NOTE.TXT\n"
             "B C:\\TMP8.$$$ C:\\DATA\\A.TXT\nB C:\\TMP9.$$$ C:\\DATA\\B.TXT\n");
  // No entry names this copy; only the F line for its folder leads to it. Its host name is lower
  // case, yet the notice must show it in capitals.
  write_host("C/DATA/kr000004.$$$", "part");
  write_host("C/DATA/KEEP.TXT", "the user's");
  write_host("C/DATA/B.TXT", "restored");
  write_host("C/TMP7.$$$", "old note");
  write_host("C/tmp9.$$$", "old B");
  ReportRestoreLeftovers();
  EXPECT_TRUE(shows("C:\\DATA\\KR000004.$$$")) << notice;
  EXPECT_TRUE(shows("an unfinished copy")) << notice;
  EXPECT_TRUE(shows("C:\\TMP7.$$$")) << notice;
  EXPECT_TRUE(shows("the earlier C:\\DATA\\NOTE.TXT: rename it back")) << notice;
  EXPECT_TRUE(shows("C:\\TMP9.$$$")) << notice;
  // The space after the name, where NOTE.TXT has a colon, tells this wording from the advice to
  // rename back.
  EXPECT_TRUE(shows("the earlier C:\\DATA\\B.TXT ")) << notice;
  EXPECT_FALSE(shows("TMP8")) << notice;
  EXPECT_FALSE(shows("KEEP.TXT")) << notice;
  EXPECT_FALSE(fs::exists(home + "kestrane.rst"));
  EXPECT_EQ(read_host("C/TMP7.$$$"), "old note");  // told, never touched
  // The hook writes notice only when a notice appears, so the first text would otherwise remain
  // and fail the check below.
  notice.clear();
  ReportRestoreLeftovers();
  EXPECT_EQ(notice, "");
}

TEST_F(Log, ADamagedRecordIsSaidSoAndGoes) {
  // ZZZ is neither an F nor a B entry, but the folder line before it must still be used.
  write_host("kestrane.rst", "kestrane restores 1\nF C:\\DATA\nZZZ\n");
  write_host("C/DATA/KR000001.$$$", "part");
  ReportRestoreLeftovers();
  EXPECT_TRUE(shows("C:\\DATA\\KR000001.$$$")) << notice;  // what was read before the fault
  EXPECT_TRUE(shows("kestrane.rst is damaged")) << notice;
  EXPECT_FALSE(fs::exists(home + "kestrane.rst"));
}

}  // namespace
}  // namespace restoretest
