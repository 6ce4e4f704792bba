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
#include "commit_points.h"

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
  void disk(int n, bool room, const std::string& format = "1.44M") {
    prepare_disk("d" + std::to_string(n), n, room ? std::vector<Span>{} : std::vector<Span>{{30, 10}}, format);
  }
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

// The process ends before every call that changes a file during a refresh of two headers
// on one diskette (commit_points.h says what is checked of the catalog after each). Each
// header is then whole, old or new, and a flag is cleared only over a new header; once
// the refresh completes, every header holds its description and no flag is left.
// The diskette is out of the drive: with it in, the refresh asks for nothing, so success
// is judged by the flags as well as the prompt.
TEST_F(Headers, ACrashAtAnyInstantOfARefreshLeavesACommitPoint) {
  disk(1, true, "360K");  // small diskettes: every crash point copies the home
  disk(2, false, "360K");
  open_space(2, 2000, 5000);
  migrate("A.TXT", 300);
  migrate("Z.TXT", 300);
  ASSERT_EQ(ParseDiskNum(file("Z.TXT").extents[0].acDiskKey), 1);
  const size_t z_at = static_cast<size_t>(file("Z.TXT").extents[0].lStartPos);
  describe("A.TXT", "Changed after migration");
  describe("Z.TXT", "Also changed");
  ASSERT_EQ(DbFlush(), 0);
  DbClose();
  eject();
  const std::string disk1 = "shelf/" + diskette_of(1) + "/001.001";
  const std::string pristine = home.substr(0, home.size() - 1) + ".pristine/";
  commitpoints::copy_home(home, pristine);
  check_on_teardown = false;
  const auto flags_clear = [] { return file("A.TXT").file.fUpdate == 0 && file("Z.TXT").file.fUpdate == 0; };
  const auto run = [this, &flags_clear] {
    refresh();
    return disk_prompts() == std::vector<std::string>{"disk 1"} && flags_clear();
  };
  // The diskette before and after a whole refresh, from a run of its own.
  const std::string old_bytes = read_host(disk1);
  ASSERT_EQ(DbOpen(home.c_str(), "kestrane.dbd"), 0);
  ASSERT_TRUE(run()) << testing::PrintToString(seen);
  DbClose();
  const std::string new_bytes = read_host(disk1);
  ASSERT_EQ(new_bytes.size(), old_bytes.size());
  // Which header each changed byte belongs to: A's lies before Z's.
  std::vector<size_t> changed[2];
  for (size_t i = 0; i < old_bytes.size(); ++i)
    if (old_bytes[i] != new_bytes[i]) changed[i >= z_at].push_back(i);
  ASSERT_FALSE(changed[0].empty());
  ASSERT_FALSE(changed[1].empty());

  commitpoints::sweep(pristine, home, run, [&](unsigned, bool completed) {
    const std::string now = read_host(disk1);
    ASSERT_EQ(now.size(), old_bytes.size());
    bool is_new[2];
    for (int h = 0; h < 2; ++h) {
      size_t news = 0, olds = 0;
      for (size_t i : changed[h]) {
        news += now[i] == new_bytes[i];
        olds += now[i] == old_bytes[i];
      }
      EXPECT_TRUE(news == changed[h].size() || olds == changed[h].size())
          << "header " << h << " torn: " << news << " of " << changed[h].size() << " bytes new, " << olds << " old";
      is_new[h] = news == changed[h].size();
    }
    std::string rest = now;
    for (int h = 0; h < 2; ++h)
      for (size_t i : changed[h]) rest[i] = old_bytes[i];
    EXPECT_TRUE(rest == old_bytes) << "bytes outside the headers' descriptions changed";
    ASSERT_EQ(DbOpen(home.c_str(), "kestrane.dbd"), 0);
    EXPECT_TRUE(file("A.TXT").file.fUpdate == 1 || is_new[0]) << "A.TXT's flag cleared over its old header";
    EXPECT_TRUE(file("Z.TXT").file.fUpdate == 1 || is_new[1]) << "Z.TXT's flag cleared over its old header";
    if (completed) {
      for (const char* f : {"A.TXT", "Z.TXT"}) EXPECT_EQ(check_on_disk(f), "") << f;
      EXPECT_TRUE(flags_clear());
      EXPECT_TRUE(now == new_bytes);
    }
    DbClose();
  });
  fs::remove_all(pristine);
  ASSERT_EQ(DbOpen(home.c_str(), "kestrane.dbd"), 0);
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
