// Large simulated media from the floppy tool: sizes beyond the diskette formats, their
// clusters, and a migration disk file that fills one.
#include "migration/mig_fixture.h"
#include "tool_run.h"

namespace migtest {
namespace {

using LargeMedium = MigTest;

ToolRun floppy(const std::string& home, const std::string& args) { return run_tool(home, "floppy", args); }

TEST_F(LargeMedium, SizesClustersAndRefusals) {
  struct Case {
    const char* size;
    int status;
    const char* says;
    uint32_t clusters, cluster;
  } cases[] = {
      {"100M", 0, "104857600 bytes free", 25600, 4096},
      {"40m", 0, "41943040 bytes free", 10240, 4096},
      {"3M", 0, "3145728 bytes free", 6144, 512},
      {"32M", 0, "33554432 bytes free", 32768, 1024},  // 65536 clusters of 512 do not fit
      {"1.9G", 0, "2040102912 bytes free", 62259, 32768},
      {"2047M", 0, "2146435072 bytes free", 65504, 32768},
      {"2G", 1, "unknown size", 0, 0},     // 2 GiB does not fit a signed 32-bit length
      {"2.88M", 1, "unknown size", 0, 0},  // below the large media: no such diskette
      {"1.5X", 1, "unknown size", 0, 0},
      {".5G", 1, "unknown size", 0, 0},
  };
  int i = 0;
  for (const auto& c : cases) {
    std::string name = "M" + std::to_string(i++);
    ToolRun r = floppy(home, "new " + name + " --size " + c.size);
    EXPECT_EQ(r.status, c.status) << c.size << ": " << r.out;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << c.size << ": " << r.out;
    if (c.status != 0) continue;
    dos::Diskette d;
    std::string why;
    ASSERT_EQ(dos::read_diskette(home + "diskettes/" + name, &d, &why), 1) << why;
    EXPECT_EQ(d.clusters, c.clusters) << c.size;
    EXPECT_EQ(d.cluster, c.cluster) << c.size;
  }
}

TEST_F(LargeMedium, AMigrationDiskFileFillsIt) {
  ASSERT_EQ(floppy(home, "new BIG --size 40M").status, 0);
  std::error_code ec;
  fs::remove(home + "A", ec);
  fs::create_directory_symlink(home + "diskettes/BIG", home + "A");
  EXPECT_EQ(GetMigDiskBytesFree(0), 41943040L);
  rCatalog.uNumOfDisks = 0;
  ASSERT_EQ(CreateMigCatFile(1), 0);
  EXPECT_EQ(+rCatDisk.lDiskSize, 41943040);
  EXPECT_EQ((Span{rSpaceMap.lOffset, rSpaceMap.lLength}), (Span{30, 41943010}));
  EXPECT_EQ(fs::file_size(home + "diskettes/BIG/001.001"), 41943040u);
}

}  // namespace
}  // namespace migtest
