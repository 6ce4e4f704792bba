// The real kestrane binary under tmux: a migrated file gets a description from the main
// menu, "Update disk Headers" writes it to the diskette, and the header is read back here
// straight from the diskette's host file, by its layout and nothing of the program's.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "catalog/schema.h"
#include "e2e_catalog.h"
#include "e2e_home.h"
#include "engine/dbtalk.h"

namespace {

using namespace e2e;

constexpr int32_t kDiskSize = 10000;
const std::string kName = "REPORT.TXT", kPath = "C:\\DOCS\\", kData(700, 'r');

void put16(std::string& s, uint16_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>(v >> 8);
}
void put32(std::string& s, uint32_t v) {
  put16(s, static_cast<uint16_t>(v & 0xFFFF));
  put16(s, static_cast<uint16_t>(v >> 16));
}

class ViewsE2E : public e2e::DemoHome {
 protected:
  std::string disk_before;
  int32_t end_pos = 0;

  void SetUp() override {
    DemoHome::SetUp();
    if (set_up_stopped()) return;
    write_disk_and_catalog();
  }

  // Disk 1 of catalog "Letters" in A:, holding REPORT.TXT as one extent with an empty
  // description, and the catalog's records of it.
  void write_disk_and_catalog() {
    std::string x = kName + '\0' + kPath + '\0';
    put32(x, static_cast<uint32_t>(kData.size()));
    put16(x, 0x6A00);  // file time
    put16(x, 0x2C85);  // file date
    put16(x, 0x6A00);
    put16(x, 0x5C2F);  // migration date
    put16(x, 1);       // starting disk
    x += std::string(41, '\0');
    end_pos = static_cast<int32_t>(30 + x.size() + 4 + kData.size() + 6 - 1);
    put32(x, static_cast<uint32_t>(end_pos));
    x += kData;
    const uint32_t crc = static_cast<uint32_t>(crc32(0L, reinterpret_cast<const Bytef*>(kData.data()), kData.size()));
    put32(x, crc);
    put16(x, 0);
    disk_before = std::string("001-001") + std::string(23, '\0') + x;
    disk_before.resize(kDiskSize, '\0');
    std::ofstream(home / "A" / "001.001", std::ios::binary) << disk_before;

    ASSERT_NO_FATAL_FAILURE(open_with_letters(home, 1, static_cast<uint32_t>(kData.size()), kDiskSize));
    rCatFileType f{};
    std::snprintf(f.acFileName, sizeof f.acFileName, "%s", kName.c_str());
    std::snprintf(f.acOrgPath, sizeof f.acOrgPath, "%s", kPath.c_str());
    f.lFileSize = static_cast<int32_t>(kData.size());
    f.iFileTime = f.iFileArchTime = 0x6A00;
    f.iFileDate = 0x2C85;
    f.iFileArchDate = 0x5C2F;
    f.iNumOfDisks = f.iStartingDisk = 1;
    f.CRC32 = crc;
    ASSERT_EQ(DbRecordAdd("rCatFile", &f), 0);
    ASSERT_EQ(DbSetAdd("rCatalog", "rCatFile"), 0);
    rDiskMapType e{"001-001", 30, end_pos};
    ASSERT_EQ(DbRecordAdd("rDiskMap", &e), 0);
    ASSERT_EQ(DbSetAdd("rCatFile", "rDiskMap"), 0);
    rSpaceMapType s{end_pos + 1, kDiskSize - end_pos - 1};
    ASSERT_EQ(DbRecordAdd("rSpaceMap", &s), 0);
    ASSERT_EQ(DbSetAdd("rCatDisk", "rSpaceMap"), 0);
    ASSERT_EQ(DbClose(), 0);
  }
};

TEST_F(ViewsE2E, ADescriptionReachesTheDiskette) {
  auto k = start("views");
  to_menu(*k);
  select_catalog(*k, "Letters");
  k->send("m");
  k->send("u");
  expect_shown(*k, "Catalog/Filename Prompt");
  k->send("Enter");
  k->send("report.txt");
  k->send("Enter");
  expect_shown(*k, "Description Prompt");
  k->send("'Quarterly report, 2026'");
  k->send("Enter");
  expect_shown(*k, kMenuBar);
  k->send("m");
  k->send("h");
  // Disk 1 is in the drive: it is taken without a question.
  expect_shown(*k, "done!");
  EXPECT_EQ(k->capture().find("archive disk #"), std::string::npos);
  // The notice closes by itself after about 3 seconds; the pull-down stays open.
  for (int i = 0; i < 200 && k->capture().find("done!") != std::string::npos; ++i) kclock::sleep_ms(50);
  expect_shown(*k, "Update disk Headers");
  k->send("Escape");
  k->send("Escape");
  confirm_exit(*k);
  k.reset();

  // The header on the diskette, read by its layout: the 41 description bytes follow the
  // name, the path and 14 bytes of figures; nothing else of the diskette changed.
  std::ifstream in(home / "A" / "001.001", std::ios::binary);
  const std::string after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(after.size(), disk_before.size());
  const size_t desc_at = 30 + kName.size() + 1 + kPath.size() + 1 + 14;
  const std::string want = "Quarterly report, 2026";
  EXPECT_EQ(after.substr(desc_at, 41), want + std::string(41 - want.size(), '\0'));
  std::string expected = disk_before;
  expected.replace(desc_at, want.size(), want);
  EXPECT_TRUE(after == expected) << "only the description bytes changed";

  ASSERT_NO_FATAL_FAILURE(open_checked_catalog(home));
  rCatFileType f{};
  ASSERT_EQ(DbRecordGetByKey("rCatFile", "acFileName", &f, "REPORT.TXT"), 0);
  EXPECT_EQ(std::string(f.acFileDescription), want);
  EXPECT_EQ(f.fUpdate + 0, 0) << "the refresh cleared the flag";
  DbClose();
}

}  // namespace
