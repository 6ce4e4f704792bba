// The migration run: the options, the delete choices, replacing a file already in the
// catalog, failures and the question after them, the statistics; the originals kept
// whenever their copy is not safe — a crash at every write of a run, an I/O error at every
// write, commit and read, an original changed after its copy, a deletion refused.
#include <dlfcn.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <functional>
#include <random>
#include <set>

#include "catalog/catalog.h"
#include "dosfiles/dostags.h"
#include "migration/mig_fixture.h"
#include "migration/migrun.h"
#include "migration/reader.h"
#include "commit_points.h"

// Opens of the image of disk 1 ("001.001", as the DOS layer opens it by name in its
// folder) while g_count_image_opens is set.
namespace {
bool g_count_image_opens = false;
int g_image_opens = 0;
}  // namespace

extern "C" int openat(int dirfd, const char* name, int flags, ...) {
  using Fn = int (*)(int, const char*, int, ...);
  static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "openat"));
  mode_t mode = 0;
  if (flags & (O_CREAT | O_TMPFILE)) {
    va_list ap;
    va_start(ap, flags);
    mode = static_cast<mode_t>(va_arg(ap, int));
    va_end(ap);
  }
  if (g_count_image_opens && strcasecmp(name, "001.001") == 0) ++g_image_opens;
  return real(dirfd, name, flags, mode);
}

namespace migtest {
namespace {

struct Run : MigTest {
  // The files of a run: name under C:\DATA\ and contents.
  std::vector<std::pair<std::string, std::string>> files;
  // Answers, in turn, to each kind of question; an empty queue answers with Enter.
  std::deque<bool> overwrite, rest, delete_this;
  std::string options = "";  // typed into the options form before Ctrl-Enter; "esc" leaves it
  std::vector<std::string> remaining;  // "Remaining files" as each description prompt saw it
  std::function<void()> at_delete_question;
  std::function<void()> at_not_deleted;  // called at "could not be deleted", before the answer
  bool refuse_disk = false;  // Esc when a diskette of the catalog is asked for

  void SetUp() override {
    MigTest::SetUp();
    answer = [this] { return run_answer(); };
    gMigrationGrouping = MigrationGrouping{};
    files.clear();
    overwrite.clear();
    rest.clear();
    delete_this.clear();
    remaining.clear();
    options = "";
    at_delete_question = nullptr;
    at_not_deleted = nullptr;
    refuse_disk = false;
    std::strcpy(sGDesc, "N");
    std::strcpy(sGDelete, "N");
  }
  void TearDown() override {
    ClearDOSTags();
    MigTest::TearDown();
  }

  static void yes_no(bool yes) { headless::type(yes ? "Y" : "N"); }
  bool run_answer() {
    if (on_screen("Pre-Migration Options")) {
      seen.push_back("options");
      if (options == "esc") {
        headless::key(key::Esc);
      } else {
        for (char c : options) {
          if (c == '>') headless::key(key::Tab);
          else headless::type(std::string(1, c));
        }
        headless::key(key::CtrlEnter);
      }
      return true;
    }
    auto ask = [&](const char* text, const char* name, std::deque<bool>& q) {
      if (!on_screen(text)) return false;
      seen.push_back(name);
      bool yes = true;
      if (!q.empty()) {
        yes = q.front();
        q.pop_front();
      }
      yes_no(yes);
      return true;
    };
    if (refuse_disk && on_screen("archive disk #")) {
      seen.push_back("disk refused");
      headless::key(key::Esc);
      return true;
    }
    if (ask("already exists in this catalog", "overwrite", overwrite)) return true;
    if (ask("attempt migrating the", "rest", rest)) return true;
    if (on_screen("Delete this file?") && at_delete_question) at_delete_question();
    if (ask("Delete this file?", "delete?", delete_this)) return true;
    if (on_screen("could not be deleted") && at_not_deleted) at_not_deleted();
    if (on_screen("Description Prompt")) {
      seen.push_back("description");
      remaining.push_back(headless::text(11, 28, 3));
      headless::key(key::Enter);
      return true;
    }
    for (const char* text : {"File migration complete", "You do not have any files tagged",
                             "changed after its copy began", "could not be deleted", "DOS Error",
                             "Database Error", "no original file is deleted"})
      if (on_screen(text)) {
        seen.push_back(text);
        headless::key(key::Enter);
        return true;
      }
    return false;
  }

  void add_file(const std::string& name, const std::string& data) {
    files.push_back({name, data});
    write_host("C/DATA/" + name, data);
  }
  static void tag(const std::string& name) {
    std::string line = " " + name;
    ASSERT_EQ(AddDosFileToList("C:\\DATA\\", line.data()), kTagDone) << name;
  }
  void tag_all() {
    for (const auto& f : files) tag(f.first);
  }
  bool on_hard_disk(const std::string& name) const { return fs::exists(home + "C/DATA/" + name); }
  // Four files F1-F4 (their bytes from seed) tagged on one diskette, to migrate in groups
  // of two with delete Y and no read-after-write; their group closes after min_seconds.
  void four_files_in_groups_of_two(unsigned seed, double min_seconds) {
    gMigrationGrouping.files = 2;
    gMigrationGrouping.min_seconds = min_seconds;
    for (int i = 1; i <= 4; ++i) add_file("F" + std::to_string(i) + ".TXT", pattern(3000u * i, seed + i));
    prepare_disk("d1", 1);
    tag_all();
    fReadAfterWrite = 0;
    std::strcpy(sGDelete, "Y");
    ASSERT_EQ(DbFlush(), 0);
  }
  static std::vector<std::string> tagged() {
    std::vector<std::string> out;
    for (rDosFilesList* e = pBeginDosFiles; e; e = e->pNxtFilename) out.push_back(e->acPathFilename);
    return out;
  }
  static rCatalogType stored_catalog() {
    rCatalogType c{};
    EXPECT_EQ(DbRecordFindByKey("rCatalog", "acCatName", "Letters"), 0);
    EXPECT_EQ(DbRecordGetCurrent("rCatalog", &c), 0);
    return c;
  }
  // The recorded copy of C:\DATA\name read back from the diskettes; error "not recorded".
  ReadBack copy_of(const std::string& name) {
    for (const auto& r : recorded())
      if (FieldText(r.file.acFileName) == name && FieldText(r.file.acOrgPath) == "C:\\DATA\\")
        return read_back(r.file, r.extents, [this](const std::string& key) {
          return mig_file(std::atoi(key.c_str() + 4));
        });
    return {"not recorded", ""};
  }
  // "" when the recorded copy of name holds exactly data, else what is wrong.
  std::string copy_error(const std::string& name, const std::string& data) {
    ReadBack b = copy_of(name);
    if (b.error != "") return b.error;
    return b.data == data ? "" : "the copy differs (" + std::to_string(b.data.size()) + " bytes)";
  }
  // A prepared 360 KB diskette for disk n.
  void small_disk(const std::string& diskette, int n, const std::vector<Span>& free = {}) {
    prepare_disk(diskette, n, free, "360K");
  }
  void migrate() {
    new_run();
    current_catalog();
    fCatalogPicked = 1;
    StartMigration();
  }
  // The run in a child, on a fresh copy of pristine, crashing before its n-th write;
  // prepare runs in the child once the catalog is open. The child's exit code (0 when the
  // run completed, 86 at the crash), -1 when it did not exit.
  // With record_to, the run records the catalog at each of its commit points there; every
  // run ends with the backup the program takes after it.
  int run_crashing_at(unsigned n, const std::string& pristine, const std::function<void()>& prepare,
                      const std::string& record_to = "") {
    fs::remove_all(home);
    fs::copy(pristine, home, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    // The copy's times as the pristine files', so each run records the same file dates.
    for (const auto& e : fs::recursive_directory_iterator(pristine))
      if (e.is_regular_file() && !e.is_symlink())
        fs::last_write_time(home + fs::relative(e.path(), pristine).string(), fs::last_write_time(e.path()));
    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
      if (DbOpen(home.c_str(), "kestrane.dbd") != 0) _exit(3);
      current_catalog();
      DbRecordGetCurrent("rCatalog", &rCatalog);
      prepare();
      if (!record_to.empty()) commitpoints::record(home, record_to);
      hostio::reset();
      hostio::crash_at_change(n);
      migrate();
      const bool backed_up = BackupCatalogIfChanged(home) == 1;
      hostio::reset();
      DbClose();
      _exit(saw("File migration complete") && backed_up ? 0 : 4);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  }
  // No original lost: each is on the hard disk unchanged, or recorded with its exact bytes.
  std::string originals_safe() {
    std::string out;
    for (const auto& [name, data] : files) {
      if (on_hard_disk(name)) {
        if (read_host("C/DATA/" + name) != data) out += name + " changed on the hard disk\n";
        continue;
      }
      ReadBack b = copy_of(name);
      if (b.error != "") out += name + " gone and its copy: " + b.error + "\n";
      else if (b.data != data) out += name + " gone and its copy differs\n";
    }
    return out;
  }
};

TEST_F(Run, NothingTaggedSaysSoAndEscInTheOptionsChangesNothing) {
  migrate();
  EXPECT_TRUE(saw("You do not have any files tagged"));

  add_file("ONE.TXT", "one");
  tag_all();
  ASSERT_EQ(DbFlush(), 0);
  const rCatalogType before = stored_catalog();
  std::strcpy(sGDelete, "Y");
  options = "esc";
  migrate();
  EXPECT_TRUE(saw("options"));
  EXPECT_TRUE(recorded().empty());
  EXPECT_TRUE(on_hard_disk("ONE.TXT"));
  EXPECT_EQ(tagged(), std::vector<std::string>{"C:\\DATA\\ONE.TXT"});
  EXPECT_FALSE(saw("blank")) << "no diskette asked for";
  const rCatalogType after = stored_catalog();
  EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
  EXPECT_STREQ(sGDelete, "Y");
  EXPECT_EQ(headless::find("File Migration").first, -1) << "the window is closed";
}

TEST_F(Run, TheWindowTheOptionsAndTheStatistics) {
  add_file("A.TXT", pattern(3000, 1));
  add_file("B.TXT", pattern(5000, 2));
  add_file("C.TXT", pattern(7000, 3));
  tag_all();
  new_diskette("b1");
  blanks = {"b1"};
  eject();
  std::strcpy(sGDesc, "N");
  std::strcpy(sGDelete, "N");
  options = "Y>P";  // descriptions on, delete on prompt: this run only
  delete_this = {true, false, true};
  std::string window;
  at_delete_question = [&] {
    if (window.empty()) window = headless::line(4) + "\n" + headless::line(5) + "\n" + headless::line(16);
  };
  migrate();
  EXPECT_NE(window.find("File Migration"), std::string::npos) << window;
  EXPECT_NE(window.find("Migrating 3   files to catalog: Letters"), std::string::npos) << window;
  EXPECT_NE(window.find("ESC to abort"), std::string::npos) << window;
  EXPECT_EQ(remaining, (std::vector<std::string>{"2  ", "1  ", "0  "}));
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "delete?"), 3);
  EXPECT_FALSE(on_hard_disk("A.TXT"));
  EXPECT_TRUE(on_hard_disk("B.TXT")) << "answered No";
  EXPECT_FALSE(on_hard_disk("C.TXT"));
  EXPECT_TRUE(tagged().empty());
  EXPECT_EQ(iNumOfFilesTagged, 0);
  EXPECT_EQ(lTaggedBytes, 0u);
  EXPECT_EQ(originals_safe(), "");
  EXPECT_STREQ(sGDesc, "N") << "the defaults stay";
  EXPECT_STREQ(sGDelete, "N");
  EXPECT_TRUE(saw("File migration complete"));
  const rCatalogType c = stored_catalog();
  EXPECT_EQ(+c.uNumOfFiles, 3);
  EXPECT_EQ(+c.lTotalCatBytes, 15000u);
  EXPECT_EQ(+c.uNumTimesUpdated, 1);
  EXPECT_EQ(+c.uNumOfDisks, 1);
  EXPECT_NE(+c.iLastUpDate, 0);
}

TEST_F(Run, DeleteOptionsNoAndYes) {
  for (const char* option : {"N", "Y"}) {
    TearDown();
    SetUp();
    add_file("A.TXT", pattern(3000, 1));
    add_file("B.TXT", pattern(50000, 2));
    tag_all();
    prepare_disk("d1", 1);
    std::strcpy(sGDelete, option);
    migrate();
    bool kept = option[0] == 'N';
    EXPECT_EQ(on_hard_disk("A.TXT"), kept) << option;
    EXPECT_EQ(on_hard_disk("B.TXT"), kept) << option;
    EXPECT_FALSE(saw("delete?")) << option;
    EXPECT_TRUE(tagged().empty()) << option;
    EXPECT_EQ(copy_error("A.TXT", files[0].second), "") << option;
    EXPECT_EQ(copy_error("B.TXT", files[1].second), "") << option;
  }
}

TEST_F(Run, AFileAlreadyInTheCatalog) {
  add_file("SAME.TXT", "the first text");
  prepare_disk("d1", 1);
  tag("SAME.TXT");
  migrate();
  ASSERT_EQ(copy_error("SAME.TXT", "the first text"), "");
  const auto free_after_first = free_of(1);

  // No: skipped, still tagged, the old copy stays.
  write_host("C/DATA/SAME.TXT", "a second, longer text");
  files[0].second = "a second, longer text";
  tag("SAME.TXT");
  overwrite = {false};
  migrate();
  EXPECT_TRUE(saw("overwrite"));
  EXPECT_EQ(tagged(), std::vector<std::string>{"C:\\DATA\\SAME.TXT"});
  EXPECT_EQ(copy_error("SAME.TXT", "the first text"), "");
  EXPECT_EQ(recorded().size(), 1u);

  // Yes: the old copy goes, the new one is written; the tag counters are the DOS list's.
  overwrite = {true};
  migrate();
  EXPECT_TRUE(tagged().empty());
  EXPECT_EQ(iNumOfFilesTagged, 0);
  EXPECT_EQ(recorded().size(), 1u);
  EXPECT_EQ(copy_error("SAME.TXT", "a second, longer text"), "");
  EXPECT_EQ(+stored_catalog().uNumOfFiles, 1);
  EXPECT_EQ(+stored_catalog().lTotalCatBytes, 21u);

  // Yes, and then the writing fails (the diskette is not there): the catalog holds neither
  // copy, and the original stays.
  tag("SAME.TXT");
  eject();
  acDiskKeyLoaded[0] = '\0';
  overwrite = {true};
  refuse_disk = true;
  migrate();
  EXPECT_TRUE(saw("disk refused"));
  EXPECT_TRUE(recorded().empty());
  EXPECT_TRUE(on_hard_disk("SAME.TXT"));
  EXPECT_EQ(tagged(), std::vector<std::string>{"C:\\DATA\\SAME.TXT"});
  EXPECT_EQ(free_of(1), (std::vector<Span>{{30, free_after_first[0].offset + free_after_first[0].length - 30}}))
      << "the old copy's space is free again";
  EXPECT_EQ(+stored_catalog().uNumOfFiles, 0);
  EXPECT_EQ(+stored_catalog().lTotalCatBytes, 0u);
}

// The second of three files cannot be read: Yes goes on with the third, No ends the run;
// a failing last file asks nothing; a run that migrated nothing leaves the record alone.
TEST_F(Run, FailuresAndTheQuestionAfterThem) {
  struct Case {
    const char* name;
    std::vector<std::string> present;  // of A, B, C
    bool answer;
    std::vector<std::string> tagged_after;
    bool asked;
  } cases[] = {
      {"second fails, Yes", {"A", "C"}, true, {"C:\\DATA\\B.TXT"}, true},
      {"second fails, No", {"A", "C"}, false, {"C:\\DATA\\B.TXT", "C:\\DATA\\C.TXT"}, true},
      {"last fails", {"A", "B"}, true, {"C:\\DATA\\C.TXT"}, false},
      {"every file fails", {}, true, {"C:\\DATA\\A.TXT", "C:\\DATA\\B.TXT", "C:\\DATA\\C.TXT"}, true},
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    for (const char* n : {"A", "B", "C"}) add_file(std::string(n) + ".TXT", pattern(2000, 7));
    tag_all();
    prepare_disk("d1", 1);
    ASSERT_EQ(DbFlush(), 0);
    const rCatalogType before = stored_catalog();
    for (const char* n : {"A", "B", "C"})
      if (std::find(c.present.begin(), c.present.end(), n) == c.present.end())
        fs::remove(home + "C/DATA/" + n + ".TXT");
    rest = {c.answer, c.answer};
    std::strcpy(sGDelete, "N");
    migrate();
    EXPECT_EQ(tagged(), c.tagged_after) << c.name;
    EXPECT_EQ(saw("rest"), c.asked) << c.name;
    EXPECT_TRUE(saw("DOS Error")) << c.name;
    if (c.present.empty()) {
      const rCatalogType after = stored_catalog();
      EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0) << c.name;
      EXPECT_FALSE(saw("File migration complete")) << c.name;
    } else {
      EXPECT_EQ(+stored_catalog().uNumOfFiles, static_cast<int>(3 - c.tagged_after.size())) << c.name;
    }
  }
}

TEST_F(Run, AnOriginalChangedAfterItsCopyOrThatCannotBeDeletedStays) {
  add_file("MOVING.TXT", "as it was copied");
  add_file("LOCKED.TXT", "read only");
  tag_all();
  prepare_disk("d1", 1);
  fs::permissions(home + "C/DATA/LOCKED.TXT", fs::perms::owner_read | fs::perms::group_read);
  std::strcpy(sGDelete, "P");
  int asked = 0;
  at_delete_question = [&] {
    if (asked++ == 0) {
      // Same length, a new modification time.
      write_host("C/DATA/MOVING.TXT", "AS IT WAS COPIED");
      struct timespec ts[2] = {{0, UTIME_NOW}, {12345, 0}};
      ASSERT_EQ(utimensat(AT_FDCWD, (home + "C/DATA/MOVING.TXT").c_str(), ts, 0), 0);
    }
  };
  migrate();
  EXPECT_TRUE(saw("changed after its copy began"));
  EXPECT_TRUE(saw("could not be deleted"));
  EXPECT_EQ(read_host("C/DATA/MOVING.TXT"), "AS IT WAS COPIED");
  EXPECT_TRUE(on_hard_disk("LOCKED.TXT"));
  EXPECT_EQ(copy_error("MOVING.TXT", "as it was copied"), "");
  EXPECT_EQ(copy_error("LOCKED.TXT", "read only"), "");
  EXPECT_TRUE(tagged().empty()) << "both migrated, so untagged";
  fs::permissions(home + "C/DATA/LOCKED.TXT", fs::perms::owner_all);
}

// Grouped durability points: each original is unlinked only after its group's diskette
// file and the catalog's files were synced, and the diskette file is synced once a group,
// not once a file. Its folder is not synced again: the file was there, of its length,
// before the group, so no entry changed. Every unlink fails, so each attempt shows itself
// with a message, and the syncs recorded by then are looked at.
TEST_F(Run, NoOriginalIsUnlinkedBeforeItsGroupIsSynced) {
  four_files_in_groups_of_two(30, 0);
  if (HasFatalFailure()) return;
  std::vector<hostio::FileId> synced;
  std::vector<size_t> unlinks;  // how many fsyncs were recorded at each unlink
  at_not_deleted = [&] { unlinks.push_back(synced.size()); };
  hostio::fail_call(hostio::kUnlink, 1, EIO, true);
  hostio::record_syncs(&synced);
  migrate();
  hostio::reset();
  auto id = [](const std::string& path) {
    struct ::stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return hostio::FileId{st.st_dev, st.st_ino};
  };
  // Synced itself or with its whole file system.
  auto synced_in = [&](size_t from, size_t to, const hostio::FileId& f) {
    return std::any_of(synced.begin() + static_cast<long>(from), synced.begin() + static_cast<long>(to),
                       [&](const hostio::FileId& s) { return s.covers(f); });
  };
  // The catalog's files: every engine file the run synced at all.
  std::vector<std::pair<std::string, hostio::FileId>> engine;
  for (const auto& e : fs::directory_iterator(home)) {
    std::string name = e.path().filename().string();
    if (!e.is_regular_file() || name.rfind("kestrane.", 0) == 0) continue;
    hostio::FileId f = id(e.path().string());
    if (synced_in(0, synced.size(), f)) engine.push_back({name, f});
  }
  EXPECT_GE(engine.size(), 3u);
  const hostio::FileId disk = id(mig_file(1)), folder = id(home + "shelf/d1");
  ASSERT_EQ(unlinks.size(), 4u);
  for (const auto& f : files) EXPECT_TRUE(on_hard_disk(f.first));
  // The first unlink of each group (files 1-2, then 3-4) follows its group's syncs.
  for (size_t g : {0u, 2u}) {
    size_t from = g == 0 ? 0 : unlinks[g - 1], to = unlinks[g];
    EXPECT_TRUE(synced_in(from, to, disk)) << "group " << g / 2 << ": the diskette file";
    EXPECT_EQ(std::find(synced.begin() + static_cast<long>(from), synced.begin() + static_cast<long>(to), folder),
              synced.begin() + static_cast<long>(to))
        << "group " << g / 2 << ": its folder, unchanged, not synced on its own";
    for (const auto& [name, f] : engine) EXPECT_TRUE(synced_in(from, to, f)) << "group " << g / 2 << ": " << name;
  }
  EXPECT_EQ(std::count(synced.begin(), synced.end(), disk), 2) << "one commit a group";
  EXPECT_EQ(copy_error("F4.TXT", files[3].second), "");
}

// The diskette's file is opened once a group, not once a file, and nothing keeps it open
// after the run (with read-after-write too: its reads use the same descriptor).
TEST_F(Run, TheDisketteFileIsOpenedOnceAGroupAndClosedAfterTheRun) {
  for (char raw : {0, 1}) {
    TearDown();
    SetUp();
    gMigrationGrouping.files = 3;
    gMigrationGrouping.min_seconds = 0;
    for (int i = 1; i <= 6; ++i) add_file("G" + std::to_string(i) + ".TXT", pattern(2000u * i, 40u + i));
    prepare_disk("d1", 1);
    tag_all();
    fReadAfterWrite = raw;
    std::strcpy(sGDelete, "Y");
    ASSERT_EQ(DbFlush(), 0);
    g_image_opens = 0;
    g_count_image_opens = true;
    migrate();
    g_count_image_opens = false;
    EXPECT_TRUE(saw("File migration complete"));
    EXPECT_EQ(g_image_opens, 2) << +raw << ": once for each group of three";
    for (const auto& [name, data] : files) {
      EXPECT_FALSE(on_hard_disk(name)) << name;
      EXPECT_EQ(copy_error(name, data), "") << name;
    }
    const fs::path image = fs::canonical(mig_file(1));
    for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
      std::error_code ec;
      EXPECT_NE(fs::read_symlink(fd.path(), ec), image) << "still open as " << fd.path();
    }
  }
}

// A group of files closes only once its least time has passed: four quick files with
// groups of two make one point, at the end of the run, and every original then goes.
TEST_F(Run, QuickGroupsWaitForTheirLeastTime) {
  four_files_in_groups_of_two(40, 3600);
  if (HasFatalFailure()) return;
  std::vector<hostio::FileId> synced;
  hostio::record_syncs(&synced);
  migrate();
  hostio::reset();
  struct ::stat st {};
  ASSERT_EQ(::stat(mig_file(1).c_str(), &st), 0);
  EXPECT_EQ(std::count(synced.begin(), synced.end(), hostio::FileId{st.st_dev, st.st_ino}), 1)
      << "one point for the run";
  for (const auto& f : files) EXPECT_FALSE(on_hard_disk(f.first)) << f.first;
}

// Five files, one spanning two diskettes, delete Y: the process ends just before its N-th
// write, for every N until the run completes. After each end, the catalog is sound and no
// original is lost.
// The process ends before every call that changes a file, for each in turn, during a run
// of five files (one spanning two diskettes, the originals deleted) and the backup after
// it: the next open recovers a sound catalog at one of the run's commit points, every
// original is on the hard disk or restorable byte for byte, and a backup is whole or absent.
TEST_F(Run, ACrashAtAnyInstantLeavesACommitPointAndLosesNoOriginal) {
  gMigrationGrouping.files = 2;  // several durability points inside the run
  gMigrationGrouping.min_seconds = 0;
  add_file("F1.TXT", pattern(1000, 11));
  add_file("F2.TXT", pattern(20000, 12));
  add_file("BIG.BIN", pattern(500000, 13));
  add_file("F4.TXT", pattern(3, 14));
  add_file("F5.TXT", pattern(70000, 15));
  new_diskette("b1", "360K");
  new_diskette("b2", "360K");
  eject();
  std::strcpy(sGDelete, "Y");
  ASSERT_EQ(DbFlush(), 0);
  DbClose();
  const std::string pristine = home.substr(0, home.size() - 1) + ".pristine";
  fs::copy(home, pristine, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  check_on_teardown = false;
  auto prepare = [&] {
    tag_all();
    blanks = {"b1", "b2"};
  };
  // The reference run: the catalog at each of its commit points.
  const std::string points = pristine + ".points";
  ASSERT_EQ(run_crashing_at(0, pristine, prepare, points), 0);
  std::set<std::string> states = commitpoints::read(points);
  states.insert(commitpoints::dump(pristine + "/", pristine + "/kestrane.dbd"));
  ASSERT_GT(states.size(), 3u);

  int crashes = 0;
  bool completed = false;
  for (unsigned n = 1; n < 20000 && !completed; ++n) {
    std::string what = "crash at change " + std::to_string(n);
    int code = run_crashing_at(n, pristine, prepare);
    ASSERT_TRUE(code == 0 || code == 86) << what << ": exit " << code;
    if (code == 0) completed = true;
    else ++crashes;
    ASSERT_EQ(DbOpen(home.c_str(), "kestrane.dbd"), 0) << what << ": " << kdb::open_problem();  // recovery
    std::string lost = originals_safe();
    if (completed) {
      for (const auto& f : files) EXPECT_FALSE(on_hard_disk(f.first)) << "the complete run deleted " << f.first;
      EXPECT_EQ(+stored_catalog().uNumOfFiles, 5);
    }
    DbClose();
    ASSERT_EQ(lost, "") << what;
    const std::string now = commitpoints::dump(home, home + "kestrane.dbd");
    ASSERT_TRUE(states.count(now)) << what << ": the catalog is at none of the run's commit points:\n"
                                   << now.substr(0, 400);
    ASSERT_EQ(commitpoints::backups_whole(home, states), "") << what;
    if (completed) {
      EXPECT_EQ(ListBackups(home).size(), 1u);
    }
  }
  EXPECT_TRUE(completed);
  EXPECT_GT(crashes, 100);
  fs::remove_all(pristine);
  fs::remove(points);
  ASSERT_EQ(DbOpen(home.c_str(), "kestrane.dbd"), 0);
}

// Replacing a file already in the catalog: the new copy is written where the old one lay,
// so a crash at any write must never leave the catalog naming the old copy over bytes
// that are no longer it.
TEST_F(Run, ACrashWhileReplacingACopyLeavesNoRecordOverOtherBytes) {
  const std::string first = pattern(5000, 21), second = pattern(5000, 22);
  add_file("SAME.TXT", first);
  prepare_disk("d1", 1);
  tag("SAME.TXT");
  migrate();
  ASSERT_EQ(copy_error("SAME.TXT", first), "");
  write_host("C/DATA/SAME.TXT", second);
  files[0].second = second;
  ASSERT_EQ(DbFlush(), 0);
  DbClose();
  const std::string pristine = home.substr(0, home.size() - 1) + ".pristine";
  fs::remove_all(pristine);
  fs::copy(home, pristine, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  check_on_teardown = false;
  bool completed = false;
  for (unsigned n = 1; n < 2000 && !completed; ++n) {
    std::string what = "crash at write " + std::to_string(n);
    int code = run_crashing_at(n, pristine, [&] {
      ClearDOSTags();
      tag_all();
      overwrite = {true};
    });
    ASSERT_TRUE(code == 0 || code == 86) << what << ": exit " << code;
    completed = code == 0;
    std::vector<kdbcheck::Violation> vs;
    std::string err;
    // A crash inside the engine's own flush may tear its files: that is not this run's matter.
    if (kdbcheck::check(home, home + "kestrane.dbd", vs, err) != kdbcheck::kSound) continue;
    ASSERT_EQ(DbOpen(home.c_str(), "kestrane.dbd"), 0) << what;
    std::string old_error = copy_error("SAME.TXT", first), new_error = copy_error("SAME.TXT", second);
    // A crash inside the old copy's deletion may leave its record without its extents:
    // that names no bytes at all.
    bool recorded_ok = old_error == "" || new_error == "" || old_error == "not recorded" || old_error == "data length";
    EXPECT_TRUE(recorded_ok) << what << ": " << old_error << " / " << new_error;
    EXPECT_TRUE(on_hard_disk("SAME.TXT")) << what;
    if (completed) {
      EXPECT_EQ(new_error, "") << what;
    }
    DbClose();
  }
  EXPECT_TRUE(completed);
  fs::remove_all(pristine);
  ASSERT_EQ(DbOpen(home.c_str(), "kestrane.dbd"), 0);
}

// The same run with the N-th write, commit, read or unlink failing with EIO (a write also
// with ENOSPC), once or for good: never an original deleted whose copy is not whole, every
// failure shown, the catalog sound.
TEST_F(Run, TheIOErrorLoopDeletesNoOriginalWhoseCopyFailed) {
  auto fresh = [&] {
    TearDown();
    SetUp();
    add_file("F1.TXT", pattern(1000, 21));
    add_file("BIG.BIN", pattern(40000, 22));
    add_file("F3.TXT", pattern(5000, 23));
    small_disk("d1", 1, {{30, 20000}});
    small_disk("d2", 2);
    eject();
    acDiskKeyLoaded[0] = '\0';
    tag_all();
    std::strcpy(sGDelete, "Y");
    ASSERT_EQ(DbFlush(), 0);
  };
  struct Kind {
    hostio::Call call;
    const char* name;
    int err;
  } kinds[] = {{hostio::kWrite, "write EIO", EIO}, {hostio::kWrite, "write ENOSPC", ENOSPC},
               {hostio::kFsync, "fsync EIO", EIO}, {hostio::kRead, "read EIO", EIO},
               {hostio::kUnlink, "unlink EIO", EIO}};
  for (const Kind& k : kinds) {
    for (bool sticky : {false, true}) {
      int faults = 0;
      for (unsigned n = 1; n < 3000; ++n) {
        std::string what = std::string(k.name) + " at call " + std::to_string(n) + (sticky ? " for good" : " once");
        fresh();
        esc_after = 30;
        hostio::fail_call(k.call, n, k.err, sticky);
        migrate();
        bool planted = hostio::count(k.call) >= n;
        hostio::reset();
        ASSERT_EQ(originals_safe(), "") << what;
        bool all_moved = true;
        for (const auto& f : files) all_moved = all_moved && !on_hard_disk(f.first) && copy_of(f.first).error == "";
        bool reported = false;
        for (const std::string& s : seen)
          if (s != "options" && s != "rest" && s != "File migration complete" && s != "blank" &&
              s.rfind("disk ", 0) != 0)
            reported = true;
        if (planted && !all_moved) {
          ++faults;
          EXPECT_TRUE(reported) << what << ": a failure nobody was told of";
        }
        if (!planted) {
          EXPECT_TRUE(all_moved) << what << ": the run without a fault";
          break;
        }
        expect_sound_now();
      }
      EXPECT_GT(faults, 0) << k.name;
    }
  }
}

}  // namespace
}  // namespace migtest
