// The DOS tag list: toggling, whole-name membership, the totals under clusters of every
// size, files that changed after tagging, and paths that cannot be kept.
#include <sys/statvfs.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "dosfiles/dosstats.h"
#include "dosfiles/dostags.h"
#include "picklist/pick_fixture.h"
#include "platform/dos/diskette.h"

namespace {

// A pick-list line for name: the tag column, then the name and further columns.
std::string line_for(const char* name) { return std::string(" ") + name + "     10:00a 01-01-95 1"; }

// Puts each test on C: with an empty tag list and 2048-byte clusters, so the totals expected below
// come from that test's own files.
class DosTagsTest : public PickTest {
 protected:
  void SetUp() override {
    PickTest::SetUp();
    // The tag list and its totals are globals that outlive a test, so entries left behind would
    // shift the next test's sums.
    ClearDOSTags();
    pfnDosTagsChanged = nullptr;
    // Drives count from 1, so 3 is C:. lDriveTaggedBytes follows the entries of this drive, while
    // lTaggedBytes takes in those of other drives too.
    iCurDrive = 3;
    iUnitSize = 2048;
  }
  void TearDown() override {
    ClearDOSTags();
    PickTest::TearDown();
  }
  // The line is passed as a writable buffer because AddDosFileToList puts the tag mark in column
  // 0. The same call tags a file not yet listed and takes off one that is.
  int toggle(const char* dir, std::string& line) { return AddDosFileToList(dir, line.data()); }
};

}  // namespace

TEST_F(DosTagsTest, TotalsOnClustersOf2048Bytes) {
  struct Case {
    const char* name;
    size_t size;
    // The size is cut down to whole clusters and then one more cluster is added: 1 gives 0 + 2048,
    // 2048 gives 2048 + 2048, and an empty file still gives 2048. An exact multiple thus counts
    // one cluster more than its data fills.
    unsigned long in_use;  // what the file adds to the projected free space
  };
  const Case cases[] = {{"ONE.BIN", 1, 2048}, {"TWO.BIN", 2048, 4096}, {"ZERO.BIN", 0, 2048}};
  unsigned long bytes = 0, in_use = 0;
  for (const Case& c : cases) {
    file(c.name, c.size);
    std::string line = line_for(c.name);
    ASSERT_EQ(toggle("C:\\", line), kTagDone);
    EXPECT_EQ(line[0], 0x10) << c.name;
    bytes += c.size;
    in_use += c.in_use;
    EXPECT_EQ(lTaggedBytes, bytes) << c.name;
    EXPECT_EQ(lDriveTaggedBytes, bytes) << c.name;
    EXPECT_EQ(lActualBytesInUse, in_use) << c.name;
  }
  EXPECT_EQ(iNumOfFilesTagged, 3);
  EXPECT_EQ(fFilesTagged, 1);
  EXPECT_EQ(SumDriveTaggedFiles('D'), 0u);
  // 1 + 2048 + 0 bytes, the sizes before rounding.
  EXPECT_EQ(SumDriveTaggedFiles('C'), 2049u);
  // 2048 + 4096 + 2048, the rounded figures.
  EXPECT_EQ(lActualBytesInUse, 8192u);
  EXPECT_EQ(std::string(pBeginDosFiles->acPathFilename), "C:\\ONE.BIN") << "in tagging order";

  // A fresh line with the mark already set, as a redrawn list would hold it. The entry is found by
  // its path, not by the buffer it was tagged from.
  std::string again = line_for("TWO.BIN");
  again[0] = 0x10;
  ASSERT_EQ(toggle("C:\\", again), kTagDone);
  EXPECT_EQ(again[0], ' ') << "tagging twice untags";
  EXPECT_EQ(iNumOfFilesTagged, 2);
  // Untagging takes off the figures of TWO.BIN alone: 2049 - 2048 leaves 1, and 8192 - 4096 leaves
  // 4096.
  EXPECT_EQ(lTaggedBytes, 1u);
  EXPECT_EQ(lActualBytesInUse, 4096u);
}

TEST_F(DosTagsTest, UnitsTheDesignsSixteenBitsCannotHold) {
  // 65536 cut to 16 bits would be 0 and end up as a divisor. A unit of 0 is a case of its own: the
  // size comes back unrounded.
  for (unsigned unit : {65536u, 1u << 20, 0u}) {
    iUnitSize = unit;
    EXPECT_EQ(UnitRoundedSize(1), unit ? unit : 1) << unit;
    // For 196608 bytes, a unit of 65536 gives 3 units plus one, 262144. A unit of 1048576 gives 0
    // plus one, 1048576.
    EXPECT_EQ(UnitRoundedSize(3ul * 65536), unit ? (3ul * 65536 / unit) * unit + unit : 3ul * 65536)
        << unit;
  }
}

// READ is the start of READ.ME, and REA the start of READ, so comparing by prefix in either
// direction would give a false match. The path looked up ends at its first blank, which lets a
// whole pick-list line be passed.
TEST_F(DosTagsTest, WholeNamesOnly) {
  file("READ");
  file("READ.ME");
  std::string line = line_for("READ");
  ASSERT_EQ(toggle("C:\\", line), kTagDone);
  EXPECT_EQ(DosFileInTagList("C:\\READ"), 1);
  EXPECT_EQ(DosFileInTagList("C:\\READ       10:00a 01-01-95 1"), 1) << "columns after the name";
  EXPECT_EQ(DosFileInTagList("C:\\READ.ME"), 0);
  EXPECT_EQ(DosFileInTagList("C:\\REA"), 0);
  EXPECT_EQ(DosFileInTagList("C:\\DOCS\\READ"), 0);
}

TEST_F(DosTagsTest, AFileThatChangedAfterTaggingLeavesTheTotalsSound) {
  file("BIG.DAT", 5000);
  file("GONE.DAT", 3000);
  std::string big = line_for("BIG.DAT"), gone = line_for("GONE.DAT");
  ASSERT_EQ(toggle("C:\\", big), kTagDone);
  ASSERT_EQ(toggle("C:\\", gone), kTagDone);
  EXPECT_EQ(lTaggedBytes, 8000u);
  // The disk now disagrees with the list. Untagging has to subtract the size stored at tagging;
  // with the new size of BIG.DAT, 8000 - 10 would leave 7990 instead of 3000.
  std::filesystem::resize_file(home + "C/BIG.DAT", 10);
  std::filesystem::remove(home + "C/GONE.DAT");
  EXPECT_EQ(SumDriveTaggedFiles('C'), 8000u) << "the sizes as tagged";
  ASSERT_EQ(toggle("C:\\", big), kTagDone);
  EXPECT_EQ(lTaggedBytes, 3000u);
  // GONE.DAT alone remains: 3000 bytes hold one whole cluster, plus one, so 4096.
  EXPECT_EQ(lActualBytesInUse, 4096u);
  // The file no longer exists, yet its entry must still come off and bring the totals back to
  // zero.
  ASSERT_EQ(toggle("C:\\", gone), kTagDone);
  EXPECT_EQ(lTaggedBytes, 0u);
  EXPECT_EQ(lDriveTaggedBytes, 0u);
  EXPECT_EQ(lActualBytesInUse, 0u);
  EXPECT_EQ(iNumOfFilesTagged, 0);
  EXPECT_EQ(fFilesTagged, 0);
}

TEST_F(DosTagsTest, AnotherDrivesEntriesLeaveTheDriveTotalsAlone) {
  file("A.TXT", 100);
  std::string line = line_for("A.TXT");
  ASSERT_EQ(toggle("C:\\", line), kTagDone);
  iCurDrive = 4;  // the screen moved to D:
  // Nothing on D: is tagged, so the drive total starts at 0. It is unsigned, and taking off the
  // 100 bytes of the C: file would wrap it to a huge number.
  lDriveTaggedBytes = SumDriveTaggedFiles('D');
  ASSERT_EQ(toggle("C:\\", line), kTagDone);  // the migration takes it off
  EXPECT_EQ(lDriveTaggedBytes, 0u) << "no wrap below zero";
  EXPECT_EQ(lTaggedBytes, 0u);
}

TEST_F(DosTagsTest, PathsThatCannotBeKeptAreRefused) {
  // 3 + 60 + 1 characters make 64. The first case adds 17 more for its last folder and 12 for the
  // name, 93 in all, well over the 79 an entry can hold.
  std::string dir = "C:\\" + std::string(60, 'D').replace(8, 1, "\\").replace(17, 1, "\\") + "\\";
  std::string line = line_for("LONGNAME.TXT");
  struct Case {
    std::string dir;
    std::string why;
  };
  const Case cases[] = {{dir + "ABCDEFGHIJKLMNOP\\", "longer than an entry"},
                        {"C:\\MY DIR\\", "a blank would cut the path"}};
  for (const Case& c : cases) {
    // A refusal must leave no trace: the line stays unmarked and the list empty, so the screen
    // can't show a tag that was not kept.
    ASSERT_EQ(toggle(c.dir.c_str(), line), kTagRefused) << c.why;
    EXPECT_EQ(line[0], ' ') << c.why;
    EXPECT_EQ(pBeginDosFiles, nullptr) << c.why;
  }
  // The folder gets 67 characters, backslash included, and LONGNAME.TXT the other 12, which lands
  // exactly on the limit of 79.
  std::string fits(79 - 12, 'X');
  fits[0] = 'C';
  fits[1] = ':';
  fits[2] = '\\';
  fits.back() = '\\';
  EXPECT_EQ(toggle(fits.c_str(), line), kTagDone) << "79 characters still fit";
}

TEST_F(DosTagsTest, FileSizeStopsAtTheFirstBlank) {
  file("A.TXT", 77);
  EXPECT_EQ(FileSize("C:\\A.TXT 02:07p and more"), 77);
  EXPECT_EQ(FileSize("C:\\NONE.TXT"), 0);
}

TEST_F(DosTagsTest, ClearingEmptiesTheListAndEndsCompressTagging) {
  file("A.TXT", 5);
  // The flag is read at the moment of tagging and stored in the entry, which decides the list the
  // file belongs to. Clearing resets it, so later tags go to the migration list again.
  fTaggingForCompress = 1;
  std::string line = line_for("A.TXT");
  ASSERT_EQ(toggle("C:\\", line), kTagDone);
  EXPECT_EQ(pBeginDosFiles->fInCompressList, 1);
  ClearDOSTags();
  EXPECT_EQ(pBeginDosFiles, nullptr);
  EXPECT_EQ(iNumOfFilesTagged, 0);
  EXPECT_EQ(lTaggedBytes, 0u);
  EXPECT_EQ(fTaggingForCompress, 0);
}

TEST_F(DosTagsTest, DisketteFiguresAndTheStatisticsWindow) {
  std::filesystem::create_directories(home + "disk");
  dos::Diskette d;
  ASSERT_NE(dos::diskette_format("1.44M", &d), 0);
  ASSERT_EQ(dos::write_diskette(home + "disk", d), 0);
  ASSERT_EQ(dos::define_drive('A', home + "disk", true), 0);
  // Also replaces the fixture's cluster size with the diskette's 512. The 1457664 bytes are 2847
  // such clusters, all free on a new disk.
  GetDiskUsedFreeStats(1);
  EXPECT_EQ(lDiskFreeSpace, 1457664u);
  EXPECT_EQ(lDiskTotalSpace, 1457664u);
  EXPECT_EQ(lDiskUsedSpace, 0u);
  EXPECT_EQ(iUnitSize, 512u);

  // Must be set before the window opens, since the figures shown are those of the current drive.
  iCurDrive = 1;
  ASSERT_NE(OpenDOSStatsWindow(), 0);
  EXPECT_EQ(headless::text(21, 0, 13), "Files tagged:");
  EXPECT_EQ(headless::text(21, 36, 1), "A");
  EXPECT_EQ(headless::text(22, 69, 10), "1457664   ");
  EXPECT_EQ(headless::text(23, 69, 10), "1457664   ") << "projected free space";
  std::filesystem::create_directories(home + "disk/D");
  std::ofstream(home + "disk/D/F.TXT") << "abc";
  std::string line = line_for("F.TXT");
  ASSERT_EQ(AddDosFileToList("A:\\D\\", line.data()), kTagDone);
  EXPECT_EQ(headless::text(21, 13, 6), "1     ") << "the tag fields follow every toggle";
  EXPECT_EQ(headless::text(22, 13, 10), "3         ");
  lDirSize = 12345;
  // 1 shows lDirSize and 0 blanks the field, leaving the variable for the caller to set.
  DisplayDirSize(1);
  EXPECT_EQ(headless::text(23, 36, 10), "12345     ");
  DisplayDirSize(0);
  EXPECT_EQ(headless::text(23, 36, 10), "          ");
  CloseDOSStatsWindow();
  EXPECT_EQ(winfo.total, 0);
}

// A host disk larger than 32-bit figures: total, free and used are taken whole (used is
// total less free, not the difference of two capped figures), each shown capped to its
// field only; the projected free space never exceeds the drive.
TEST_F(DosTagsTest, HostDriveFiguresAreTakenWholeAndCappedOnlyWhenShown) {
  struct statvfs vs{};
  ASSERT_EQ(statvfs((home + "C").c_str(), &vs), 0);
  // The cast comes first so that the product is formed in 64 bits.
  const unsigned long long host_total = static_cast<unsigned long long>(vs.f_blocks) * vs.f_frsize;
  iCurDrive = 3;
  ASSERT_NE(OpenDOSStatsWindow(), 0);
  // The subtraction is unsigned, so a total above the host's would wrap and fail too. The check
  // therefore bounds the figure on both sides.
  EXPECT_LE(host_total - lDiskTotalSpace, iUnitSize) << "the whole drive, to a cluster";
  EXPECT_EQ(lDiskUsedSpace, lDiskTotalSpace - lDiskFreeSpace);
  // The fields are ten columns wide, left-aligned, and 9999999999 is the largest number that fits.
  auto shown = [](unsigned long v) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "%-10lu", std::min(v, 9999999999ul));
    return std::string(buf);
  };
  EXPECT_EQ(headless::text(22, 36, 10), shown(lDiskTotalSpace)) << "Drive size";
  EXPECT_EQ(headless::text(21, 69, 10), shown(lDiskUsedSpace)) << "Drive used space";
  EXPECT_EQ(headless::text(22, 69, 10), shown(lDiskFreeSpace)) << "Drive free space";
  // Free space plus this figure would pass the size of the drive, so the field has to stop at the
  // total.
  lActualBytesInUse = lDiskTotalSpace;  // more than the used space could give back
  DisplayDOSTagged();
  EXPECT_EQ(headless::text(23, 69, 10), shown(lDiskTotalSpace)) << "Projected free space";
  // No tag stands behind the figure set by hand, so it is put back by hand as well.
  lActualBytesInUse = 0;
  CloseDOSStatsWindow();
}
