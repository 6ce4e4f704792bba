// The volume ledger file: what it keeps, what a damaged one gives, and that it is never
// read through a link.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "catalog/ledger.h"
#include "platform/hostio.h"
#include "shell/globals.h"

namespace {

namespace fs = std::filesystem;

// Each test gets its own temporary home, and acKestranePath points the ledger functions at it, so
// catalog "001" resolves to the same ledger.001 that write() fills directly.
struct LedgerFile : ::testing::Test {
  std::string home;
  void SetUp() override {
    char tmpl[] = "/tmp/kledgerXXXXXX";
    // mkdtemp fills in the X's in place, hence the writable array; the slash is added because file
    // names are appended to home as they are.
    home = std::string(mkdtemp(tmpl)) + "/";
    std::snprintf(acKestranePath, sizeof acKestranePath, "%s", home.c_str());
  }
  void TearDown() override { fs::remove_all(home); }
  // The temporary stream closes at the end of the statement, so the text is in the file before a
  // test reads it.
  void write(const std::string& text) { std::ofstream(home + "ledger.001", std::ios::binary) << text; }
};

TEST_F(LedgerFile, EntriesAreKeptInDiskOrderAndReplaced) {
  LedgerEntry a{3, "sound", 0, 1457664, 0x5C21, 0x6A00, 0, 0};
  LedgerEntry b{1, "damaged", 2, 100, 0x5C22, 0x0001, 0x5C23, 0x0002};
  std::string problem;
  // Disk 3 is passed before disk 1, so finding disk 1 at l[0] below shows the entries were sorted.
  ASSERT_EQ(StoreLedgerEntries("001", std::vector{a, b}, &problem), 1) << problem;
  b.verdict = "unreadable";
  // Only disk 1 is passed this time; the size of 2 below shows that disk 3 was kept and disk 1
  // replaced, not added again.
  ASSERT_EQ(StoreLedgerEntries("001", std::vector{b}, &problem), 1) << problem;
  Ledger l;
  ASSERT_EQ(ReadLedger("001", &l, &problem), 1) << problem;
  ASSERT_EQ(l.size(), 2u);
  EXPECT_EQ(l[0].disk, 1u);
  EXPECT_EQ(l[0].verdict, "unreadable");
  EXPECT_EQ(l[0].crc_date, 0x5C23u);
  EXPECT_EQ(l[1].bytes, 1457664u);
  EXPECT_EQ(l[1].time, 0x6A00u);
  EXPECT_EQ(LedgerWhen(0, 0), "never");
  ASSERT_EQ(RemoveLedger("001", &problem), 1);
  EXPECT_FALSE(fs::exists(home + "ledger.001"));
  // An absent ledger reads as success, and l, which still held two entries, must come back empty.
  EXPECT_EQ(ReadLedger("001", &l, &problem), 1);
  EXPECT_TRUE(l.empty());
}

TEST_F(LedgerFile, AWrongLineIsNamedAndLeftOut) {
  const char* wrong[] = {
      "2 sound 0 10 2027-01-01 10:00:00",             // seven fields
      "0 sound 0 10 2027-01-01 10:00:00 - -",         // no disk 0
      "2 great 0 10 2027-01-01 10:00:00 - -",         // no such verdict
      "2 sound 0 99999999999 2027-01-01 10:00:00 - -",  // more bytes than a medium holds
      "2 sound 0 10 2027-13-01 10:00:00 - -",         // month 13
      "2 sound 0 10 2027-01-01 10:00 - -",            // a time cut short
      "2 sound x 10 2027-01-01 10:00:00 - -",
      "1 sound 0 10 2027-01-01 10:00:00 - -",         // disk 1 twice
  };
  for (const char* line : wrong) {
    write(std::string("# ledger\n1 sound 0 10 2027-01-01 10:00:00 - -\n") + line + "\n");
    Ledger l;
    std::string problem;
    EXPECT_EQ(ReadLedger("001", &l, &problem), 0) << line;
    EXPECT_NE(problem.find("line 3"), std::string::npos) << line << ": " << problem;
    ASSERT_EQ(l.size(), 1u) << line;
    EXPECT_EQ(l[0].disk, 1u);
  }
  // Binary junk is only a wrong line.
  write(std::string("\x00\xFF\x01 \n", 5));
  Ledger l;
  std::string problem;
  EXPECT_EQ(ReadLedger("001", &l, &problem), 0);
}

TEST_F(LedgerFile, NeverReadOrReplacedThroughALinkOrAFifo) {
  // The target holds a valid entry, so a read that followed the link would return 1.
  std::ofstream(home + "elsewhere") << "1 sound 0 10 2027-01-01 10:00:00 - -\n";
  fs::create_symlink(home + "elsewhere", home + "ledger.001");
  Ledger l;
  std::string problem;
  EXPECT_EQ(ReadLedger("001", &l, &problem), -1);
  EXPECT_NE(problem.find("link"), std::string::npos) << problem;
  LedgerEntry e{1, "sound", 0, 1, 0x5C21, 0, 0, 0};
  EXPECT_EQ(StoreLedgerEntries("001", std::span(&e, 1), &problem), 0);
  // Replacing the ledger by a rename would leave a regular file here.
  EXPECT_TRUE(fs::is_symlink(home + "ledger.001"));
  fs::remove(home + "ledger.001");
  // Nothing opens this FIFO for writing, so a blocking open would hang the test.
  ASSERT_EQ(::mkfifo((home + "ledger.001").c_str(), 0600), 0);
  EXPECT_EQ(ReadLedger("001", &l, &problem), -1);  // returns at once: a FIFO is never waited on
}

}  // namespace
