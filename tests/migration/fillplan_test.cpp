// The fill plan against the run it foretells: for each catalog and tagged set, the plan is
// made first, then every file is migrated for real, and the catalog's extents and free
// space must be the plan's, extent by extent.
#include <algorithm>
#include <map>

#include "dosfiles/dostags.h"
#include "migration/fillplan.h"
#include "migration/mig_fixture.h"
#include "migration/planwin.h"

namespace migtest {
namespace {

// First header of C:\DATA\<name>: name + NUL, "C:\DATA\" + NUL, 55 fixed bytes.
int first_header(const std::string& name) { return static_cast<int>(name.size()) + 1 + 9 + 55; }

struct Disk {
  int n;
  std::vector<Span> free;  // empty: the whole diskette is free
};
struct File {
  std::string name;
  int64_t size;
};
struct Case {
  const char* what;
  std::vector<Disk> disks;
  std::vector<File> files;
};

const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      {"an empty catalog: blank diskettes for everything, one file spanning three",
       {},
       {{"SMALL.TXT", 1200}, {"BIG.DAT", 3'000'000}, {"EMPTY.TXT", 0}, {"AFTER.TXT", 5000}}},
      {"free extents of several sizes: dead space passed over, an exact fit, a stub",
       {{1, {{30, 999}, {5000, 20000}, {40000, 1000}, {60000, 8000}, {100000, 1357664}}}},
       // STUB fits the second extent but for its closing bytes; EXACT then fills 8000 whole.
       {{"STUB.DAT", 20000 - first_header("STUB.DAT") - 5},
        {"EXACT.DAT", 8000 - first_header("EXACT.DAT") - 10},
        {"REST.DAT", 50000}}},
      {"a near-full diskette before one with room: the file continues on the later one",
       {{1, {{1457000, 664}}}, {2, {{30, 4000}, {900000, 557664}}}, {3, {}}},
       {{"ONE.DAT", 700'000}, {"TWO.DAT", 2'000'000}}},
      {"a file needing more than 24 extents is given up and its space comes back",
       {{1, [] {
           std::vector<Span> v;
           for (int i = 0; i < 30; ++i) v.push_back({30 + i * 2000, 1100});
           return v;
         }()}},
       {{"FRAG.DAT", 40000}, {"SMALL.DAT", 500}}},
  };
  return all;
}

struct FillPlanTest : MigTest {
  void SetUp() override {
    MigTest::SetUp();
    ClearDOSTags();

  }
  void TearDown() override {
    ClearDOSTags();
    MigTest::TearDown();
  }
  void tag(const std::string& name) {
    std::string line = " " + name;
    ASSERT_EQ(AddDosFileToList("C:\\DATA\\", line.data()), kTagDone) << name;
  }
  static std::vector<Span> spans(const std::vector<place::FreeExtent>& f) {
    std::vector<Span> out;
    for (const auto& x : f) out.push_back({x.lOffset, x.lLength});
    return out;
  }
};

TEST_F(FillPlanTest, EqualsTheRunExtentByExtent) {
  int shelf = 0;
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    for (const Disk& d : c.disks) prepare_disk("D" + std::to_string(d.n), d.n, d.free);
    for (const File& f : c.files) {
      write_host("C/DATA/" + f.name, pattern(static_cast<size_t>(f.size), static_cast<unsigned>(f.size)));
      tag(f.name);
    }
    eject();  // the plan must not need a diskette in the drive
    current_catalog();

    place::SpaceMap map;
    ASSERT_EQ(LoadSpaceMap(&map), 0);
    const PlanMedium medium = PlanMediumSize(map);
    const place::FillPlan plan =
        place::PlanFill(map, TaggedFillFiles(), rCatalog.uNumOfDisks, c.disks.empty() ? 1457664 : medium.lSize);
    if (!c.disks.empty()) {
      EXPECT_EQ(medium.lSize, 1457664) << medium.source;
    }
    ASSERT_EQ(plan.files.size(), c.files.size());

    for (size_t i = 0; i < plan.blankDisks.size(); ++i) {
      std::string name = "BLANK" + std::to_string(++shelf);
      new_diskette(name);
      blanks.push_back(name);
    }
    std::map<std::string, char> ran;
    for (const File& f : c.files) {
      new_run();
      current_catalog();
      ran[f.name] = AddFileToMIGDisks(("C:\\DATA\\" + f.name).c_str());
      if (ran[f.name]) ++rCatalog.uNumOfFiles;
    }
    EXPECT_TRUE(blanks.empty()) << "the run asked for fewer blank diskettes than planned";

    std::map<std::string, std::vector<rDiskMapType>> got;
    for (const auto& r : recorded()) got[r.file.acFileName] = r.extents;
    for (const place::PlannedFile& pf : plan.files) {
      const std::string name = pf.name.substr(pf.name.rfind('\\') + 1);
      SCOPED_TRACE(name);
      const bool planned = pf.outcome == place::FileOutcome::Placed || pf.outcome == place::FileOutcome::Empty;
      EXPECT_EQ(ran[name] != 0, planned);
      const auto& ext = got[name];
      ASSERT_EQ(ext.size(), pf.extents.size());
      for (size_t k = 0; k < ext.size(); ++k) {
        EXPECT_EQ(ParseDiskNum(ext[k].acDiskKey), pf.extents[k].iDiskNum) << "extent " << k;
        EXPECT_EQ(ext[k].lStartPos, pf.extents[k].lStartPos) << "extent " << k;
        EXPECT_EQ(ext[k].lEndPos, pf.extents[k].lEndPos) << "extent " << k;
      }
    }
    // The free space the run leaves is the plan's, diskette by diskette.
    ASSERT_EQ(static_cast<unsigned>(rCatalog.uNumOfDisks), c.disks.size() + plan.blankDisks.size());
    for (const place::DiskFree& d : plan.after) EXPECT_EQ(free_of(d.iDiskNum), spans(d.free)) << "disk " << d.iDiskNum;
  }
}

TEST_F(FillPlanTest, LinesAndMedium) {
  // The first case again, with a file gone since it was tagged: the window's figures.
  const Case& spanning = cases()[0];
  for (const File& f : spanning.files) {
    write_host("C/DATA/" + f.name, std::string(static_cast<size_t>(f.size), 'x'));
    tag(f.name);
  }
  write_host("C/DATA/GONE.TXT", "x");
  tag("GONE.TXT");
  std::filesystem::remove(home + "C/DATA/GONE.TXT");
  const place::FillPlan plan = place::PlanFill({}, TaggedFillFiles(), 0, 1457664);
  EXPECT_EQ(plan.blankDisks, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(plan.files.back().outcome, place::FileOutcome::Unreadable);
  std::vector<std::string> lines = FillPlanLines(plan, {1457664, "a 1.44 MB diskette"}, {});
  auto has = [&](const std::string& text) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
  };
  EXPECT_TRUE(has("Tagged: 5 files, 3,006,200 bytes"));
  EXPECT_TRUE(has("Blank diskettes asked for: 3 (001-001, 001-002, 001-003)"));
  EXPECT_TRUE(has("BIG.DAT      001-001, 001-002, 001-003"));
  EXPECT_TRUE(has("GONE.TXT     cannot be read"));
  EXPECT_TRUE(has("empty: no diskette needed"));
  // A free extent used on an existing diskette is named with what the run takes from it;
  // the dead space before it is passed over.
  const std::vector<place::FillFile> one = {{"C:\\DATA\\A.DAT", 1000, first_header("A.DAT"), 6}};
  lines = FillPlanLines(place::PlanFill({{1, 1457664, {{30, 999}, {5000, 20000}}}}, one, 1, 1457664),
                        {1457664, "as disk 001-001"}, {});
  EXPECT_TRUE(has("   001-001 at 5,000: 1,080 of 20,000 bytes"));
  EXPECT_TRUE(has("Blank diskettes asked for: 0"));
  // The catalog has no diskette and the drive is empty: a 1.44 MB diskette is assumed,
  // and no critical error reaches the handler (which would ask for a diskette).
  static int critical = 0;
  dos::set_critical_handler([](int, int) {
    ++critical;
    return dos::kIgnore;
  });
  eject();
  EXPECT_EQ(PlanMediumSize({}).lSize, 1457664);
  EXPECT_EQ(critical, 0);
  dos::set_critical_handler(nullptr);
  EXPECT_EQ(PlanMediumSize({{2, 737280, {}}}).source, "as disk 001-002");
  new_diskette("S720", "720K");
  insert("S720");
  EXPECT_EQ(PlanMediumSize({}).lSize, 1423 * 512);
}

}  // namespace
}  // namespace migtest
