// What a diskette's loss would cost, over files migrated for real: a file spanning three
// diskettes shows on each, partly, with the others named; a file wholly on one diskette
// counts only there; the bytes on each diskette add up to the file.
#include <numeric>

#include "migration/diskloss.h"
#include "migration/mig_fixture.h"

namespace migtest {
namespace {

struct Loss : MigTest {
  void SetUp() override {
    MigTest::SetUp();
    for (const char* d : {"L1", "L2", "L3"}) {
      new_diskette(d);
      blanks.push_back(d);
    }
    for (const auto& [name, size] : std::vector<std::pair<std::string, size_t>>{
             {"SMALL.TXT", 1200}, {"BIG.DAT", 3'000'000}, {"AFTER.TXT", 5000}}) {
      write_host("C/DATA/" + name, pattern(size, 7));
      new_run();
      current_catalog();
      ASSERT_EQ(AddFileToMIGDisks(("C:\\DATA\\" + name).c_str()), 1) << name;
      ++rCatalog.uNumOfFiles;
    }
    ASSERT_EQ(unsigned{rCatalog.uNumOfDisks}, 3u);
  }
};

TEST_F(Loss, AFileSpanningThreeDiskettesShowsOnEachPartly) {
  kdb::currency_index before{};
  ASSERT_EQ(DbRecordGetCurrency("rCatFile", &before), 0);
  std::vector<std::vector<std::string>> lines(4);
  for (int d = 1; d <= 3; ++d) ASSERT_EQ(DiskLossReport(("001-00" + std::to_string(d)).c_str(), &lines[d]), 0);
  // Disk 1: SMALL.TXT (1,200 + a 74-byte header + 10) and then BIG.DAT's first extent over
  // the rest of its 1,457,634 free bytes, less a 72-byte header and 10.
  EXPECT_EQ(lines[1], (std::vector<std::string>{
                          " Disk 001-001 holds 1,457,468 bytes of 2 files:",
                          "   BIG.DAT       1,456,268 of 3,000,000 bytes, partly on it (also on 001-002, 001-003)",
                          "   SMALL.TXT     1,200 bytes, wholly on it", "",
                          " Without it 2 files could not be restored: 3,001,200 bytes (1 wholly on it)."}));
  EXPECT_NE(lines[2][1].find("partly on it (also on 001-001, 001-003)"), std::string::npos) << lines[2][1];
  EXPECT_EQ(lines[2].back(), " Without it 1 file could not be restored: 3,000,000 bytes (0 wholly on it).");
  EXPECT_NE(lines[3][1].find("AFTER.TXT     5,000 bytes, wholly on it"), std::string::npos) << lines[3][1];
  EXPECT_NE(lines[3][2].find("partly on it (also on 001-001, 001-002)"), std::string::npos) << lines[3][2];

  // BIG.DAT's bytes on the three diskettes are the whole file.
  long long big = 0;
  for (int d = 1; d <= 3; ++d) {
    DiskLoss loss;
    ASSERT_EQ(ReadDiskLoss(("001-00" + std::to_string(d)).c_str(), &loss), 0);
    for (const LossFile& f : loss.files)
      if (f.name == "BIG.DAT") big += f.lBytesHere;
  }
  EXPECT_EQ(big, 3'000'000);
  kdb::currency_index after{};
  ASSERT_EQ(DbRecordGetCurrency("rCatFile", &after), 0);
  EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0) << "currency moved";

  ASSERT_EQ(DiskLossReport("001-004", &lines[0]), 0);
  EXPECT_EQ(lines[0], (std::vector<std::string>{" Disk 001-004 is not in the catalog."}));
}

}  // namespace
}  // namespace migtest
