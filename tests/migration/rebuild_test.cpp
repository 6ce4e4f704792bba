// The rebuild of a lost catalog: files migrated for real onto simulated 360 KB diskettes,
// deleted, migrated again into the freed space, described; then the database is thrown
// away and rebuilt from the diskettes alone, and compared with what it was. Also a
// diskette withheld, the command line's answers, and the scan over hostile disk files.
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "catalog/catbackup.h"
#include "catalog/catalog.h"
#include "migration/catfiledel.h"
#include "migration/diskheaders.h"
#include "migration/layout.h"
#include "migration/rebuild.h"
#include "migration/shelf.h"
#include "migration/verify.h"
#include "platform/bytes.h"
#include "platform/dos/shelf.h"
#include "platform/dosdate.h"
#include "restore/restore_fixture.h"
#include "tool_run.h"

namespace {

using restoretest::RestoreTest;
using migtest::pattern;
namespace fs = std::filesystem;

// Every byte of a diskette's extent area is exactly one of: free, a file's, kept used.
void expect_partition(const RebuildScan& s) {
  // Free extents, recovered files and kept stretches together must tile each disk from kExtentArea
  // to its last byte. The spans are sorted and walked with a cursor, so a byte claimed twice and a
  // byte claimed by nobody both show up as a mismatch.
  for (const ScannedDisk& d : s.disks) {
    // A refused disk file (size 0) has nothing to tile, and one whose reading failed offers no
    // free space, so its bytes would look like gaps.
    if (d.size == 0 || !d.fault.empty()) continue;
    std::vector<std::pair<int64_t, int64_t>> spans;
    // Free space is kept as offset and length, extents and stretches as inclusive first and last
    // bytes. The free extent is turned into the inclusive form: offset 100 with length 50 becomes
    // 100 to 149.
    for (const rSpaceMapType& f : d.free) spans.push_back({f.lOffset, int64_t{f.lOffset} + f.lLength - 1});
    char key[8];
    MakeCatKey("001", d.disk, key);
    for (const RebuiltFile& f : s.files)
      for (const rDiskMapType& e : f.extents)
        if (std::strcmp(e.acDiskKey, key) == 0) spans.push_back({e.lStartPos, e.lEndPos});
    for (const KeptStretch& k : s.kept)
      if (k.disk == d.disk) spans.push_back({k.start, k.end});
    std::sort(spans.begin(), spans.end());
    // The cursor is the next byte not yet accounted for. Offsets are held in 64 bits so that an
    // offset plus a length near the 32-bit limit does not wrap.
    int64_t at = migdisk::kExtentArea;
    for (const auto& [a, b] : spans) {
      EXPECT_EQ(a, at) << "disk " << d.disk << ": a gap or an overlap at " << at;
      // After an overlap the cursor keeps the furthest end seen; moving back to a shorter span's
      // end would report the same bytes again as further errors.
      at = std::max(at, b + 1);
    }
    // The last span's end is inclusive, so one past it must equal the disk's size. This catches a
    // tail that belongs to nothing.
    EXPECT_EQ(at, d.size) << "disk " << d.disk;
  }
}

// Builds a real catalog on four small diskettes, destroys the database, and scans the diskettes
// again. The helpers work on the global records and on the current catalog, so the order of calls
// inside each one matters.
struct Rebuild : RestoreTest {
  std::map<std::string, std::string> contents;  // DOS name -> bytes migrated

  // The blanks wait in order and a migration takes the next one when it needs a new disk. Two 360
  // KB disks hold at most 737280 bytes, so an 800000-byte file is sure to need a third.
  void SetUp() override {
    RestoreTest::SetUp();
    for (const char* d : {"D1", "D2", "D3", "D4"}) {
      new_diskette(d, "360K");
      blanks.push_back(d);
    }
  }
  // describe() sets this global; left at 1 it would carry over into the next test.
  void TearDown() override {
    fCatalogPicked = 0;
    RestoreTest::TearDown();
  }
  // Migrates one file and remembers its bytes for later comparison. A second put() under the same
  // name replaces the remembered bytes, so contents describes the newest copy. A failed assertion
  // here leaves put() but does not stop the calling test.
  void put(const std::string& name, size_t size, unsigned seed) {
    contents[name] = pattern(size, seed);
    write_host("C/DOCS/" + name, contents[name]);
    ASSERT_EQ(migrate(("C:\\DOCS\\" + name).c_str()), 1) << name << " " << testing::PrintToString(seen);
    // The run counts its files; the writer leaves that to it.
    current_catalog();
    // The record is read again before it is changed, so that the update puts back what the
    // migration stored in it with nothing but the file count raised.
    ASSERT_EQ(DbRecordGetCurrent("rCatalog", &rCatalog), 0);
    ++rCatalog.uNumOfFiles;
    ASSERT_EQ(DbRecordUpdate("rCatalog", &rCatalog), 0);
  }
  // Deletes from the catalog through the file's currency, taken while pick() still has the record
  // current and before current_catalog() is called. The bytes on the diskette stay until a later
  // migration writes over them.
  void remove_file(const char* name) {
    ASSERT_TRUE(pick(name));
    kdb::currency_index at{};
    ASSERT_EQ(DbRecordGetCurrency("rCatFile", &at), 0);
    current_catalog();
    ASSERT_EQ(DeleteCatalogFile(at, name), 0);
  }
  // Changes the description in the catalog, and with refresh also in the headers on the diskettes.
  // Without it the two disagree, and a rebuild can give back just what the diskette holds.
  static void describe(const char* name, const char* text, bool refresh) {
    ASSERT_TRUE(pick(name));
    // The field is cleared first and at most 40 characters are copied, so a longer text is cut and
    // a zero still follows it.
    std::memset(rCatFile.acFileDescription, 0, sizeof rCatFile.acFileDescription);
    std::strncpy(rCatFile.acFileDescription, text, 40);
    rCatFile.fUpdate = 1;
    ASSERT_EQ(DbRecordUpdate("rCatFile", &rCatFile), 0);
    if (!refresh) return;
    fCatalogPicked = 1;
    current_catalog();
    UpdateDiskHeaders();
  }
  // The database thrown away: only the dictionary is left, and the engine makes new files.
  void lose_database() {
    // The engine has to let go of its files before they are deleted; DbOpen then starts from the
    // dictionary alone.
    ASSERT_EQ(DbClose(), 0);
    for (const auto& e : fs::directory_iterator(home)) {
      // The names looked for have the length of "kestrane.dbd", 12 characters, and begin with
      // "kest". The shelf and the DOS folders in the same home do not match and survive.
      std::string n = e.path().filename().string();
      if (n.size() == 12 && n.rfind("kest", 0) == 0 && n != "kestrane.dbd") fs::remove(e.path());
    }
    ASSERT_EQ(DbOpen(home.c_str(), "kestrane.dbd"), 0);
  }
  // Scans just the diskettes named, so a test withholds one by leaving it out. The found disk
  // files gather in one list, because a chain can run from one diskette to another.
  RebuildScan scan(const std::vector<std::string>& diskettes) {
    std::vector<MigDiskFile> files;
    for (const std::string& d : diskettes) EXPECT_EQ(FindMigDiskFiles(home + "shelf/" + d, false, "001", &files), 0);
    RebuildScan s;
    ScanMigDisks("001", files, &s);
    // The descriptors are closed after the scan and not before, since the scan reads through them.
    // The result does not depend on them and may be used afterwards.
    CloseMigDiskFiles(&files);
    return s;
  }
  // The check of every diskette of the current catalog, each put in the drive in turn: a
  // line per diskette and per file that is not sound ("001-002 damaged: ...",
  // "  damaged C:\\DOCS\\A.TXT ..."), so a failure shows what was found.
  std::vector<std::string> verify_all() {
    current_catalog();
    std::vector<unsigned> plan;
    // Disk numbers run from 1 to the catalog's count without a gap, so a withheld or lost disk
    // would still be in the plan.
    for (unsigned d = 1; d <= rCatalog.uNumOfDisks; ++d) plan.push_back(d);
    VerifyRun run;
    std::string problem;
    // A failed load comes back as a single line, so a comparison with the expected verdicts fails
    // and prints the reason.
    if (!VerifyLoad(plan, &run, &problem)) return {"cannot load: " + problem};
    std::vector<std::string> out;
    for (unsigned d : plan) {
      DisketteCheck c;
      insert(diskette_of(static_cast<int>(d)));
      VerifyDiskette(&run, d, &c);
      // A key such as "001-002" is seven characters, so eight bytes hold it with its closing zero.
      char key[8];
      MakeCatKey("001", d, key);
      std::string line = std::string(key) + " " + VerdictWord(c.verdict);
      for (const std::string& f : c.faults) line += "; " + f;
      out.push_back(line);
    }
    // The files' verdicts are read after this call and not inside the loop: a file such as
    // SPAN.DAT lies on three diskettes and cannot be judged until the last of them has been in the
    // drive.
    VerifyFinish(&run);
    for (const VerifyFile& f : run.files)
      if (f.verdict != Verdict::kSound)
        out.push_back(std::string("  ") + VerdictWord(f.verdict) + " " + VerifyFilePath(f) + " " + f.what);
    return out;
  }
  // Two copies of a name may be in one scan, so the caller says which is wanted: the current one,
  // or with again the one marked as found again. The pointer leads into the scan and lives no
  // longer than it; null means no such copy.
  static const RebuiltFile* find(const RebuildScan& s, const char* name, bool again = false) {
    for (const RebuiltFile& f : s.files)
      if (std::strcmp(f.file.acFileName, name) == 0 && f.found_again == again) return &f;
    return nullptr;
  }
};

// Makes a catalog with the awkward cases in it (an empty file, a file over three disks, deleted
// files with and without their bytes intact, a stale description), then compares the rebuild with
// the records taken before the loss.
TEST_F(Rebuild, RoundTripGivesBackEveryFileTheDiskettesHold) {
  put("A.TXT", 2000, 1);
  put("B.TXT", 3000, 2);
  put("C.TXT", 4000, 3);
  put("EMPTY.TXT", 0, 4);
  put("BIG.DAT", 32768, 5);
  put("SPAN.DAT", 800000, 6);  // disks 1, 2 and 3
  put("F.TXT", 1500, 7);
  describe("A.TXT", "Alpha, \"one\"", true);
  remove_file("B.TXT");
  remove_file("C.TXT");
  put("G.TXT", 1200, 8);              // into B's space: B is gone for good
  const std::string old_c = contents["C.TXT"];
  // G's 1200 and C's 500 data bytes, with their headers and trailers, fit together in the place
  // that B's 3000 left. The old C's 4000 bytes are therefore not touched and can be found again.
  put("C.TXT", 500, 9);               // a new copy, beside the old one still intact
  describe("F.TXT", "changed, not refreshed", false);
  const std::vector<Recorded> before = recorded();
  // A, EMPTY, BIG, SPAN, F, G and the new C; the deleted B and the old C are no longer recorded.
  ASSERT_EQ(before.size(), 7u);
  for (const Recorded& r : before)
    if (std::strcmp(r.file.acFileName, "SPAN.DAT") == 0) {
      ASSERT_EQ(r.extents.size(), 3u);
    }

  lose_database();
  // D4 was never needed and holds no disk file. Handing it over checks that a blank diskette does
  // no harm: the rebuilt catalog must still count three disks.
  RebuildScan s = scan({"D1", "D2", "D3", "D4"});
  ASSERT_EQ(WriteRebuiltCatalog(s, "Letters", "001", 'A'), 0);
  EXPECT_EQ(s.incomplete, 0u);
  // No chain is broken here, so nothing has to be held back. The old copy of C.TXT counts as a
  // recovered file, not as a kept stretch.
  EXPECT_TRUE(s.kept.empty());
  expect_partition(s);

  // Every file of the old catalog that has bytes on the diskettes, as it was; the
  // description as the diskette holds it.
  for (const Recorded& old : before) {
    SCOPED_TRACE(old.file.acFileName);
    // This asks for the current copy. For C.TXT that is the 500-byte one; the older copy is looked
    // up separately below.
    const RebuiltFile* f = find(s, old.file.acFileName);
    if (old.file.lFileSize == 0) {
      EXPECT_EQ(f, nullptr) << "an empty file leaves nothing on a diskette";
      continue;
    }
    ASSERT_NE(f, nullptr);
    EXPECT_STREQ(f->file.acOrgPath, old.file.acOrgPath);
    EXPECT_EQ(+f->file.lFileSize, +old.file.lFileSize);
    EXPECT_EQ(+f->file.iFileDate, +old.file.iFileDate);
    EXPECT_EQ(+f->file.iFileTime, +old.file.iFileTime);
    EXPECT_EQ(+f->file.iFileArchDate, +old.file.iFileArchDate);
    EXPECT_EQ(+f->file.iFileArchTime, +old.file.iFileArchTime);
    EXPECT_EQ(+f->file.iStartingDisk, +old.file.iStartingDisk);
    EXPECT_EQ(+f->file.iNumOfDisks, +old.file.iNumOfDisks);
    EXPECT_EQ(+f->file.CRC32, +old.file.CRC32);
    // The description was taken from the header itself, so no change is waiting to be written to
    // the diskettes.
    EXPECT_EQ(+f->file.fUpdate, 0);
    // F.TXT was described without a refresh, so its header still holds the empty description it
    // was migrated with.
    std::string desc = std::strcmp(old.file.acFileName, "F.TXT") == 0 ? "" : old.file.acFileDescription;
    EXPECT_EQ(std::string(FieldText(f->file.acFileDescription)), desc);
    ASSERT_EQ(f->extents.size(), old.extents.size());
    for (size_t i = 0; i < old.extents.size(); ++i) {
      EXPECT_STREQ(f->extents[i].acDiskKey, old.extents[i].acDiskKey);
      EXPECT_EQ(+f->extents[i].lStartPos, +old.extents[i].lStartPos);
      EXPECT_EQ(+f->extents[i].lEndPos, +old.extents[i].lEndPos);
    }
  }
  // B's header was overwritten by G, so nothing on the diskette leads to it any more.
  EXPECT_EQ(find(s, "B.TXT"), nullptr);
  const RebuiltFile* again = find(s, "C.TXT", true);
  ASSERT_NE(again, nullptr) << "the deleted copy of C.TXT is found again";
  EXPECT_EQ(+again->file.lFileSize, 4000);
  EXPECT_EQ(s.files.size(), 7u);  // the six with bytes and the old C.TXT

  // The catalog record and the files restore byte for byte.
  ASSERT_EQ(DbRecordGetByKey("rCatalog", "acCatName", &rCatalog, "Letters"), 0);
  EXPECT_STREQ(rCatalog.acCatNum, "001");
  // Seven again, but not the same seven: EMPTY.TXT has dropped out and the old copy of C.TXT has
  // come in.
  EXPECT_EQ(+rCatalog.uNumOfFiles, 7);
  EXPECT_EQ(+rCatalog.uNumOfDisks, 3);
  EXPECT_EQ(rCatalog.cMigFloppyId, 'A');
  expect_sound_now();
  // The check of every diskette against the rebuilt catalog finds nothing wrong.
  const std::vector<std::string> sound{"001-001 sound", "001-002 sound", "001-003 sound"};
  EXPECT_EQ(verify_all(), sound);
  // EMPTY.TXT is not in the list because the rebuild cannot know it, nor is C.TXT, a name that two
  // records now share.
  for (const char* name : {"A.TXT", "BIG.DAT", "SPAN.DAT", "F.TXT", "G.TXT"}) {
    EXPECT_EQ(restore(name, "C:\\OUT"), 1) << name << testing::PrintToString(seen);
    EXPECT_EQ(read_dos(std::string("C:\\OUT\\") + name), contents[name]) << name;
  }
  // A later migration takes only free space: the new file lands beside the others and
  // everything still restores.
  put("H.TXT", 20000, 10);
  // Restored to a second folder, so that the bytes compared are not those left in OUT by the first
  // restore.
  EXPECT_EQ(restore("SPAN.DAT", "C:\\OUT2"), 1);
  EXPECT_EQ(read_dos("C:\\OUT2\\SPAN.DAT"), contents["SPAN.DAT"]);
  EXPECT_EQ(verify_all(), sound) << "after a migration into the rebuilt free space";
}

}  // namespace

namespace {

// X.TXT on disk 1, SPAN.DAT on disks 1, 2 and 3, Y.TXT on disk 3.
struct Withheld : Rebuild {
  std::vector<Recorded> before;
  // The records are copied before the database is thrown away; afterwards they are the one account
  // of where each extent was, and the tests measure the scan against them.
  void SetUp() override {
    Rebuild::SetUp();
    put("X.TXT", 2000, 11);
    put("SPAN.DAT", 800000, 12);
    put("Y.TXT", 3000, 13);
    before = recorded();
    ASSERT_EQ(before.size(), 3u);
    lose_database();
  }
  // The name must be one of the three migrated in SetUp, as the result is dereferenced without a
  // test for the end.
  const Recorded& old(const char* name) const {
    return *std::find_if(before.begin(), before.end(),
                         [&](const Recorded& r) { return std::strcmp(r.file.acFileName, name) == 0; });
  }
};

// With D2 missing, SPAN.DAT's first extent on disk 1 points to a disk that is not there, and its
// last extent on disk 3 has nothing leading to it. Neither may be recovered, and neither may be
// given out as free space.
TEST_F(Withheld, ChainsThroughAMissingDisketteStayUsed) {
  RebuildScan s = scan({"D1", "D3"});
  EXPECT_NE(find(s, "X.TXT"), nullptr);
  EXPECT_NE(find(s, "Y.TXT"), nullptr);
  EXPECT_EQ(find(s, "SPAN.DAT"), nullptr);
  // The stretches on disks 1 and 3 belong to one file and count as one broken chain.
  EXPECT_EQ(s.incomplete, 1u);
  EXPECT_EQ(s.highest_disk, 3u);
  expect_partition(s);
  // Both of SPAN.DAT's extents on the diskettes supplied are kept, none of its bytes free.
  const Recorded& span = old("SPAN.DAT");
  ASSERT_EQ(span.extents.size(), 3u);
  for (const rDiskMapType& e : span.extents) {
    unsigned disk = ExtractDiskNum(e.acDiskKey);
    // Disk 2 was not scanned, so there is nothing to find for its extent.
    if (disk == 2) continue;
    SCOPED_TRACE(e.acDiskKey);
    bool kept = std::any_of(s.kept.begin(), s.kept.end(), [&](const KeptStretch& k) {
      return k.disk == disk && k.start == e.lStartPos && k.end == e.lEndPos && k.name == "SPAN.DAT";
    });
    EXPECT_TRUE(kept);
    // A free extent must end before the kept one or begin after it. The sum of offset and length
    // is the first byte past the free extent, so it may equal the start, while the inclusive end
    // must lie below the offset.
    for (const ScannedDisk& d : s.disks)
      for (const rSpaceMapType& f : d.free)
        EXPECT_TRUE(d.disk != disk || f.lOffset + f.lLength <= e.lStartPos || f.lOffset > e.lEndPos);
  }
  ASSERT_EQ(WriteRebuiltCatalog(s, "Letters", "001", 'A'), 0);
  EXPECT_EQ(+rCatalog.uNumOfDisks, 3) << "a new diskette never takes the withheld one's number";
  expect_sound_now();
  // Y.TXT lies whole on disk 3, so the broken chain beside it does not stop its restore.
  EXPECT_EQ(restore("Y.TXT", "C:\\OUT"), 1);
  EXPECT_EQ(read_dos("C:\\OUT\\Y.TXT"), contents["Y.TXT"]);
}

// The verb as a script runs it, on the home's shelf: what it prints, its exit status, and
// what it refuses.
TEST_F(Withheld, CommandLineReportsAndRefuses) {
  // The tool runs as a process of its own on the same database, so the test closes it first and
  // opens it again at the end for the teardown.
  ASSERT_EQ(DbClose(), 0);
  fs::remove(home + "diskettes");  // the fixture's link to its shelf: the shelf itself takes the name
  fs::rename(home + "shelf", home + "diskettes");
  fs::create_directories(home + "away");
  fs::rename(home + "diskettes/D2", home + "away/D2");
  // A link on the shelf is never followed, even to the diskette that is missing.
  fs::create_directory_symlink(home + "away/D2", home + "diskettes/LINKED");
  ToolRun r = run_tool(home, "kestrane", "rebuild --catalog 1 --name Letters");
  // Status 1 tells a script that the catalog was rebuilt but something is incomplete; the refusals
  // further down give 2.
  EXPECT_EQ(r.status, 1) << r.out;
  for (const char* line : {"001-001 read: 1 file, 2000 bytes", "001-002 missing", "001-003 read: 1 file, 3000 bytes",
                           "001-001 kept: bytes ", "its chain needs disk 001-002",
                           "diskettes/LINKED: a link, not a diskette",
                           "catalog 001 Letters rebuilt: 2 files (5000 bytes) recovered, 0 found again "
                           "(may have been deleted), 1 incomplete chain, 2 stretches kept used"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;

  ToolRun again = run_tool(home, "kestrane", "rebuild --catalog 001 --name Other --from " + home + "away/D2");
  EXPECT_EQ(again.status, 2);
  EXPECT_NE(again.out.find("kestrane: catalog 001 exists (Letters); delete it first"), std::string::npos) << again.out;
  ToolRun as = run_tool(home, "kestrane", "rebuild --catalog 1 --name Other --as 7");
  EXPECT_EQ(as.status, 2);
  EXPECT_NE(as.out.find("kestrane: --as is refused"), std::string::npos) << as.out;
  ToolRun none = run_tool(home, "kestrane", "rebuild --catalog 5 --name Five");
  EXPECT_EQ(none.status, 2);
  EXPECT_NE(none.out.find("no migration disk file of catalog 005"), std::string::npos) << none.out;

  // With every diskette, into a home that has only its dictionary: everything, exit 0.
  for (const auto& e : fs::directory_iterator(home)) {
    // The same choice of files as in lose_database(). It also removes the catalog 001 made above,
    // which would otherwise make the next run refuse.
    std::string n = e.path().filename().string();
    if (n.size() == 12 && n.rfind("kest", 0) == 0 && n != "kestrane.dbd") fs::remove(e.path());
  }
  // The folder given with --from is read in addition to the home's shelf: D1 and D3 come from the
  // shelf and D2 from there. The total is 2000 + 800000 + 3000 = 805000 bytes.
  ToolRun all = run_tool(home, "kestrane", "rebuild --catalog 1 --name Letters --drive b --from " + home + "away/D2");
  EXPECT_EQ(all.status, 0) << all.out;
  EXPECT_NE(all.out.find("3 files (805000 bytes) recovered"), std::string::npos) << all.out;
  // The rebuilt catalog is kept in a backup, as every catalog that changed.
  EXPECT_FALSE(ListBackups(home).empty());
  ToolRun check = run_tool(home, "kdbcheck", home);
  EXPECT_EQ(check.status, 0) << check.out;
  ASSERT_EQ(DbOpen(home.c_str(), "kestrane.dbd"), 0);
  ASSERT_EQ(DbRecordGetByKey("rCatalog", "acCatName", &rCatalog, "Letters"), 0);
  // The drive was given as a small b and is stored as a capital.
  EXPECT_EQ(rCatalog.cMigFloppyId, 'B');
  ASSERT_EQ(DbClose(), 0);
  // D2 goes back on the shelf in place of the link, because verify is given no other folder to
  // look in.
  fs::remove(home + "diskettes/LINKED");
  fs::rename(home + "away/D2", home + "diskettes/D2");
  // The verb's check of the rebuilt catalog, its diskettes found on the shelf and put in B:.
  ToolRun v = run_tool(home, "kestrane", "verify --no-prompt");
  EXPECT_EQ(v.status, 0) << v.out;
  // SPAN.DAT is counted on each of its three diskettes, which makes 2, 1 and 2, but once in the
  // total of 3 files.
  for (const char* line : {"001-001 sound 2 files", "001-002 sound 1 files", "001-003 sound 2 files",
                           "3 diskettes: 3 sound; 3 files: 3 sound"})
    EXPECT_NE(v.out.find(line), std::string::npos) << line << "\n" << v.out;
  ASSERT_EQ(DbOpen(home.c_str(), "kestrane.dbd"), 0);
}

}  // namespace

namespace {

// Migration disk files made by hand through the layout's encoders, then spoiled.
struct Image {
  // The whole content of one disk file: the start record with the disk's key, then zeros up to the
  // size asked for. A case may write extents into it, change single bytes or cut it short.
  std::vector<uint8_t> b;
  Image(unsigned disk, size_t size) {
    char key[8];
    MakeCatKey("001", disk, key);
    b = migdisk::EncodeFileStart(key);
    b.resize(size, 0);
  }
};

// A record that is valid with its default arguments, so that a case spoils one thing at a time.
// The CRC and the number of disks stay zero here; the CRC that counts is given to put_extent() for
// the trailer.
rCatFileType header_of(const char* name, int32_t size, int16_t first_disk = 1, const char* path = "C:\\DOCS\\") {
  rCatFileType r{};
  std::snprintf(r.acFileName, sizeof r.acFileName, "%s", name);
  std::snprintf(r.acOrgPath, sizeof r.acOrgPath, "%s", path);
  r.lFileSize = size;
  r.iFileDate = dosdate::pack_date(2026, 5, 14);
  r.iFileArchDate = r.iFileDate;
  r.iStartingDisk = first_disk;
  std::strcpy(r.acFileDescription, "hand made");
  return r;
}

// Writes an extent at start: its header, end position, data and trailer. Its end.
int32_t put_extent(Image& im, int32_t start, const rCatFileType& r, bool first, const std::string& data,
                   uint32_t crc, uint16_t next) {
  std::vector<uint8_t> x = migdisk::EncodeTrackingHeader(r, first);
  // The end position is the extent's last byte, not the one after it, hence the -1: an extent of
  // 1085 bytes at 30 ends at 1114. It is worked out before the rest is added because it is stored
  // ahead of the data.
  int32_t end = start + static_cast<int32_t>(x.size() + data.size()) + migdisk::kExtentOverhead - 1;
  bytes::put32(x, static_cast<uint32_t>(end));
  x.insert(x.end(), data.begin(), data.end());
  std::vector<uint8_t> t = migdisk::EncodeTrailer(crc, next);
  x.insert(x.end(), t.begin(), t.end());
  // The image grows if the extent runs past it and never shrinks. A case that wants a file cut
  // short does so after this call.
  if (im.b.size() < static_cast<size_t>(start) + x.size()) im.b.resize(static_cast<size_t>(start) + x.size());
  std::copy(x.begin(), x.end(), im.b.begin() + start);
  return end;
}

uint32_t crc_of(const std::string& s) {
  return crc::crc32_value(crc::crc32(crc::kInit, {reinterpret_cast<const uint8_t*>(s.data()), s.size()}));
}

// One case of the table: make fills an empty map from disk number to image, and the number also
// becomes the extension of the file written, 1 giving 001.001.
struct HostileCase {
  const char* what;
  std::function<void(std::map<unsigned, Image>&)> make;
  size_t files;      // files the scan may accept
  size_t refused;    // disk files it must refuse
};

TEST(RebuildScanTest, HostileDiskFiles) {
  const std::string data = migtest::pattern(3000, 42);
  // The two parts, 1000 and 2000 bytes, are the extents of the chained cases; together they are
  // the 3000 bytes the header states.
  const std::string a = data.substr(0, 1000), b = data.substr(1000);
  // Puts one complete file at 30 on disk 1, in an image of 8000 bytes. Whether it is sound depends
  // on the record and CRC passed in and on what the case changes afterwards.
  auto one = [&](std::map<unsigned, Image>& d, const rCatFileType& r, uint32_t crc) {
    d.emplace(1, Image(1, 8000));
    put_extent(d.at(1), 30, r, true, data, crc, 0);
  };
  const HostileCase cases[] = {
      {"a sound file", [&](auto& d) { one(d, header_of("A.TXT", 3000), crc_of(data)); }, 1, 0},
      {"a sound chain over two diskettes",
       [&](auto& d) {
         d.emplace(1, Image(1, 5000));
         d.emplace(2, Image(2, 5000));
         // The first trailer names disk 2 and carries no CRC. The last one names disk 0, the end
         // of the chain, and carries the CRC of all 3000 bytes and not just of its own 2000.
         put_extent(d.at(1), 30, header_of("A.TXT", 3000), true, a, 0, 2);
         put_extent(d.at(2), 30, header_of("A.TXT", 3000), false, b, crc_of(data), 0);
       },
       1, 0},
      {"random bytes",
       [&](auto& d) {
         d.emplace(1, Image(1, 200000));
         std::string noise = migtest::pattern(200000 - 30, 7);
         // The noise begins behind the disk's key. Were the key spoiled too, the file would be
         // refused at once and the search through the noise not tried.
         std::copy(noise.begin(), noise.end(), d.at(1).b.begin() + 30);
       },
       0, 0},
      {"an end position past the file's end",
       [&](auto& d) {
         one(d, header_of("A.TXT", 3000), crc_of(data));
         // The end position follows the header directly. 9000 lies beyond the image's 8000 bytes,
         // so data read up to it would run off the file.
         bytes::store32(d.at(1).b.data() + 30 + migdisk::TrackingHeaderSize(header_of("A.TXT", 3000), true), 9000);
       },
       0, 0},
      {"an end position inside its own header",
       [&](auto& d) {
         one(d, header_of("A.TXT", 3000), crc_of(data));
         // Byte 40 is still within the header that begins at 30, so the length of the data would
         // come out negative.
         bytes::store32(d.at(1).b.data() + 30 + migdisk::TrackingHeaderSize(header_of("A.TXT", 3000), true), 40);
       },
       0, 0},
      {"a name with a path separator", [&](auto& d) { one(d, header_of("..\\A.TXT", 3000), crc_of(data)); }, 0, 0},
      {"a name that is no DOS name", [&](auto& d) { one(d, header_of("LONGNAME1.TX", 3000), crc_of(data)); }, 0, 0},
      {"a lower-case name", [&](auto& d) { one(d, header_of("a.txt", 3000), crc_of(data)); }, 0, 0},
      {"a path without its drive",
       [&](auto& d) { one(d, header_of("A.TXT", 3000, 1, "\\DOCS\\"), crc_of(data)); }, 0, 0},
      {"a path that climbs", [&](auto& d) { one(d, header_of("A.TXT", 3000, 1, "C:\\..\\"), crc_of(data)); }, 0, 0},
      {"a CRC that does not match", [&](auto& d) { one(d, header_of("A.TXT", 3000), crc_of(data) ^ 1); }, 0, 0},
      {"a size that does not match its data", [&](auto& d) { one(d, header_of("A.TXT", 2999), crc_of(data)); }, 0, 0},
      {"a first extent that names another diskette as its first",
       [&](auto& d) { one(d, header_of("A.TXT", 3000, 2), crc_of(data)); }, 0, 0},
      {"a description without its end",
       [&](auto& d) {
         rCatFileType r = header_of("A.TXT", 3000);
         std::memset(r.acFileDescription, 'x', sizeof r.acFileDescription);
         one(d, r, crc_of(data));
       },
       0, 0},
      {"a file cut short in its data",
       [&](auto& d) {
         one(d, header_of("A.TXT", 3000), crc_of(data));
         // The header and end position are whole, but they promise 3000 bytes of data where fewer
         // than 2000 are left.
         d.at(1).b.resize(2000);
       },
       0, 0},
      {"a chain that loops between two diskettes",
       [&](auto& d) {
         d.emplace(1, Image(1, 8000));
         d.emplace(2, Image(2, 8000));
         // The stated size is far more than the four extents' 4000 bytes, so the chain is not
         // ended by having enough data. No trailer names disk 0 either: the links run 1 to 2, 2 to
         // 1, 1 to 2 and then 2 to itself, and the scan must still come to an end.
         rCatFileType r = header_of("A.TXT", 1000000);
         int32_t e = put_extent(d.at(1), 30, r, true, a, 0, 2);
         put_extent(d.at(1), e + 1, r, false, a, 0, 2);
         put_extent(d.at(2), 30, r, false, a, 0, 1);
         put_extent(d.at(2), 2000, r, false, a, 0, 2);
       },
       0, 0},
      {"a chain to a disk number past 999",
       [&](auto& d) {
         d.emplace(1, Image(1, 5000));
         put_extent(d.at(1), 30, header_of("A.TXT", 3000), true, a, 0, 1000);
       },
       0, 0},
      {"a continuation that belongs to another name",
       [&](auto& d) {
         d.emplace(1, Image(1, 5000));
         d.emplace(2, Image(2, 5000));
         put_extent(d.at(1), 30, header_of("A.TXT", 3000), true, a, 0, 2);
         // Size, data and CRC would all fit A.TXT; the name in the continuation's header is what
         // rules it out.
         put_extent(d.at(2), 30, header_of("B.TXT", 3000), false, b, crc_of(data), 0);
       },
       0, 0},
      {"a sound file inside another file's data",
       [&](auto& d) {
         Image inner(1, 4000);
         put_extent(inner, 30, header_of("IN.TXT", 3000), true, data, crc_of(data), 0);
         // All of the inner image behind its disk key, 3970 bytes, becomes the outer file's data,
         // with a complete header and trailer for IN.TXT in it. Just OUT.TXT may be accepted, for
         // those bytes belong to it.
         std::string outer(inner.b.begin() + 30, inner.b.end());
         d.emplace(1, Image(1, 9000));
         put_extent(d.at(1), 30, header_of("OUT.TXT", static_cast<int32_t>(outer.size())), true, outer,
                    crc_of(outer), 0);
       },
       1, 0},
      {"a thousand headers that all fail their CRC",
       [&](auto& d) {
         d.emplace(1, Image(1, 120000));
         // Headers at 30, 130 and so on up to 99930 make exactly 1000. Each claims to end at
         // 119999, the last byte of the image, so their claims all overlap and none has a right
         // CRC at its end.
         for (int32_t at = 30; at < 100000; at += 100) {
           rCatFileType r = header_of("A.TXT", 120000 - at - 100);
           std::vector<uint8_t> x = migdisk::EncodeTrackingHeader(r, true);
           bytes::put32(x, 119999);
           std::copy(x.begin(), x.end(), d.at(1).b.begin() + at);
         }
       },
       0, 0},
      // The scan reads a MiB at a time, each window but the last judging all but its last
      // 149 bytes: files on either side of that seam.
      {"files across the seam of two windows of the scan",
       [&](auto& d) {
         // The size is above two MiB (2097152), so more than one seam falls inside the image. The
         // second file starts 256 bytes after the first, enough for a header, 100 bytes and a
         // trailer, so the files do not overlap and all three must be found.
         d.emplace(1, Image(1, 2200000));
         for (int32_t at : {1048200, 1048456, 2096800})
           put_extent(d.at(1), at, header_of("A.TXT", 100), true, data.substr(0, 100), crc_of(data.substr(0, 100)), 0);
       },
       3, 0},
      {"a disk key that is another disk's",
       [&](auto& d) {
         one(d, header_of("A.TXT", 3000), crc_of(data));
         // The extent behind the key is sound, yet the file named 001.001 says it is disk 2. The
         // whole disk file is refused and its content not used.
         std::memcpy(d.at(1).b.data(), "001-002", 7);
       },
       0, 1},
      {"a file shorter than its key", [&](auto& d) { d.emplace(1, Image(1, 30)).first->second.b.resize(12); }, 0, 1},
  };
  for (const HostileCase& c : cases) {
    SCOPED_TRACE(c.what);
    // mkdtemp writes the name it chose into this array, so each case needs a fresh template.
    char tmpl[] = "/tmp/krebXXXXXX";
    std::string dir = std::string(mkdtemp(tmpl)) + "/";
    std::map<unsigned, Image> disks;
    c.make(disks);
    for (const auto& [n, im] : disks) {
      char name[8];
      std::snprintf(name, sizeof name, "001.%03u", n);
      std::ofstream(dir + name, std::ios::binary).write(reinterpret_cast<const char*>(im.b.data()),
                                                         static_cast<std::streamsize>(im.b.size()));
    }
    std::vector<MigDiskFile> files;
    ASSERT_EQ(FindMigDiskFiles(dir, true, "001", &files), 0);
    RebuildScan s;
    ScanMigDisks("001", files, &s);
    CloseMigDiskFiles(&files);
    fs::remove_all(dir);
    EXPECT_EQ(s.files.size(), c.files);
    // A refused disk file stays in the scan's list with size 0, which is how it is counted here.
    EXPECT_EQ(std::count_if(s.disks.begin(), s.disks.end(), [](const ScannedDisk& d) { return d.size == 0; }),
              static_cast<long>(c.refused));
    // Right counts are not enough: a name or path that was accepted will later be used to restore
    // a file, so each one must also pass the layout's own rules.
    for (const RebuiltFile& f : s.files) {
      EXPECT_TRUE(migdisk::ValidRecordedName(FieldText(f.file.acFileName)));
      EXPECT_TRUE(migdisk::ValidRecordedPath(FieldText(f.file.acOrgPath)));
    }
    // This holds for the spoiled images too: bytes that belong to no accepted file must be either
    // free or kept, and not lost from the account.
    expect_partition(s);
  }
}

// A diskette whose reading fails part way offers no free space: the bytes not judged may
// belong to a file.
TEST(RebuildScanTest, ADisketteNotReadWholeOffersNoSpace) {
  char tmpl[] = "/tmp/krebXXXXXX";
  std::string dir = std::string(mkdtemp(tmpl)) + "/";
  // At 3000000 bytes the image takes more than two windows of one MiB, so a failure after the
  // first window really falls in the middle.
  Image im(1, 3000000);
  const std::string data = migtest::pattern(2000, 3);
  put_extent(im, 30, header_of("A.TXT", 2000), true, data, crc_of(data), 0);
  std::ofstream(dir + "001.001", std::ios::binary).write(reinterpret_cast<const char*>(im.b.data()),
                                                         static_cast<std::streamsize>(im.b.size()));
  std::vector<MigDiskFile> files;
  ASSERT_EQ(FindMigDiskFiles(dir, true, "001", &files), 0);
  // The counters are cleared after the files were found, so the third pread is counted from the
  // start of the scan. The fault stays on, so trying again does not help either.
  hostio::reset();
  hostio::fail_call(hostio::kPread, 3, EIO, true);  // the key and the first window read
  RebuildScan s;
  ScanMigDisks("001", files, &s);
  hostio::reset();
  CloseMigDiskFiles(&files);
  fs::remove_all(dir);
  ASSERT_EQ(s.disks.size(), 1u);
  EXPECT_EQ(s.disks[0].fault, "read failed: " + std::string(std::strerror(EIO)));
  // Not even the zeros already read in the first window are offered, since a header further on is
  // still unknown.
  EXPECT_TRUE(s.disks[0].free.empty());
}

// Nothing on the shelf is followed out of it: a link as a diskette or as a disk file.
TEST(RebuildScanTest, LinksOnTheShelfAreNotFollowed) {
  char tmpl[] = "/tmp/krebXXXXXX";
  std::string home = std::string(mkdtemp(tmpl)) + "/";
  fs::create_directories(home + "diskettes/REAL");
  fs::create_directories(home + "elsewhere");
  Image im(1, 100);
  std::ofstream(home + "elsewhere/001.001", std::ios::binary).write(reinterpret_cast<const char*>(im.b.data()), 100);
  // The image carries disk 1's key under the name of disk 3. That does not matter here, as finding
  // the files opens them without judging their content.
  std::ofstream(home + "diskettes/REAL/001.003", std::ios::binary).write(reinterpret_cast<const char*>(im.b.data()), 100);
  fs::create_directory_symlink(home + "elsewhere", home + "diskettes/LINKED");
  fs::create_symlink(home + "elsewhere/001.001", home + "diskettes/REAL/001.002");
  // A plain open of a FIFO for reading waits until someone writes to it, so a search that did not
  // guard against this would hang here.
  ASSERT_EQ(mkfifo((home + "diskettes/REAL/001.004").c_str(), 0644), 0);
  std::vector<std::string> names;
  ASSERT_EQ(dos::shelf_diskettes(dos::shelf_path(home), &names), 0);
  ASSERT_EQ(names, std::vector<std::string>{"REAL"});
  std::vector<MigDiskFile> files;
  ASSERT_EQ(FindMigDiskFiles(dos::shelf_path(home) + names[0] + "/", false, "001", &files), 0);
  // The entries come in order of disk number: the link as 2, the regular file as 3, the FIFO as 4.
  // Those that cannot be used are still listed, with their error, so that they can be reported.
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files[0].disk, 2u);
  EXPECT_EQ(files[0].fd, -1);
  // ELOOP is the error open() gives for a symbolic link when told not to follow one.
  EXPECT_EQ(files[0].error, ELOOP);
  EXPECT_GE(files[1].fd, 0);
  EXPECT_EQ(files[2].error, EINVAL);
  CloseMigDiskFiles(&files);
  // Leaving the link out of the shelf's list is not the one guard: naming it directly as a
  // diskette fails as well.
  EXPECT_NE(FindMigDiskFiles(home + "diskettes/LINKED", false, "001", &files), 0);
  fs::remove_all(home);
}

}  // namespace
