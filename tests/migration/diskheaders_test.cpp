// The disk header refresh over files the writer really put on diskettes: which diskettes
// are asked for and in what order, what is rewritten (read back by the independent
// reader, and byte for byte against the diskette before), and what is left alone: files
// of another catalog, files without an extent, headers that are not where the catalog
// says.
#include <cstring>

#include "catalog/catalog.h"
#include "migration/diskheaders.h"
#include "migration/mig_fixture.h"
#include "migration/reader.h"

namespace migtest {
namespace {

struct Headers : MigTest {
  void SetUp() override {
    MigTest::SetUp();
    fCatalogPicked = 1;
  }
  void TearDown() override {
    fCatalogPicked = 0;
    MigTest::TearDown();
  }
  // Disk n on a diskette of its own; without room it offers no space to the writer.
  void disk(int n, bool room) { prepare_disk("d" + std::to_string(n), n, room ? std::vector<Span>{} : std::vector<Span>{{30, 10}}); }
  // Gives disk n a free extent at its end, so the writer's first fit takes it.
  void open_space(int n, int32_t at, int32_t length) {
    char key[8];
    MakeCatKey("001", static_cast<unsigned>(n), key);
    ASSERT_EQ(DbRecordFindByKey("rCatDisk", "acDiskKey", key), 0);
    rSpaceMapType s{at, length};
    ASSERT_EQ(DbRecordAdd("rSpaceMap", &s), 0);
    ASSERT_EQ(DbSetAdd("rCatDisk", "rSpaceMap"), 0);
  }
  void migrate(const std::string& name, size_t size) {
    write_host("C/DOCS/" + name, std::string(size, 'x'));
    current_catalog();
    acDiskKeyLoaded[0] = '\0';
    ASSERT_EQ(AddFileToMIGDisks(("C:\\DOCS\\" + name).c_str()), 1) << testing::PrintToString(seen);
  }
  // A new description for the file, stored as the description operations store it.
  static void describe(const char* name, const char* text) {
    rCatFileType f{};
    ASSERT_EQ(DbRecordGetByKey("rCatFile", "acFileName", &f, name), 0);
    std::memset(f.acFileDescription, 0, sizeof f.acFileDescription);
    std::strncpy(f.acFileDescription, text, 40);
    f.fUpdate = 1;
    ASSERT_EQ(DbRecordUpdate("rCatFile", &f), 0);
  }
  static Recorded file(const char* name) {
    for (const auto& r : recorded())
      if (std::strcmp(r.file.acFileName, name) == 0) return r;
    ADD_FAILURE() << name << " not recorded";
    return {};
  }
  std::string check_on_disk(const char* name) {
    const Recorded r = file(name);
    return read_back(r.file, r.extents, [this](const std::string& key) { return mig_file(std::atoi(key.c_str() + 4)); })
        .error;
  }
  std::vector<std::string> disk_prompts() const {
    std::vector<std::string> out;
    for (const auto& s : seen)
      if (s.rfind("disk ", 0) == 0) out.push_back(s);
    return out;
  }
  void refresh() {
    new_run();
    current_catalog();
    UpdateDiskHeaders();
  }
};

TEST_F(Headers, NoChangedFileAsksForNoDiskette) {
  disk(1, true);
  migrate("A.TXT", 500);
  const std::string before = read_host("shelf/d1/001.001");
  refresh();
  EXPECT_TRUE(disk_prompts().empty()) << testing::PrintToString(seen);
  EXPECT_EQ(read_host("shelf/d1/001.001"), before);
}

TEST_F(Headers, DiskettesAscendingEachOnceAndOnlyTheFirstExtentsOne) {
  // Z.TXT lies on disk 2, A.TXT and B.TXT on disk 5, SPAN.TXT starts on 3 and ends on 4.
  for (int n = 1; n <= 5; ++n) disk(n, n == 5);
  migrate("A.TXT", 300);
  migrate("B.TXT", 300);
  open_space(3, 3000, 1500);
  open_space(4, 4000, 20000);
  migrate("SPAN.TXT", 3000);
  open_space(2, 2000, 5000);
  migrate("Z.TXT", 300);
  ASSERT_EQ(file("SPAN.TXT").extents.size(), 2u);
  ASSERT_EQ(ParseDiskNum(file("Z.TXT").extents[0].acDiskKey), 2);
  ASSERT_EQ(ParseDiskNum(file("A.TXT").extents[0].acDiskKey), 5);
  for (const char* n : {"A.TXT", "B.TXT", "Z.TXT", "SPAN.TXT"}) describe(n, "Changed after migration");
  std::map<int, std::string> before;
  for (int n = 1; n <= 5; ++n) before[n] = read_host("shelf/d" + std::to_string(n) + "/001.00" + std::to_string(n));

  eject();  // else disk 2, the last one written, would be taken from the drive unasked
  refresh();
  EXPECT_EQ(disk_prompts(), (std::vector<std::string>{"disk 2", "disk 3", "disk 5"}));
  for (const char* n : {"A.TXT", "B.TXT", "Z.TXT", "SPAN.TXT"}) {
    EXPECT_EQ(check_on_disk(n), "") << n;
    EXPECT_EQ(file(n).file.fUpdate + 0, 0) << n;
  }
  // Byte for byte: only the description bytes of the first headers changed.
  for (int n = 1; n <= 5; ++n) {
    const std::string after = read_host("shelf/d" + std::to_string(n) + "/001.00" + std::to_string(n));
    ASSERT_EQ(after.size(), before[n].size());
    size_t changed = 0;
    for (size_t i = 0; i < after.size(); ++i) changed += after[i] != before[n][i];
    const size_t want = n == 2 || n == 3 ? 23 : n == 5 ? 46 : 0;  // "Changed after migration" once per file
    EXPECT_EQ(changed, want) << "disk " << n;
  }
  refresh();
  EXPECT_TRUE(disk_prompts().empty()) << "the flags were cleared";
}

TEST_F(Headers, EscAtADiskPromptLeavesTheRestForNextTime) {
  for (int n = 1; n <= 2; ++n) disk(n, n == 1);
  migrate("A.TXT", 300);
  open_space(2, 2000, 5000);
  ASSERT_EQ(DbRecordFindByKey("rCatDisk", "acDiskKey", "001-001"), 0);
  ASSERT_EQ(DbSetGetFirst("rCatDisk", "rSpaceMap", &rSpaceMap), 0);
  ASSERT_EQ(DbSetDelete("rCatDisk", "rSpaceMap"), 0);
  ASSERT_EQ(DbRecordDelete("rSpaceMap"), 0);
  migrate("B.TXT", 300);
  ASSERT_EQ(ParseDiskNum(file("B.TXT").extents[0].acDiskKey), 2);
  describe("A.TXT", "first");
  describe("B.TXT", "second");
  answer = [this] {
    if (!on_screen("archive disk #2")) return false;
    seen.push_back("disk 2 refused");
    headless::key(key::Esc);
    return true;
  };
  refresh();
  EXPECT_EQ(file("A.TXT").file.fUpdate + 0, 0);
  EXPECT_EQ(file("B.TXT").file.fUpdate + 0, 1);
  EXPECT_EQ(check_on_disk("A.TXT"), "");
  answer = nullptr;
  refresh();
  EXPECT_EQ(disk_prompts(), (std::vector<std::string>{"disk 2"}));
  EXPECT_EQ(check_on_disk("B.TXT"), "");
}

TEST_F(Headers, OtherCatalogsAndEmptyFilesAreLeftAlone) {
  disk(1, true);
  migrate("FULL.TXT", 400);
  migrate("EMPTY.TXT", 0);
  ASSERT_TRUE(file("EMPTY.TXT").extents.empty());
  // Another catalog's changed file, its extent on that catalog's disk 1.
  rCatFileType other{};
  std::strcpy(other.acFileName, "OTHER.TXT");
  std::strcpy(other.acOrgPath, "C:\\");
  other.fUpdate = 1;
  ASSERT_EQ(DbRecordAdd("rCatFile", &other), 0);
  rDiskMapType e{"002-001", 30, 500};
  ASSERT_EQ(DbRecordAdd("rDiskMap", &e), 0);
  ASSERT_EQ(DbSetAdd("rCatFile", "rDiskMap"), 0);
  describe("EMPTY.TXT", "nothing on any diskette");
  const std::string before = read_host("shelf/d1/001.001");

  refresh();
  EXPECT_TRUE(disk_prompts().empty()) << testing::PrintToString(seen);
  EXPECT_EQ(read_host("shelf/d1/001.001"), before) << "no header of another length written anywhere";
  EXPECT_EQ(file("OTHER.TXT").file.fUpdate + 0, 1);
  EXPECT_EQ(check_on_disk("FULL.TXT"), "");
}

TEST_F(Headers, AHeaderNotWhereTheCatalogSaysIsLeftAndReported) {
  disk(1, true);
  migrate("A.TXT", 300);
  migrate("B.TXT", 300);
  const int32_t at = file("A.TXT").extents[0].lStartPos;
  const std::string sound = read_host("shelf/d1/001.001");
  struct Plant {
    const char* what;
    size_t offset;  // from the extent's start
    std::string bytes;
  } plants[] = {
      {"another file's name", 0, "Q.TXT"},
      {"a header of another length (a shorter path)", 6 + 3, std::string(1, '\0')},
  };
  answer = [this] {
    if (!on_screen("appears damaged")) return false;
    seen.push_back("damaged");
    headless::key(key::Enter);
    return true;
  };
  for (const Plant& p : plants) {
    describe("A.TXT", "new text");
    describe("B.TXT", "new text");
    std::string bytes = sound;
    bytes.replace(static_cast<size_t>(at) + p.offset, p.bytes.size(), p.bytes);
    write_host("shelf/d1/001.001", bytes);
    eject();
    refresh();
    EXPECT_EQ(disk_prompts(), (std::vector<std::string>{"disk 1"})) << p.what;
    EXPECT_TRUE(saw("damaged")) << p.what << ": " << testing::PrintToString(seen);
    EXPECT_EQ(read_host("shelf/d1/001.001"), bytes) << p.what << ": the diskette was left as it was";
    EXPECT_EQ(file("A.TXT").file.fUpdate + 0, 1) << p.what;
  }
}

}  // namespace
}  // namespace migtest
