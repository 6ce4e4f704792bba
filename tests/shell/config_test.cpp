// kestrane.cfg: the defaults file is 60 bytes, reads back, and a damaged file changes
// nothing.
#include "shell/config.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/hostio.h"
#include "shell/globals.h"

namespace {

// Drives the config reader and writer through the shell's global settings, which are both the
// source of a write and the target of a read. Each test begins with the defaults and a fresh
// temporary directory in acKestranePath, so tests share globals but not files. The two result
// codes run opposite ways: ReadKestraneConfigFile gives 1 for success and 0 for a refused file,
// while WriteKestraneConfigFile gives 0 for success and an errno value for failure.
struct ConfigTest : ::testing::Test {
  std::filesystem::path dir;
  void SetUp() override {
    hostio::reset();
    // mkdtemp writes the chosen name over the six X's, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/kcfgXXXXXX";
    dir = mkdtemp(tmpl);
    std::snprintf(acKestranePath, sizeof acKestranePath, "%s/", dir.c_str());
    SetConfigDefaults();
  }
  void TearDown() override {
    hostio::reset();
    std::filesystem::remove_all(dir);
  }
  // Opening the stream truncates an earlier file, and the temporary stream is destroyed at the end
  // of the statement, so the bytes are flushed and the file closed before a reader opens it.
  void write_file(const std::vector<uint8_t>& bytes) {
    std::ofstream(dir / kConfigFileName, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
};

TEST_F(ConfigTest, DefaultsWrittenAsSixtyBytesAndReadBack) {
  // What Setup stores after confirming the defaults: the empty slots lose their blanks.
  std::strcpy(arCompressCmds[3].asCompressExt, "");
  std::strcpy(arCompressCmds[4].asCompressExt, "");
  ASSERT_EQ(WriteKestraneConfigFile(), 0);
  std::vector<uint8_t> want = {1, 0, 0, 0, 1, 'Y', 'Y'};
  for (const char* s : {"PKZip * @~", "ZIP", "PKArc * @~", "ARC", "ARJ a * -!@ @~", "ARJ", "", "", "", ""}) {
    want.insert(want.end(), s, s + std::strlen(s));
    want.push_back(0);
  }
  // Seven fixed bytes, then ten NUL-ended strings: 7 + 11 + 4 + 11 + 4 + 15 + 4, and 4 for the
  // empty ones, make 60.
  ASSERT_EQ(want.size(), 60u);
  std::ifstream in(dir / kConfigFileName, std::ios::binary);
  std::vector<uint8_t> got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(got, want);
  EXPECT_FALSE(std::filesystem::exists(dir / "kestrane.cfg.new"));

  // Change everything, then read the file back.
  bCmd = 3;
  iNewArchiveFile = 2;
  fPromptB4OverWrite = 0;
  std::strcpy(arCompressCmds[0].asCompressName, "x");
  ASSERT_EQ(ReadKestraneConfigFile(), 1);
  EXPECT_EQ(bCmd, 0);
  EXPECT_EQ(iNewArchiveFile, 1);
  EXPECT_EQ(fPromptB4OverWrite, 1);
  EXPECT_STREQ(arCompressCmds[0].asCompressName, "PKZip * @~");
  EXPECT_STREQ(arCompressCmds[2].asCompressName, "ARJ a * -!@ @~");
  EXPECT_STREQ(arCompressCmds[4].asCompressExt, "");
}

TEST_F(ConfigTest, DamagedFilesChangeNothing) {
  std::vector<uint8_t> good = EncodeConfig();
  // These bytes hold 4 for bCmd and P for the delete answer, both valid and both different from
  // the defaults. A reader that stored fields while parsing would leave them behind when it met
  // the bad string, and the checks on bCmd and sGDelete below would show it.
  std::vector<uint8_t> overlong = {2, 0, 4, 1, 0, 'N', 'P'};
  overlong.insert(overlong.end(), 31, 'a');  // a template without its NUL in 32 bytes
  overlong.insert(overlong.end(), 40, 0);
  std::vector<uint8_t> longext = {2, 0, 4, 1, 0, 'N', 'P', 0, 'A', 'B', 'C', 'D', 0};
  longext.insert(longext.end(), 8, 0);
  struct { const char* what; std::vector<uint8_t> bytes; } cases[] = {
      {"empty", {}},
      {"fixed fields only", std::vector<uint8_t>(good.begin(), good.begin() + 7)},
      {"short by one byte", std::vector<uint8_t>(good.begin(), good.end() - 1)},
      {"template over 30 characters", overlong},
      {"extension over 3 characters", longext},
      {"bCmd out of range", [&] { auto b = good; b[2] = 5; return b; }()},
      {"new-archive out of range", [&] { auto b = good; b[0] = 3; return b; }()},
      {"delete answer not Y/N/P", [&] { auto b = good; b[6] = 'X'; return b; }()},
  };
  for (auto& c : cases) {
    SetConfigDefaults();
    fReadAfterWrite = 1;  // a marker the file must not overwrite
    write_file(c.bytes);
    EXPECT_EQ(ReadKestraneConfigFile(), 0) << c.what;
    EXPECT_EQ(fReadAfterWrite, 1) << c.what;
    EXPECT_EQ(bCmd, 0) << c.what;
    EXPECT_STREQ(sGDelete, "Y") << c.what;
  }
  std::filesystem::remove(dir / kConfigFileName);
  EXPECT_EQ(ReadKestraneConfigFile(), 0) << "missing file";
}

TEST_F(ConfigTest, SmallestFileIsSeventeenBytes) {
  std::vector<uint8_t> bytes = {0, 0, 4, 1, 0, 'N', 'P'};
  bytes.insert(bytes.end(), 10, 0);
  write_file(bytes);
  ASSERT_EQ(ReadKestraneConfigFile(), 1);
  EXPECT_EQ(bCmd, 4);
  EXPECT_EQ(iNewArchiveFile, 0);
  EXPECT_STREQ(sGDesc, "N");
  EXPECT_STREQ(sGDelete, "P");
  EXPECT_STREQ(arCompressCmds[0].asCompressName, "");
}

TEST_F(ConfigTest, FailedWriteKeepsTheOldFile) {
  ASSERT_EQ(WriteKestraneConfigFile(), 0);
  auto before = std::filesystem::file_size(dir / kConfigFileName);
  bCmd = 2;
  hostio::fail_call(hostio::kWrite, 1, ENOSPC);
  EXPECT_EQ(WriteKestraneConfigFile(), ENOSPC);
  EXPECT_EQ(std::filesystem::file_size(dir / kConfigFileName), before);
  EXPECT_FALSE(std::filesystem::exists(dir / "kestrane.cfg.new"));
  // Old and new contents have the same length, because bCmd takes one byte whatever its value, so
  // the size check can't tell them apart. Reading back 0 instead of 2 shows that the old contents
  // survived.
  ASSERT_EQ(ReadKestraneConfigFile(), 1);
  EXPECT_EQ(bCmd, 0);
}

}  // namespace
