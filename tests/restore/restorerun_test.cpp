// The restore run, F3 on the migrated files screen: files migrated for real, tagged with
// the screen's keys, restored by the run, with the target choice, the order of the
// diskettes, the figures of the status window and what the run leaves of the tags.
#include <deque>
#include <vector>

#include <strings.h>

#include "catalog/catalog.h"
#include "catalog/ledger.h"
#include "migfiles/migfiles.h"
#include "migfiles/restorerun.h"
#include "migration/spacemap.h"
#include "platform/dosdate.h"
#include "migration/restorelog.h"
#include "restore/restore_fixture.h"
#include "commit_points.h"
#include "shell/scope.h"
#include "shell/textwin/wwin.h"

namespace restoretest {
namespace {

constexpr uint16_t kY = 0x1559, kN = 0x314E;

// The status window's text at a window position, as it is beneath any window above it.
std::string status_text(int row, int col, int len) {
  WREC* status = nullptr;
  for (WREC* w = winfo.active; w != nullptr; w = w->prev)
    if (w->srow == 6 && w->scol == 9 && w->erow == 18 && w->ecol == 69) status = w;
  if (status == nullptr) return "(no status window)";
  int r = status->srow + 1 + row;
  std::string out;
  for (int c = status->scol + 1 + col; c < status->scol + 1 + col + len; ++c) {
    char ch = headless::text(r, c, 1)[0];
    for (WREC* w = status->next; w != nullptr; w = w->next) {
      if (r < w->srow || r > w->erow || c < w->scol || c > w->ecol) continue;
      size_t i = static_cast<size_t>((r - w->srow) * (w->ecol - w->scol + 1) + (c - w->scol));
      if (i < w->under.size()) ch = static_cast<char>(w->under[i].ch);
      break;
    }
    out += ch;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

struct Run : RestoreTest {
  std::deque<uint16_t> screen_keys;  // for the migrated files screen; Esc when none is left
  std::deque<uint16_t> target_keys;  // at the target choice
  uint16_t drive_key = key::Esc;     // at the drive prompt of a directory choice
  std::vector<std::string> each;     // files named by "Select target location"
  std::vector<std::string> targets;  // "Target directory" when a diskette is asked for
  std::string percent_at_end;        // "Total % complete" under "File restoration complete"
  std::string percent_at_failure;    // the same under "keep trying"

  void SetUp() override {
    RestoreTest::SetUp();
    fCatalogPicked = 1;
    replies["no path"] = kN;
    answer = [this] { return run_answer(); };
  }
  void TearDown() override {
    FreeMigTaggedList();
    fCatalogPicked = 0;
    RestoreTest::TearDown();
  }

  bool run_answer() {
    auto reply = [&](const char* label, uint16_t k) {
      seen.push_back(label);
      headless::key(k);
      return true;
    };
    auto reply_of = [&](const char* label, uint16_t dflt) {
      auto r = replies.find(label);
      return r == replies.end() ? dflt : static_cast<uint16_t>(r->second);
    };
    if (on_screen("archive disk #") && on_screen("File Retrieval Status")) targets.push_back(status_text(9, 18, 40));
    if (on_screen("Restore Plan")) return reply("plan", key::Enter);
    if (on_screen("Specify target directory")) {
      uint16_t k = target_keys.empty() ? 'O' : target_keys.front();
      if (!target_keys.empty()) target_keys.pop_front();
      return reply("target", k);
    }
    if (on_screen("harddrive id")) {
      auto at = headless::find("Select target location for file:");
      if (at.first >= 0) {
        // The name is the word on the notice's next line.
        std::string l = headless::line(at.first + 1);
        size_t b = l.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
        size_t e = b == std::string::npos ? b : l.find_first_of(" \xB3\xBA", b);
        each.push_back(b == std::string::npos ? "" : l.substr(b, e - b));
      }
      return reply("drive", drive_key);
    }
    if (on_screen("ALT-D=change drive")) return reply("tree", key::Enter);
    if (on_screen("No path specified")) return reply("no path", reply_of("no path", kN));
    if (on_screen("keep trying")) {
      percent_at_failure = status_text(5, 18, 8);
      return reply("keep trying", reply_of("keep trying", key::Enter));
    }
    if (on_screen("Do you wish to abort the file retrieval")) return reply("abort run", reply_of("abort run", kN));
    if (on_screen("File restoration complete")) {
      percent_at_end = status_text(5, 18, 8);
      return reply("complete", key::Enter);
    }
    if (on_screen("You have files Tagged")) return reply("leave", kY);
    if (restore_answer()) return true;
    if (!on_screen("File Retrieval Status") && on_screen("F3=Restore")) {
      uint16_t k = screen_keys.empty() ? key::Esc : screen_keys.front();
      if (!screen_keys.empty()) screen_keys.pop_front();
      headless::key(k);
      return true;
    }
    return false;
  }

  // Runs the migrated files screen with the keys given (F3 among them).
  void screen(std::initializer_list<uint16_t> keys) {
    new_run();
    current_catalog();
    screen_keys = keys;
    acDiskKeyLoaded[0] = '\0';
    eject();  // the first diskette is asked for: the status window is read at its prompt
    MigFilesMainLoop();
  }
  // Files migrated from C:\DATA\ with the sizes given, onto the diskettes as they fit.
  std::map<std::string, std::string> files(const std::vector<std::pair<std::string, size_t>>& list) {
    std::map<std::string, std::string> data;
    unsigned seed = 11;
    for (const auto& [name, size] : list) {
      data[name] = pattern(size, seed++);
      write_host("C/DATA/" + name, data[name]);
      EXPECT_EQ(migrate(("C:\\DATA\\" + name).c_str()), 1) << name;
    }
    return data;
  }
};

TEST_F(Run, TaggedFilesComeBackInDisketteOrderIntoTheCurrentDirectory) {
  // C on disk 1 only, A on disks 1 and 2, B on disk 2 only.
  prepare_disk("d1", 1, {{30, 6000}});
  prepare_disk("d2", 2);
  auto data = files({{"C.TXT", 1000}, {"A.TXT", 8000}, {"B.TXT", 1000}});
  fs::create_directories(home + "C/OUT");
  ASSERT_EQ(dos::chdir("C:\\OUT"), 0);
  target_keys = {'E'};
  screen({key::Enter, key::Down, key::Enter, key::Down, key::Enter, key::F3});
  EXPECT_EQ(each, (std::vector<std::string>{"C.TXT", "A.TXT", "B.TXT"}));
  // Every "Prompt for Each" left without a path, answered No: the current directory, named.
  EXPECT_EQ(targets, (std::vector<std::string>{"C:\\OUT\\", "C:\\OUT\\"}));
  for (const auto& [name, bytes] : data) EXPECT_TRUE(read_dos("C:\\OUT\\" + name) == bytes) << name;
  EXPECT_TRUE(saw("complete"));
  EXPECT_EQ(percent_at_end, "100.00%");
  EXPECT_EQ(iNumOfFilesTagged, 0);
  EXPECT_EQ(pBeginCurrencyList, nullptr);
}

// Four small files in groups of two: their points wait for the group's least time, so a
// quick run makes one point (the folder synced after the copies and after the renames),
// and without that wait two.
TEST_F(Run, QuickGroupsWaitForTheirLeastTime) {
  prepare_disk("d1", 1);
  auto data = files({{"A.TXT", 1000}, {"B.TXT", 1000}, {"C.TXT", 1000}, {"D.TXT", 1000}});
  gRestoreGrouping.files = 2;
  ScopeExit regroup([] { gRestoreGrouping = RestoreGrouping{}; });
  for (auto [least, points] : {std::pair{3600.0, 1L}, std::pair{0.0, 2L}}) {
    for (const auto& entry : data) fs::remove(home + "C/DATA/" + entry.first);
    gRestoreGrouping.min_seconds = least;
    std::vector<hostio::FileId> synced;
    hostio::record_syncs(&synced);
    screen({key::Enter, key::Down, key::Enter, key::Down, key::Enter, key::Down, key::Enter, key::F3});
    hostio::record_syncs(nullptr);
    EXPECT_TRUE(saw("complete")) << least;
    struct ::stat st {};
    ASSERT_EQ(::stat((home + "C/DATA").c_str(), &st), 0);
    EXPECT_EQ(std::count(synced.begin(), synced.end(), hostio::FileId{st.st_dev, st.st_ino}), 2 * points) << least;
    for (const auto& [name, bytes] : data) EXPECT_TRUE(read_dos("C:\\DATA\\" + name) == bytes) << name << " " << least;
  }
}

TEST_F(Run, CurrentNamesTheFolderTheFilesGoTo) {
  prepare_disk("d1", 1);
  auto data = files({{"A.TXT", 300}});
  fs::create_directories(home + "C/OUT/SUB");
  ASSERT_EQ(dos::chdir("C:\\OUT\\SUB"), 0);
  target_keys = {'C'};
  screen({key::F3});
  EXPECT_EQ(targets, (std::vector<std::string>{"C:\\OUT\\SUB\\"}));
  EXPECT_TRUE(read_dos("C:\\OUT\\SUB\\A.TXT") == data["A.TXT"]);
}

TEST_F(Run, TheStatusWindowShowsTheRunAndTheFileBeingRestored) {
  prepare_disk("d1", 1);
  files({{"A.TXT", 500}, {"B.TXT", 700}});
  std::vector<std::string> rows;
  answer = [&] {
    if (rows.empty() && on_screen("archive disk #1"))
      for (int r = 1; r <= 9; ++r) rows.push_back(status_text(r, 1, 57));
    return run_answer();
  };
  screen({key::Enter, key::Down, key::Enter, key::F3});
  ASSERT_EQ(rows.size(), 9u);
  EXPECT_EQ(rows[0], "Number of files to retrieve:2");
  EXPECT_EQ(rows[1], "Remaining files            :1");
  EXPECT_EQ(rows[3], "Total byte count:1200");
  EXPECT_EQ(rows[4], "Total % complete:0");
  EXPECT_EQ(rows[6], "Current file    :A.TXT");
  EXPECT_EQ(rows[7], "Size            :500");
  EXPECT_EQ(rows[8], "Target directory:C:\\DATA\\");
  EXPECT_TRUE(saw("complete"));
}

TEST_F(Run, WithNothingTaggedTheHighlightedFileGoesBackToItsOriginalFolder) {
  prepare_disk("d1", 1);
  auto data = files({{"A.TXT", 500}, {"B.TXT", 700}});
  fs::remove_all(home + "C/DATA");
  screen({key::Down, key::F3});
  EXPECT_EQ(targets, (std::vector<std::string>{"C:\\DATA\\"}));
  EXPECT_TRUE(saw("mkdir"));
  EXPECT_TRUE(read_dos("C:\\DATA\\B.TXT") == data["B.TXT"]);
  EXPECT_FALSE(exists_dos("C:\\DATA\\A.TXT"));
  EXPECT_EQ(iNumOfFilesTagged, 0);
  EXPECT_EQ(retrieved("B.TXT"), 1);
}

TEST_F(Run, ThePercentageCountsTheFilesRestoredAgainstTheTaggedBytes) {
  // 1000 and 3000 bytes on disk 1, 4000 on disk 2, whose diskette is lost.
  prepare_disk("d1", 1, {{30, 4300}});
  prepare_disk("d2", 2);
  files({{"F1.TXT", 1000}, {"F2.TXT", 3000}, {"F3.TXT", 4000}});
  fs::rename(mig_file(2), mig_file(2) + ".lost");
  replies["keep trying"] = kN;
  screen({key::Enter, key::Down, key::Enter, key::Down, key::Enter, key::F3});
  EXPECT_EQ(percent_at_failure, "50.00%");
  EXPECT_TRUE(saw("complete"));  // two files were restored
  EXPECT_EQ(iNumOfFilesTagged, 0);
}

TEST_F(Run, AFirstFileThatFailsAndNoEndsTheRunWithoutTheCompletionNotice) {
  prepare_disk("d1", 1);
  files({{"A.TXT", 100}, {"B.TXT", 100}});
  fs::rename(mig_file(1), mig_file(1) + ".lost");
  replies["keep trying"] = kN;
  screen({key::Enter, key::Down, key::Enter, key::F3});
  EXPECT_TRUE(saw("keep trying"));
  EXPECT_FALSE(saw("complete"));
  EXPECT_EQ(iNumOfFilesTagged, 0);
  EXPECT_EQ(retrieved("A.TXT"), 0);
  EXPECT_EQ(retrieved("B.TXT"), 0);
}

TEST_F(Run, EscAtTheTargetChoiceAsksAndYesKeepsTheTags) {
  prepare_disk("d1", 1);
  files({{"A.TXT", 100}});
  fs::remove_all(home + "C/DATA");
  // Esc, "No" (the choice again), Esc, "Yes".
  target_keys = {key::Esc, key::Esc};
  std::deque<uint16_t> abort_replies = {kN, kY};
  answer = [&] {
    if (on_screen("Do you wish to abort the file retrieval")) {
      seen.push_back("abort run");
      headless::key(abort_replies.front());
      abort_replies.pop_front();
      return true;
    }
    if (on_screen("F3=Restore") && !on_screen("File Retrieval Status") && screen_keys.empty() &&
        !on_screen("You have files Tagged")) {
      // The run is over: the tag is still there.
      seen.push_back(iNumOfFilesTagged == 1 ? "still tagged" : "untagged");
    }
    return run_answer();
  };
  screen({key::Enter, key::F3});
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "target"), 2);
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "abort run"), 2);
  EXPECT_TRUE(saw("still tagged"));
  EXPECT_FALSE(exists_dos("C:\\DATA\\A.TXT"));
}

TEST_F(Run, PromptForAllTakesTheFolderChosenInTheTree) {
  prepare_disk("d1", 1);
  auto data = files({{"A.TXT", 100}, {"B.TXT", 200}});
  target_keys = {'A'};
  drive_key = key::Enter;  // the current drive, C:; the tree's root is highlighted
  screen({key::Enter, key::Down, key::Enter, key::F3});
  EXPECT_TRUE(saw("tree"));
  EXPECT_EQ(targets, (std::vector<std::string>{"C:\\"}));
  EXPECT_TRUE(read_dos("C:\\A.TXT") == data["A.TXT"]);
  EXPECT_TRUE(read_dos("C:\\B.TXT") == data["B.TXT"]);
}

TEST_F(Run, EmptyFilesShowAHundredPercentAtTheEnd) {
  files({{"E1.TXT", 0}, {"E2.TXT", 0}});
  fs::remove_all(home + "C/DATA");
  screen({key::Enter, key::Down, key::Enter, key::F3});
  EXPECT_TRUE(read_dos("C:\\DATA\\E1.TXT").empty() && exists_dos("C:\\DATA\\E1.TXT"));
  EXPECT_TRUE(exists_dos("C:\\DATA\\E2.TXT"));
  EXPECT_EQ(percent_at_end, "100.00%");
  EXPECT_EQ(retrieved("E1.TXT"), 1);
}


TEST_F(Run, F7TagsTheFilesOfADisketteForARestore) {
  // C on disk 1 only, A on disks 1 and 2, B on disk 2 only; A is highlighted, so disk 1 is
  // offered.
  prepare_disk("d1", 1, {{30, 6000}});
  prepare_disk("d2", 2);
  auto data = files({{"C.TXT", 1000}, {"A.TXT", 8000}, {"B.TXT", 1000}});
  fs::remove_all(home + "C/DATA");
  std::string view;
  int tagged = -1;
  answer = [&] {
    if (on_screen("Disk number:")) {
      seen.push_back("disk number");
      headless::key(key::Enter);
      return true;
    }
    if (on_screen("What disk 001-001 holds")) {
      view = headless::screen();
      seen.push_back("loss view");
      headless::key(key::Enter);
      return true;
    }
    if (saw("loss view") && tagged < 0) tagged = iNumOfFilesTagged;
    return run_answer();
  };
  screen({key::F7, key::F3});
  EXPECT_NE(view.find("A.TXT"), std::string::npos) << view;
  EXPECT_NE(view.find("4,840 of 8,000 bytes, partly on it (also on"), std::string::npos) << view;
  EXPECT_NE(view.find("Enter tags these files"), std::string::npos) << view;
  EXPECT_EQ(tagged, 2);
  EXPECT_TRUE(read_dos("C:\\DATA\\A.TXT") == data["A.TXT"]);
  EXPECT_TRUE(read_dos("C:\\DATA\\C.TXT") == data["C.TXT"]);
  EXPECT_FALSE(exists_dos("C:\\DATA\\B.TXT"));
}

// The crash sweep of a run that overwrites four files from two diskettes (C.TXT on disk 1,
// A.TXT over disks 1 and 2, B.TXT and D.TXT on disk 2), in groups of two (commit_points.h
// says what is checked of the catalog after each crash). Every target then holds its old
// file or its restored one, whole; or, gone from its name, its old file is in the backup
// the record of the restore names; every scratch copy left is named. The completed run
// leaves every file restored and counted, and no record.
TEST_F(Run, ACrashAtAnyInstantOfARunThatOverwritesLeavesACommitPoint) {
  prepare_disk("d1", 1, {{30, 6000}}, "360K");  // small diskettes: every crash point copies the home
  prepare_disk("d2", 2, {}, "360K");
  auto data = files({{"C.TXT", 1000}, {"A.TXT", 8000}, {"B.TXT", 1000}, {"D.TXT", 600}});
  ASSERT_EQ(first_extent("B.TXT").first, mig_file(2));
  std::map<std::string, std::string> old;
  for (const auto& [name, bytes] : data) {
    old[name] = "the older " + name + ", which must survive";
    write_host("C/DATA/" + name, old[name]);
  }
  fPromptB4OverWrite = 0;
  gRestoreGrouping.files = 2;
  gRestoreGrouping.min_seconds = 0;
  ScopeExit regroup([] { gRestoreGrouping = RestoreGrouping{}; });
  ASSERT_EQ(DbFlush(), 0);
  DbClose();
  eject();
  const std::string pristine = home.substr(0, home.size() - 1) + ".pristine/";
  commitpoints::copy_home(home, pristine);
  check_on_teardown = false;
  commitpoints::sweep(pristine, home, [this] {
    if (dos::init(home) != 1) return false;  // the drives of the fresh copy
    // A.TXT, B.TXT, C.TXT and D.TXT tagged, to their original folder.
    screen({key::Enter, key::Down, key::Enter, key::Down, key::Enter, key::Down, key::Enter, key::F3});
    return saw("complete") && targets.size() == 2;
  }, [&](unsigned, bool completed) {
    bool damaged = false;
    const std::vector<RestoreLeftover> named = FindRestoreLeftovers(&damaged);
    EXPECT_FALSE(damaged);
    auto backup_of = [&](const std::string& target) -> std::string {
      for (const auto& l : named) {
        if (l.path.size() < 4 || strncasecmp(l.path.c_str(), "C:\\TMP", 6) != 0) continue;
        if (l.what.find(target) != std::string::npos) return read_host("C/" + l.path.substr(3));
      }
      return "(no backup named)";
    };
    for (const auto& [name, bytes] : data) {
      const std::string target = "C:\\DATA\\" + name;
      if (!exists_dos(target)) {
        EXPECT_FALSE(completed) << name;
        EXPECT_TRUE(backup_of(target) == old[name]) << name << " is gone and its old file is in no named backup";
        continue;
      }
      const std::string now = read_dos(target);
      EXPECT_TRUE(now == old[name] || now == bytes) << name << " holds " << now.size() << " bytes, neither file";
      if (completed) {
        EXPECT_TRUE(now == bytes) << name;
      }
    }
    for (const std::string& t : tmp_files()) {
      bool is_named = false;
      for (const auto& l : named) is_named = is_named || strcasecmp(l.path.c_str(), ("C:\\" + t).c_str()) == 0;
      EXPECT_TRUE(is_named) << t << " is not named";
    }
    for (const std::string& k : scratch_files("C/DATA")) {
      bool is_named = false;
      for (const auto& l : named) is_named = is_named || strcasecmp(l.path.c_str(), ("C:\\DATA\\" + k).c_str()) == 0;
      EXPECT_TRUE(is_named) << k << " is not named";
    }
    if (completed) {
      EXPECT_FALSE(fs::exists(home + "kestrane.rst"));
      EXPECT_TRUE(tmp_files().empty());
      ASSERT_EQ(DbOpen(home.c_str(), "kestrane.dbd"), 0);
      for (const auto& [name, bytes] : data) EXPECT_EQ(retrieved(name.c_str()), 1) << name;
      DbClose();
    }
  });
  fs::remove_all(pristine);
  ASSERT_EQ(DbOpen(home.c_str(), "kestrane.dbd"), 0);
}

// R on disks 1 and 3, T on disk 2, C on disk 3: the run asks for 1, 3, 2 and 3 again, and
// the plan shown before the first request lists them so.
struct Plan : Run {
  std::vector<std::string> plan;  // the disk keys of the plan's lines
  std::vector<std::string> ends;  // what each of those lines shows after its bytes
  std::string total;
  uint16_t plan_key = key::Enter;
  void SetUp() override {
    Run::SetUp();
    prepare_disk("d1", 1, {{30, 999}});
    prepare_disk("d2", 2, {{30, 1500}});
    prepare_disk("d3", 3);
    files({{"T.TXT", 1300}});
    // Space freed on disk 1 after T went to disk 2, as a deletion would give it back.
    rDiskMapType back[2]{};
    MakeCatKey("001", 1, back[0].acDiskKey);
    back[0].lStartPos = 100000;
    back[0].lEndPos = 104999;
    MakeCatKey("001", 0, back[1].acDiskKey);
    ASSERT_EQ(ReclaimSpaceMap(back), 0);
    files({{"R.TXT", 9000}, {"C.TXT", 500}});
    answer = [this] {
      if (on_screen("Restore Plan")) {
        for (int r = 0; r < 25; ++r) {
          std::string l = headless::line(r);
          size_t at = l.find(". 001-00");
          if (at != std::string::npos) {
            plan.push_back(l.substr(at + 2, 7) + (l.find("again") != std::string::npos ? "+" : ""));
            // Up to the window's border, the first character that is not ASCII.
            std::string end = l.substr(l.find(" bytes", at) + 6);
            end.erase(std::find_if(end.begin(), end.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }),
                      end.end());
            end.erase(0, end.find_first_not_of(' '));
            end.erase(end.find_last_not_of(' ') + 1);
            ends.push_back(end);
          }
          if (l.find("diskettes,") != std::string::npos) total = l;
        }
        seen.push_back("plan");
        headless::key(plan_key);
        return true;
      }
      return run_answer();
    };
    fs::create_directories(home + "C/OUT");
    EXPECT_EQ(dos::chdir("C:\\OUT"), 0);
    target_keys = {'C'};
  }
  std::vector<std::string> disks_asked() const {
    std::vector<std::string> out;
    for (const auto& s : seen)
      if (s.rfind("disk ", 0) == 0) out.push_back(s);
    return out;
  }
};

TEST_F(Plan, ListsTheDiskettesInTheOrderTheRunAsksForThem) {
  auto extents = [](const char* name) {
    std::vector<int> d;
    for (const auto& f : recorded())
      if (std::strcmp(f.file.acFileName, name) == 0)
        for (const auto& e : f.extents) d.push_back(std::atoi(e.acDiskKey + 4));
    return d;
  };
  ASSERT_EQ(extents("R.TXT"), (std::vector<int>{1, 3}));
  ASSERT_EQ(extents("T.TXT"), (std::vector<int>{2}));
  // The volume ledger: disk 1 found sound, disk 2 damaged, disk 3 missing at its only check.
  const unsigned day = dosdate::pack_date(2026, 12, 30);
  const LedgerEntry ledger[] = {{1, "sound", 0, 360000, day, 0, 0, 0},
                                {2, "damaged", 1, 360000, day, 0, 0, 0},
                                {3, "missing", 2, 0, 0, 0, 0, 0}};
  std::string problem;
  ASSERT_EQ(StoreLedgerEntries("001", ledger, &problem), 1) << problem;
  screen({key::Enter, key::Down, key::Enter, key::Down, key::Enter, key::F3});
  EXPECT_EQ(plan, (std::vector<std::string>{"001-001", "001-003", "001-002", "001-003+"}));
  EXPECT_EQ(ends, (std::vector<std::string>{"sound 2026-12-30", "", "damaged", "again"}));
  EXPECT_EQ(disks_asked(), (std::vector<std::string>{"disk 1", "disk 3", "disk 2", "disk 3"}));
  EXPECT_NE(total.find("3 diskettes, 3 files, 10,800 bytes (4 requests)"), std::string::npos) << total;
  EXPECT_TRUE(read_dos("C:\\OUT\\R.TXT").size() == 9000);
  EXPECT_TRUE(saw("complete"));
}

TEST_F(Plan, EscLeavesBeforeAnyDisketteIsAskedForAndKeepsTheTags) {
  plan_key = key::Esc;
  size_t tagged = 0;
  answer = [this, &tagged, inner = answer] {
    if (on_screen("F3=Restore") && !on_screen("File Retrieval Status") && saw("plan")) tagged = iNumOfFilesTagged;
    return inner();
  };
  screen({key::Enter, key::Down, key::Enter, key::F3});
  EXPECT_TRUE(saw("plan"));
  EXPECT_TRUE(disks_asked().empty());
  EXPECT_EQ(tagged, 2u);
  EXPECT_FALSE(exists_dos("C:\\OUT\\R.TXT"));
}

}  // namespace
}  // namespace restoretest
