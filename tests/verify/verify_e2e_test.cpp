// The real kestrane binary under tmux: Catalogs > Verify diskettes lists the catalog's
// diskette, Enter checks it (it is in the drive), the results name the damaged file, the
// list shows the new verdict, and the ledger holds it; the diskette is byte for byte as it was.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "catalog/schema.h"
#include "e2e_catalog.h"
#include "e2e_home.h"
#include "engine/dbtalk.h"
#include "migration/layout.h"
#include "platform/bytes.h"

namespace {

using namespace e2e;

constexpr int32_t kDiskSize = 10000;

class VerifyE2E : public DemoHome {
 protected:
  std::string disk_before;

  void SetUp() override {
    DemoHome::SetUp();
    if (set_up_stopped()) return;
    // Disk 1 of "Letters" in A:, holding REPORT.TXT whole; one of its data bytes flipped
    // after its CRC was recorded.
    const std::string data(700, 'r');
    rCatFileType f{};
    std::snprintf(f.acFileName, sizeof f.acFileName, "REPORT.TXT");
    std::snprintf(f.acOrgPath, sizeof f.acOrgPath, "C:\\DOCS\\");
    f.lFileSize = static_cast<int32_t>(data.size());
    f.iNumOfDisks = f.iStartingDisk = 1;
    f.CRC32 = crc::crc32_value(crc::crc32(crc::kInit, {reinterpret_cast<const uint8_t*>(data.data()), data.size()}));
    std::vector<uint8_t> d = migdisk::EncodeFileStart("001-001");
    std::vector<uint8_t> h = migdisk::EncodeTrackingHeader(f, true);
    const int32_t end = static_cast<int32_t>(30 + h.size() + 4 + data.size() + 6 - 1);
    d.insert(d.end(), h.begin(), h.end());
    bytes::put32(d, static_cast<uint32_t>(end));
    d.insert(d.end(), data.begin(), data.end());
    d[d.size() - 100] ^= 0x20;
    std::vector<uint8_t> t = migdisk::EncodeTrailer(f.CRC32, 0);
    d.insert(d.end(), t.begin(), t.end());
    d.resize(kDiskSize, 0);
    disk_before.assign(d.begin(), d.end());
    std::ofstream(home / "A" / "001.001", std::ios::binary) << disk_before;

    ASSERT_NO_FATAL_FAILURE(open_with_letters(home, 1, static_cast<uint32_t>(data.size()), kDiskSize));
    ASSERT_EQ(DbRecordAdd("rCatFile", &f), 0);
    ASSERT_EQ(DbSetAdd("rCatalog", "rCatFile"), 0);
    rDiskMapType e{"001-001", 30, end};
    ASSERT_EQ(DbRecordAdd("rDiskMap", &e), 0);
    ASSERT_EQ(DbSetAdd("rCatFile", "rDiskMap"), 0);
    rSpaceMapType s{end + 1, kDiskSize - end - 1};
    ASSERT_EQ(DbRecordAdd("rSpaceMap", &s), 0);
    ASSERT_EQ(DbSetAdd("rCatDisk", "rSpaceMap"), 0);
    ASSERT_EQ(DbClose(), 0);
  }
};

TEST_F(VerifyE2E, TheMenuItemChecksADisketteAndKeepsTheVerdict) {
  auto k = start("verify");
  to_menu(*k);
  select_catalog(*k, "Letters");
  k->send("c");
  expect_shown(*k, "Verify diskettes");
  k->send("r");
  std::string list = expect_shown(*k, "Verify Diskettes of Letters");
  EXPECT_NE(list.find("001-001  -"), std::string::npos) << list;
  EXPECT_NE(list.find("never"), std::string::npos) << list;
  // The diskette is in the drive already: no prompt, and the "Reading archive disk #1"
  // notice lasts only as long as the reading, too short to be waited for.
  k->send("Enter");
  std::string results = expect_shown(*k, "Verify Results");
  EXPECT_NE(results.find("001-001 damaged, 1 files"), std::string::npos) << results;
  EXPECT_NE(results.find("damaged C:\\DOCS\\REPORT.TXT CRC-32"), std::string::npos) << results;
  k->send("Enter");
  list = expect_shown(*k, "001-001  damaged");
  k->send("Escape");
  expect_shown(*k, kMenuBar);
  k->send("Escape");
  confirm_exit(*k);
  k.reset();

  std::ifstream in(home / "A" / "001.001", std::ios::binary);
  const std::string after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(after == disk_before) << "the check wrote to the diskette";
  std::ifstream ledger(home / "ledger.001");
  std::string text((std::istreambuf_iterator<char>(ledger)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("\n1 damaged 1 "), std::string::npos) << text;
}

}  // namespace
