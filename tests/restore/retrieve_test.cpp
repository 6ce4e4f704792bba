// Reading files back: byte-for-byte round trips over chunk and diskette boundaries, the CRC
// check with and without a backup, headers that do not match the catalog, the backup's
// place and name, missing directories, failures that must put the old file back, the host
// I/O fault seam failing every call in turn and a power cut at every write.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

#include "catalog/ledger.h"
#include "migration/restorelog.h"
#include "restore/restore_fixture.h"
#include "commit_points.h"
#include "platform/dos/dos.h"
#include "shell/scope.h"

namespace restoretest {
namespace {

constexpr uint16_t kY = 0x1559, kN = 0x314E;

struct Retrieve : RestoreTest {
  // Disks 1 and 2 with 3000 free bytes each, disk 3 empty: a 7000-byte file spans all three.
  void three_disks() {
    prepare_disk("d1", 1, {{30, 3000}});
    prepare_disk("d2", 2, {{30, 3000}});
    prepare_disk("d3", 3);
  }
  // NOTE.TXT of n bytes migrated from C:\DATA\ (over disks 1 and 2 when n > 3000), and an
  // older NOTE.TXT in its place on the hard disk.
  std::string note(size_t n, const std::string& old) {
    prepare_disk("d1", 1, {{30, 3000}});
    prepare_disk("d2", 2);
    std::string data = pattern(n, 7);
    write_host("C/DATA/NOTE.TXT", data);
    EXPECT_EQ(migrate("C:\\DATA\\NOTE.TXT"), 1);
    write_host("C/DATA/NOTE.TXT", old);
    return data;
  }
  static ino_t inode(const std::string& host) {
    struct stat st{};
    return ::stat(host.c_str(), &st) == 0 ? st.st_ino : 0;
  }
};

TEST_F(Retrieve, EveryFileComesBackByteForByte) {
  three_disks();
  struct Case {
    const char* name;
    size_t size;
  } cases[] = {{"SPAN.BIN", 7000},  {"EMPTY.TXT", 0},   {"ONE.TXT", 1},      {"M1.BIN", 32767},
               {"M2.BIN", 32766},   {"M3.BIN", 32765},  {"M4.BIN", 32764},   {"M5.BIN", 32763},
               {"EXACT.BIN", 32768}, {"SEVERAL.BIN", 100000}};
  std::map<std::string, std::string> data;
  unsigned seed = 1;
  for (const auto& c : cases) {
    data[c.name] = pattern(c.size, seed++);
    write_host(std::string("C/DATA/") + c.name, data[c.name]);
    ASSERT_EQ(migrate((std::string("C:\\DATA\\") + c.name).c_str()), 1) << c.name;
  }
  for (const auto& f : recorded())
    if (std::strcmp(f.file.acFileName, "SPAN.BIN") == 0) {
      ASSERT_EQ(f.extents.size(), 3u);
    }
  fs::remove_all(home + "C/DATA");
  bool first = true;
  for (const auto& c : cases) {
    ASSERT_EQ(restore(c.name, "C:\\DATA\\", first), 1) << c.name << " " << testing::PrintToString(seen);
    // The first file asks for its three diskettes in order (and for its folder); the
    // others lie on the diskette left in the drive, or nowhere.
    using Seen = std::vector<std::string>;
    EXPECT_EQ(seen, (first ? Seen{"disk 1", "mkdir", "disk 2", "disk 3"} : Seen{})) << c.name;
    first = false;
    EXPECT_TRUE(read_dos(std::string("C:\\DATA\\") + c.name) == (data[c.name])) << c.name;
    EXPECT_EQ(retrieved(c.name), 1) << c.name;
  }
  EXPECT_TRUE(tmp_files().empty());
}

TEST_F(Retrieve, ACorruptDataByteFailsTheCrcAndTheBackupComesBackAsChosen) {
  const std::string old = "the older note";
  struct Case {
    const char* what;
    bool prompt, had_old;
    uint16_t backup_reply;
    bool old_back;
    std::vector<std::string> seen;
  } cases[] = {
      {"asked, Y restores the backup", true, true, kY, true, {"overwrite", "crc", "backup"}},
      {"asked, N stays with the corrupt copy", true, true, kN, false, {"overwrite", "crc", "backup"}},
      {"not asked: the backup comes back unasked", false, true, 0, true, {"crc"}},
      {"no old file: the corrupt copy stays", true, false, 0, false, {"crc"}},
  };
  for (const auto& c : cases) {
    TearDown();
    SetUp();
    std::string data = note(2000, old);
    if (!c.had_old) fs::remove(home + "C/DATA/NOTE.TXT");
    auto [host, start] = first_extent("NOTE.TXT");
    pick("NOTE.TXT");
    long at = start + migdisk::TrackingHeaderSize(rCatFile, true) + migdisk::kEndPosSize + 10;
    flip(host, at);
    std::string corrupt = data;
    corrupt[10] = static_cast<char>(corrupt[10] ^ 0x20);
    fPromptB4OverWrite = c.prompt;
    if (c.backup_reply) replies["backup"] = c.backup_reply;
    EXPECT_EQ(restore("NOTE.TXT", "C:\\DATA\\"), 0) << c.what;
    EXPECT_EQ(seen, c.seen) << c.what;
    EXPECT_TRUE(read_dos("C:\\DATA\\NOTE.TXT") == (c.old_back ? old : corrupt)) << c.what;
    EXPECT_TRUE(tmp_files().empty()) << c.what;
    EXPECT_EQ(retrieved("NOTE.TXT"), 0) << c.what;
    // The diskette's ledger line says what the restore met.
    Ledger ledger;
    std::string problem;
    EXPECT_EQ(ReadLedger("001", &ledger, &problem), 1) << problem;
    ASSERT_NE(LedgerFind(ledger, 1), nullptr) << c.what;
    EXPECT_EQ(LedgerFind(ledger, 1)->verdict, "damaged") << c.what;
    EXPECT_NE(LedgerFind(ledger, 1)->crc_date, 0u) << c.what;
  }
}

// Whatever the restore leaves under the target's name, restored, corrupt or the old file
// kept, has exactly the host name the file had, letter case included.
TEST_F(Retrieve, TheTargetKeepsItsHostNameLetterCaseIncluded) {
  const std::string old = "the older note";
  struct Case {
    const char* host;
    bool corrupt;
    uint16_t backup_reply;
    bool old_stays;
  } cases[] = {{"Note.txt", false, 0, false}, {"NOTE.TXT", false, 0, false}, {"note.TXT", true, kY, true},
               {"NoTe.TxT", true, kN, false}};
  for (const auto& c : cases) {
    TearDown();
    SetUp();
    std::string data = note(2000, old);
    fs::rename(host_of("C:\\DATA\\NOTE.TXT"), home + "C/DATA/" + c.host);
    if (c.corrupt) {
      auto [host, start] = first_extent("NOTE.TXT");
      pick("NOTE.TXT");
      flip(host, start + migdisk::TrackingHeaderSize(rCatFile, true) + migdisk::kEndPosSize + 10);
    }
    if (c.backup_reply) replies["backup"] = c.backup_reply;
    EXPECT_EQ(restore("NOTE.TXT", "C:\\DATA\\"), c.corrupt ? 0 : 1) << c.host;
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(home + "C/DATA")) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{c.host}) << c.host;
    std::string now = read_host(std::string("C/DATA/") + c.host);
    if (c.old_stays) {
      EXPECT_TRUE(now == old) << c.host;
    } else {
      EXPECT_EQ(now.size(), data.size()) << c.host;
      EXPECT_EQ(now == data, !c.corrupt) << c.host;
    }
    EXPECT_TRUE(tmp_files().empty()) << c.host;
  }
}

TEST_F(Retrieve, AHeaderThatDisagreesWithTheCatalogIsAWrongOrDamagedDiskette) {
  const std::string old = "the older note";
  struct Case {
    const char* what;
    int extent;      // which extent's header is changed
    bool end_field;  // its end position, else its name
    std::vector<std::string> seen;
  } cases[] = {
      {"first extent's name", 0, false, {"overwrite", "disk 1", "damaged"}},
      {"first extent's end position", 0, true, {"overwrite", "disk 1", "damaged"}},
      {"second extent's name", 1, false, {"overwrite", "disk 1", "disk 2", "damaged"}},
      {"second extent's end position", 1, true, {"overwrite", "disk 1", "disk 2", "damaged"}},
  };
  for (const auto& c : cases) {
    TearDown();
    SetUp();
    note(5000, old);
    auto files = recorded();
    ASSERT_EQ(files.size(), 1u);
    ASSERT_EQ(files[0].extents.size(), 2u);
    const rDiskMapType& e = files[0].extents[static_cast<size_t>(c.extent)];
    long at = e.lStartPos + (c.end_field ? migdisk::TrackingHeaderSize(files[0].file, c.extent == 0) : 1);
    flip(mig_file(c.extent + 1), at);
    std::string host = host_of("C:\\DATA\\NOTE.TXT");
    ino_t before = inode(host);
    EXPECT_EQ(restore("NOTE.TXT", "C:\\DATA\\"), 0) << c.what;
    EXPECT_EQ(seen, c.seen) << c.what;
    EXPECT_TRUE(read_dos("C:\\DATA\\NOTE.TXT") == (old)) << c.what;
    // A first header that disagrees stops the restore before the old file is even renamed.
    if (c.extent == 0) {
      EXPECT_EQ(inode(host_of("C:\\DATA\\NOTE.TXT")), before) << c.what;
    }
    EXPECT_TRUE(tmp_files().empty()) << c.what;
  }
}

// A name in the catalog (and on the diskette, made to agree) that holds a path must not
// lead the restore out of the folder it was given, nor onto another drive.
TEST_F(Retrieve, ACatalogNameThatIsAPathRestoresNothing) {
  for (const char* bad : {"..\\W.TXT", "../W.TXT"}) {
    TearDown();
    SetUp();
    note(100, "old");
    auto files = recorded();
    ASSERT_EQ(files.size(), 1u);
    ASSERT_EQ(files[0].extents.size(), 1u);
    {
      std::fstream f(mig_file(1), std::ios::in | std::ios::out | std::ios::binary);
      f.seekp(files[0].extents[0].lStartPos);
      f.write(bad, 8);  // as long as NOTE.TXT: nothing after the name moves
    }
    new_run();
    current_catalog();
    ASSERT_TRUE(pick("NOTE.TXT"));
    std::memcpy(rCatFile.acFileName, bad, 8);
    lTaggedBytes = static_cast<unsigned long>(rCatFile.lFileSize);
    acDiskKeyLoaded[0] = '\0';
    char buf[kTargetPathSize] = "C:\\DATA\\";
    EXPECT_EQ(RetrieveFileFromMIGDisk(buf, 0), 0) << bad;
    EXPECT_FALSE(exists_dos("C:\\W.TXT")) << bad;
    EXPECT_FALSE(exists_dos("C:\\DATA\\W.TXT")) << bad;
    EXPECT_TRUE(read_dos("C:\\DATA\\NOTE.TXT") == "old") << bad;
    EXPECT_TRUE(tmp_files().empty()) << bad;
  }
}

// A file spanning two diskettes: while the second is asked for, the old file is still
// whole under its name, its host name's letter case included. The backup made when the copy
// takes its place lies in the drive's root, never over an older backup (its removal is
// made to fail here so that it can be seen).
TEST_F(Retrieve, TheOldFileStaysUntilTheCopyVerifiesAndItsBackupLiesInTheRoot) {
  std::string data = note(5000, "old");
  fs::rename(home + "C/DATA/" + fs::path(host_of("C:\\DATA\\NOTE.TXT")).filename().string(),
             home + "C/DATA/Note.txt");
  // The next backup number, found by taking one backup and giving it back.
  write_host("C/SCRATCH.TXT", "x");
  ASSERT_EQ(RenameToBkup("C:\\SCRATCH.TXT"), 1);
  unsigned k = 0;
  ASSERT_EQ(std::sscanf(acTmpBkupName, "C:\\TMP%u.$$$", &k), 1) << acTmpBkupName;
  ASSERT_EQ(RestoreFromBkup("C:\\SCRATCH.TXT"), 1);
  std::vector<std::string> older;
  for (unsigned i = k + 1; i <= k + 3; ++i) {
    older.push_back("TMP" + std::to_string(i) + ".$$$");
    write_host("C/" + older.back(), "older " + std::to_string(i));
  }
  // Into the current directory, which is not the root: the backup still goes to the root.
  ASSERT_EQ(dos::chdir("C:\\DATA"), 0);
  std::string at_disk2;
  answer = [&] {
    if (on_screen("archive disk #2")) at_disk2 = read_host("C/DATA/Note.txt");
    return restore_answer();
  };
  hostio::fail_call(hostio::kUnlink, 1, EIO);  // the backup's removal
  EXPECT_EQ(restore("NOTE.TXT", ""), 1) << testing::PrintToString(seen);
  hostio::reset();
  EXPECT_EQ(at_disk2, "old");
  EXPECT_TRUE(saw("not removed"));
  EXPECT_TRUE(read_host("C/DATA/Note.txt") == data);
  std::vector<std::string> left = tmp_files();
  for (auto& n : left) std::transform(n.begin(), n.end(), n.begin(), ::toupper);
  std::sort(left.begin(), left.end());
  older.push_back("TMP" + std::to_string(k + 4) + ".$$$");
  EXPECT_EQ(left, older);
  EXPECT_EQ(read_dos("C:\\" + older.back()), "old");
  for (unsigned i = k + 1; i <= k + 3; ++i)
    EXPECT_EQ(read_host("C/TMP" + std::to_string(i) + ".$$$"), "older " + std::to_string(i));
}

TEST_F(Retrieve, AMissingFolderIsMadeOneLevelDeepWhenTheUserSaysSo) {
  prepare_disk("d1", 1);
  write_host("C/A.TXT", "alpha");
  ASSERT_EQ(migrate("C:\\A.TXT"), 1);
  struct Case {
    const char* dir;
    uint16_t reply;
    char result;
    const char* host_dir;
    std::vector<std::string> seen;
  } cases[] = {
      {"C:\\NEW\\", key::Enter, 1, "C:\\NEW", {"mkdir"}},
      {"C:\\NONE\\NEW\\", key::Enter, 0, "C:\\NONE", {"mkdir", "dos"}},
      {"C:\\NO\\", kN, 0, "C:\\NO", {"mkdir", "dos"}},
  };
  for (const auto& c : cases) {
    replies["mkdir"] = c.reply;
    EXPECT_EQ(restore("A.TXT", c.dir), c.result) << c.dir;
    EXPECT_EQ(seen, c.seen) << c.dir;
    EXPECT_EQ(exists_dos(c.host_dir), c.result == 1) << c.dir;
    if (c.result == 1) {
      EXPECT_TRUE(read_dos(std::string(c.dir) + "A.TXT") == ("alpha"));
    }
  }
}

TEST_F(Retrieve, GivingUpAfterTheBackupPutsTheOldFileBack) {
  const std::string old = "the older note";
  struct Case {
    const char* what;
    bool esc_at_disk2;
  } cases[] = {{"Esc at the prompt for disk 2", true}, {"Esc during the copy, answered Yes", false}};
  for (const auto& c : cases) {
    TearDown();
    SetUp();
    note(5000, old);
    fPromptB4OverWrite = 0;
    replies["abort"] = kY;
    answer = [&] {
      if (c.esc_at_disk2 && on_screen("archive disk #2")) {
        seen.push_back("esc");
        headless::key(key::Esc);
        return true;
      }
      return restore_answer();
    };
    insert("d1");
    std::strcpy(acDiskKeyLoaded, "001-001");
    if (!c.esc_at_disk2) headless::key(key::Esc);  // waiting when the first chunk is copied
    EXPECT_EQ(restore("NOTE.TXT", "C:\\DATA\\", c.esc_at_disk2), 0) << c.what;
    using Seen = std::vector<std::string>;
    EXPECT_EQ(seen, (c.esc_at_disk2 ? Seen{"esc"} : Seen{"abort"})) << c.what;
    EXPECT_TRUE(read_dos("C:\\DATA\\NOTE.TXT") == (old)) << c.what;
    EXPECT_TRUE(tmp_files().empty()) << c.what;
    EXPECT_EQ(retrieved("NOTE.TXT"), 0) << c.what;
  }
}

TEST_F(Retrieve, TheDisketteCountsAsLoadedOnlyOnceItsFileWasOpened) {
  prepare_disk("d1", 1);
  write_host("C/A.TXT", "alpha");
  ASSERT_EQ(migrate("C:\\A.TXT"), 1);
  fs::remove(home + "C/A.TXT");
  // A folder where the migration disk file should be: the prompt is satisfied, the open fails.
  std::string file = mig_file(1);
  fs::rename(file, file + ".away");
  fs::create_directory(file);
  EXPECT_EQ(restore("A.TXT", "C:\\"), 0);
  EXPECT_EQ(seen, (std::vector<std::string>{"dos"}));
  EXPECT_STREQ(acDiskKeyLoaded, "");
  EXPECT_FALSE(exists_dos("C:\\A.TXT"));
  fs::remove(file);
  fs::rename(file + ".away", file);
  EXPECT_EQ(restore("A.TXT", "C:\\", false), 1);
  EXPECT_TRUE(seen.empty()) << testing::PrintToString(seen);
  EXPECT_STREQ(acDiskKeyLoaded, "001-001");
  EXPECT_TRUE(read_dos("C:\\A.TXT") == ("alpha"));
}

// Every read, write, fsync, rename and close fails in turn, once or for good, from the first
// call of its kind to past the last: never a crash, and afterwards the target holds the old
// file or the restored one, whole, with no scratch copy left behind. A backup left is the
// old file, and the user was told its name (a file whose counter alone could not be stored
// is restored).
TEST_F(Retrieve, TheIOErrorLoop) {
  const std::string old = "the older note, which must survive";
  std::string data = note(9000, old);
  fPromptB4OverWrite = 0;
  struct Kind {
    hostio::Call call;
    const char* name;
  } kinds[] = {{hostio::kRead, "read"},     {hostio::kWrite, "write"}, {hostio::kFsync, "fsync"},
               {hostio::kRename, "rename"}, {hostio::kClose, "close"}, {hostio::kOpen, "open"},
               {hostio::kLink, "link"},     {hostio::kUnlink, "unlink"}};
  for (bool grouped : {false, true})
  for (const Kind& k : kinds) {
    for (int err : {EIO, ENOSPC}) {
      for (bool sticky : {false, true}) {
        int failures = 0;
        bool last_ok = false;
        for (unsigned n = 1; n < 2000; ++n) {
          std::string what = std::string(k.name) + " " + std::to_string(n) + (err == EIO ? " EIO" : " ENOSPC") +
                             (sticky ? " for good" : " once") + (grouped ? ", grouped" : "");
          new_run();
          current_catalog();
          ASSERT_TRUE(pick("NOTE.TXT")) << what;
          int16_t count = rCatFile.iNumTimesRetrieved;
          lTaggedBytes = static_cast<unsigned long>(rCatFile.lFileSize);
          acDiskKeyLoaded[0] = '\0';
          char buf[kTargetPathSize] = "C:\\DATA\\";
          hostio::reset();
          hostio::fail_call(k.call, n, err, sticky);
          fGroupedRestore = grouped;
          if (grouped) dos::defer_commits(true);
          last_ok = RetrieveFileFromMIGDisk(buf, 0) == 1;
          if (grouped) {
            last_ok = RestorePoint() == 1 && last_ok;
            dos::defer_commits(false);
            fGroupedRestore = 0;
            RestoreLogDone();
          }
          bool planted = hostio::count(k.call) >= n;
          hostio::reset();
          std::string now = read_dos("C:\\DATA\\NOTE.TXT");
          ASSERT_TRUE(now == old || now == data) << what << testing::PrintToString(seen);
          bool restored = now == data;
          if (last_ok) {
            ASSERT_TRUE(restored) << what;
            EXPECT_EQ(+retrieved("NOTE.TXT"), count + 1) << what;
          }
          std::vector<std::string> tmp = tmp_files();
          if (!tmp.empty()) {
            ASSERT_EQ(tmp.size(), 1u) << what;
            ASSERT_TRUE(read_host("C/" + tmp[0]) == old) << what;
            ASSERT_TRUE(saw("kept") || saw("not removed")) << what << testing::PrintToString(seen);
            fs::remove(home + "C/" + tmp[0]);
          }
          std::vector<std::string> scratch = scratch_files("C/DATA");
          ASSERT_TRUE(scratch.empty() || saw("scratch kept")) << what << testing::PrintToString(seen);
          for (const auto& f : scratch) fs::remove(home + "C/DATA/" + f);
          if (!last_ok) ++failures;
          if (restored) {
            fs::remove(host_of("C:\\DATA\\NOTE.TXT"));
            write_host("C/DATA/NOTE.TXT", old);
          }
          if (!planted) break;
        }
        EXPECT_TRUE(last_ok) << k.name << ": the run without a fault failed";
        // A deferred commit closes what it synced, and a failed close loses nothing then.
        if (k.call != hostio::kLink && k.call != hostio::kUnlink && !(grouped && k.call == hostio::kClose)) {
          EXPECT_GT(failures, 0) << k.name << ": no fault made the restore fail";
        }
      }
    }
  }
}

// A power cut at every write of a restore of four files in turn, each file a restore of
// its own or the four in groups of two: afterwards every target holds its old file or its
// restored one, whole (or nothing, for a file that was not there), and every scratch copy
// and backup left is named by the record of restores in progress, each backup holding the
// old file it names.
TEST_F(Retrieve, APowerCutAtAnyWriteLeavesEachFileOldOrNewAndNamesEveryLeftover) {
  std::map<std::string, std::string> old = {{"NOTE.TXT", "the older note, which must survive"},
                                            {"A.TXT", "old A"}, {"C.TXT", "old C"}, {"B.TXT", ""}};
  std::map<std::string, std::string> data;
  data["NOTE.TXT"] = note(9000, old["NOTE.TXT"]);  // over disks 1 and 2
  for (const char* n : {"A.TXT", "B.TXT", "C.TXT"}) {
    data[n] = pattern(3000, static_cast<unsigned>(n[0]));
    write_host(std::string("C/DATA/") + n, data[n]);
    ASSERT_EQ(migrate((std::string("C:\\DATA\\") + n).c_str()), 1) << n;
  }
  auto put_old = [&] {
    for (const auto& [n, text] : old) {
      fs::remove(host_of("C:\\DATA\\" + n));
      if (!text.empty()) write_host("C/DATA/" + n, text);
    }
  };
  put_old();
  fPromptB4OverWrite = 0;
  gRestoreGrouping.files = 2;
  gRestoreGrouping.min_seconds = 0;
  ScopeExit regroup([] { gRestoreGrouping = RestoreGrouping{}; });
  for (bool grouped : {false, true}) {
    bool finished = false;
    unsigned crashes = 0;
    for (unsigned n = 1; n < 400 && !finished; ++n) {
      std::string what = std::string(grouped ? "grouped" : "one by one") + ", write " + std::to_string(n);
      new_run();
      pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        hostio::reset();
        hostio::crash_at_write(n, 86);
        current_catalog();
        acDiskKeyLoaded[0] = '\0';
        lTaggedBytes = 18000;
        fGroupedRestore = grouped;
        if (grouped) dos::defer_commits(true);
        bool ok = true;
        for (const char* f : {"NOTE.TXT", "A.TXT", "B.TXT", "C.TXT"}) {
          char buf[kTargetPathSize] = "C:\\DATA\\";
          ok = pick(f) && RetrieveFileFromMIGDisk(buf, 0) == 1 && ok;
          if (grouped && RestoreGroupIsFull()) ok = RestorePoint() == 1 && ok;
        }
        if (grouped) {
          ok = RestorePoint() == 1 && ok;
          dos::defer_commits(false);
          RestoreLogDone();
        }
        _exit(ok ? 0 : 1);
      }
      int status = 0;
      waitpid(pid, &status, 0);
      ASSERT_TRUE(WIFEXITED(status)) << what;
      int code = WEXITSTATUS(status);
      ASSERT_TRUE(code == 0 || code == 86) << what << ": the restore failed without a crash";
      finished = code == 0;
      crashes += code == 86 ? 1 : 0;
      for (const auto& [f, text] : old) {
        std::string dos_path = "C:\\DATA\\" + f;
        std::string now = exists_dos(dos_path) ? read_dos(dos_path) : "(none)";
        if (finished) {
          EXPECT_TRUE(now == data[f]) << what << " " << f;
        } else {
          EXPECT_TRUE(now == data[f] || now == (text.empty() ? "(none)" : text)) << what << " " << f;
        }
      }
      bool damaged = false;
      std::vector<RestoreLeftover> named = FindRestoreLeftovers(&damaged);
      EXPECT_FALSE(damaged) << what;
      auto is_named = [&](const std::string& dos_path) {
        for (const auto& l : named)
          if (strcasecmp(l.path.c_str(), dos_path.c_str()) == 0) return &l;
        return static_cast<const RestoreLeftover*>(nullptr);
      };
      for (const std::string& t : tmp_files()) {
        const RestoreLeftover* l = is_named("C:\\" + t);
        ASSERT_NE(l, nullptr) << what << ": " << t << " is not named";
        std::string target = l->what.substr(l->what.rfind('\\') + 1);
        target = target.substr(0, target.find(':'));
        EXPECT_TRUE(read_host("C/" + t) == old[target]) << what << " " << t << " " << l->what;
        fs::remove(home + "C/" + t);
      }
      for (const std::string& k : scratch_files("C/DATA")) {
        EXPECT_NE(is_named("C:\\DATA\\" + k), nullptr) << what << ": " << k << " is not named";
        fs::remove(home + "C/DATA/" + k);
      }
      if (finished) {
        EXPECT_FALSE(fs::exists(home + "kestrane.rst")) << what;
      }
      fs::remove(home + "kestrane.rst");
      put_old();
    }
    EXPECT_TRUE(finished) << grouped;
    EXPECT_GT(crashes, 8u) << grouped;
  }
}

// The crash sweep of a restore that overwrites, with its commit (commit_points.h says what
// is checked after each crash): besides, the older file is whole under its name or as
// the backup, and the completed run leaves the restored file and its count.
TEST_F(Retrieve, ACrashAtAnyInstantOfARestoreLeavesACommitPoint) {
  const std::string old = "the older note, which must survive";
  const std::string data = note(9000, old);
  fPromptB4OverWrite = 0;
  ASSERT_EQ(DbFlush(), 0);
  DbClose();
  const std::string pristine = home.substr(0, home.size() - 1) + ".pristine/";
  commitpoints::copy_home(home, pristine);
  check_on_teardown = false;
  commitpoints::sweep(pristine, home, [this] {
    if (dos::init(home) != 1) return false;  // the drives of the fresh copy
    return restore("NOTE.TXT", "C:\\DATA\\") == 1 && DbFlush() == 0;
  }, [&](unsigned, bool completed) {
    const std::vector<std::string> tmp = tmp_files();
    if (!tmp.empty()) {
      ASSERT_EQ(tmp.size(), 1u);
      EXPECT_EQ(read_host("C/" + tmp[0]), old);
    } else {
      const std::string now = read_dos("C:\\DATA\\NOTE.TXT");
      EXPECT_TRUE(now == old || now == data);
      if (completed) {
        EXPECT_EQ(now, data);
      }
    }
  });
  fs::remove_all(pristine);
  ASSERT_EQ(DbOpen(home.c_str(), "kestrane.dbd"), 0);
}

// Grouped as the restore run groups them, the files of a group share their folder syncs
// and the record of the restore: about one sync a file (its own), where a file restored on
// its own costs six (its copy and folder, its place, the record written and removed).
TEST_F(Retrieve, AGroupedRestoreSyncsAboutOnceAFile) {
  prepare_disk("d1", 1);
  std::vector<std::string> names;
  for (int i = 0; i < 24; ++i) {
    names.push_back("F" + std::to_string(i) + ".TXT");
    write_host("C/DATA/" + names.back(), pattern(500, static_cast<unsigned>(i)));
    ASSERT_EQ(migrate(("C:\\DATA\\" + names.back()).c_str()), 1);
  }
  fPromptB4OverWrite = 0;
  auto syncs = [&](size_t files, bool grouped) {
    fs::remove_all(home + "C/OUT");
    fs::create_directories(home + "C/OUT");
    new_run();
    current_catalog();
    hostio::reset();
    fGroupedRestore = grouped;
    if (grouped) dos::defer_commits(true);
    for (size_t i = 0; i < files; ++i) {
      char buf[kTargetPathSize] = "C:\\OUT\\";
      EXPECT_TRUE(pick(names[i].c_str()) && RetrieveFileFromMIGDisk(buf, 0) == 1) << names[i];
      if (grouped && RestoreGroupIsFull()) {
        EXPECT_EQ(RestorePoint(), 1);
      }
    }
    if (grouped) {
      EXPECT_EQ(RestorePoint(), 1);
      dos::defer_commits(false);
      fGroupedRestore = 0;
      RestoreLogDone();
    }
    unsigned n = hostio::count(hostio::kFsync);
    hostio::reset();
    return static_cast<double>(n);
  };
  double one_by_one = -syncs(4, false);
  one_by_one = (one_by_one + syncs(20, false)) / 16;
  double grouped = -syncs(4, true);
  grouped = (grouped + syncs(20, true)) / 16;
  EXPECT_GE(one_by_one, 2.5);
  EXPECT_LE(grouped, 1.3);
  for (size_t i = 0; i < 20; ++i) EXPECT_TRUE(read_dos("C:\\OUT\\" + names[i]) == read_dos("C:\\DATA\\" + names[i]));
}

// The files of one diskette restored in a grouped run, as the restore run groups them,
// into C:\OUT; between gives the test the drive after each file. Whether each came back.
std::vector<bool> restore_grouped(Retrieve& t, const std::vector<std::string>& names,
                                  const std::function<void(size_t)>& between = {}) {
  t.new_run();
  t.current_catalog();
  acDiskKeyLoaded[0] = '\0';
  lTaggedBytes = 0;
  fGroupedRestore = 1;
  dos::defer_commits(true);
  std::vector<bool> ok;
  for (size_t i = 0; i < names.size(); ++i) {
    char buf[kTargetPathSize] = "C:\\OUT\\";
    ok.push_back(Retrieve::pick(names[i].c_str()) && RetrieveFileFromMIGDisk(buf, 0) == 1);
    if (RestoreGroupIsFull()) RestorePoint();
    if (between) between(i);
  }
  RestorePoint();
  ReleaseRestoreDisk();
  dos::defer_commits(false);
  fGroupedRestore = 0;
  RestoreLogDone();
  return ok;
}

// The descriptors of this process open on the host file.
std::vector<int> fds_on(const std::string& host) {
  std::vector<int> out;
  const fs::path file = fs::canonical(host);
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc/self/fd", ec)) {
    fs::path to = fs::read_symlink(e.path(), ec);
    if (!ec && to == file) out.push_back(std::stoi(e.path().filename().string()));
  }
  return out;
}

// The diskette's file is opened once for all the files a run reads from it, held by one
// descriptor from the first file to the end of the run, then let go. Each further file
// costs three opens, all on the hard disk (its scratch copy, and the handles on its folder
// the copy and its placing keep), where reopening the diskette's file would cost five.
TEST_F(Retrieve, AGroupedRestoreOpensTheDisketteFileOnceForAllItsFiles) {
  prepare_disk("d1", 1);
  std::vector<std::string> names;
  for (int i = 0; i < 8; ++i) {
    names.push_back("F" + std::to_string(i) + ".TXT");
    write_host("C/DATA/" + names.back(), pattern(700 + 300 * static_cast<size_t>(i), static_cast<unsigned>(i)));
    ASSERT_EQ(migrate(("C:\\DATA\\" + names.back()).c_str()), 1);
  }
  fPromptB4OverWrite = 0;
  const std::string image = mig_file(1);
  std::vector<std::vector<int>> held;  // after each file
  auto opens = [&](size_t files) {
    fs::remove_all(home + "C/OUT");
    fs::create_directories(home + "C/OUT");
    held.clear();
    hostio::reset();
    std::vector<bool> ok = restore_grouped(*this, {names.begin(), names.begin() + static_cast<long>(files)},
                                           [&](size_t) { held.push_back(fds_on(image)); });
    unsigned n = hostio::count(hostio::kOpen);
    hostio::reset();
    EXPECT_EQ(ok, std::vector<bool>(files, true));
    return n;
  };
  unsigned two = opens(2);
  unsigned eight = opens(8);
  EXPECT_LE(eight - two, 6u * 3) << "two files: " << two << " opens, eight: " << eight;
  ASSERT_EQ(held.size(), 8u);
  ASSERT_EQ(held[0].size(), 1u);
  for (const auto& h : held) EXPECT_EQ(h, held[0]);
  EXPECT_TRUE(fds_on(image).empty());
  for (const auto& n : names) EXPECT_TRUE(read_dos("C:\\OUT\\" + n) == read_dos("C:\\DATA\\" + n)) << n;
  EXPECT_TRUE(seen.empty()) << testing::PrintToString(seen);
}

// Another diskette put in the drive between two files of a run is found: the file kept
// open is never read past it. Disk 2 in its place is not disk 1, which is asked for and
// read; a copy of disk 1 whose data differ is the diskette now in the drive, so that is
// what is read, and its CRC fails. Neither is put to the user as a hardware error.
TEST_F(Retrieve, ADisketteSwappedBetweenTwoFilesOfARunIsNeverReadAsTheOneBefore) {
  struct Case {
    const char* what;
    const char* swap_in;
    bool b_restored;
    std::vector<std::string> seen;
  } cases[] = {
      {"disk 2 put in", "d2", true, {"disk 1"}},
      {"a copy of disk 1 with other data put in", "d1x", false, {"crc"}},
  };
  for (const auto& c : cases) {
    TearDown();
    SetUp();
    prepare_disk("d1", 1);
    std::string a = pattern(2000, 1), b = pattern(3000, 2);
    write_host("C/DATA/A.TXT", a);
    write_host("C/DATA/B.TXT", b);
    ASSERT_EQ(migrate("C:\\DATA\\A.TXT"), 1);
    ASSERT_EQ(migrate("C:\\DATA\\B.TXT"), 1);
    prepare_disk("d2", 2);
    auto [host, start] = first_extent("B.TXT");
    ASSERT_EQ(host, mig_file(1));
    if (std::string(c.swap_in) == "d1x") {
      fs::copy(home + "shelf/d1", home + "shelf/d1x", fs::copy_options::recursive);
      pick("B.TXT");
      flip(home + "shelf/d1x/001.001", start + migdisk::TrackingHeaderSize(rCatFile, true) + migdisk::kEndPosSize + 5);
    }
    insert("d1");
    fs::create_directories(home + "C/OUT");
    fPromptB4OverWrite = 0;
    // The swap is no hardware error put to the user: the diskette is asked for.
    static std::vector<int> critical;
    critical.clear();
    dos::set_critical_handler([](int, int code) {
      critical.push_back(code);
      return dos::kIgnore;
    });
    std::vector<bool> ok = restore_grouped(*this, {"A.TXT", "B.TXT"}, [&](size_t i) {
      if (i == 0) insert(c.swap_in);
    });
    dos::set_critical_handler(nullptr);
    EXPECT_TRUE(critical.empty()) << c.what << testing::PrintToString(critical);
    EXPECT_EQ(ok, (std::vector<bool>{true, c.b_restored})) << c.what;
    EXPECT_EQ(seen, c.seen) << c.what;
    EXPECT_TRUE(read_dos("C:\\OUT\\A.TXT") == a) << c.what;
    EXPECT_EQ(read_dos("C:\\OUT\\B.TXT") == b, c.b_restored) << c.what;
    EXPECT_EQ(retrieved("B.TXT"), c.b_restored ? 1 : 0) << c.what;
    for (const char* d : {"d1", "d2"}) EXPECT_TRUE(fds_on(home + "shelf/" + d + "/001.00" + d[1]).empty()) << c.what;
  }
}

// A target that was there when its copy was begun and is gone by its group's point: the
// copy goes in its place all the same, and no backup is left behind.
TEST_F(Retrieve, ATargetGoneBeforeItsPointIsRestoredWithNoBackupLeft) {
  prepare_disk("d1", 1);
  std::string a = pattern(2000, 1), b = pattern(1500, 2);
  write_host("C/DATA/A.TXT", a);
  write_host("C/DATA/B.TXT", b);
  ASSERT_EQ(migrate("C:\\DATA\\A.TXT"), 1);
  ASSERT_EQ(migrate("C:\\DATA\\B.TXT"), 1);
  write_host("C/OUT/A.TXT", "old A");
  write_host("C/OUT/B.TXT", "old B");
  fPromptB4OverWrite = 0;
  std::vector<bool> ok = restore_grouped(*this, {"A.TXT", "B.TXT"}, [&](size_t i) {
    if (i == 1) fs::remove(home + "C/OUT/A.TXT");
  });
  EXPECT_EQ(ok, (std::vector<bool>{true, true}));
  EXPECT_TRUE(read_dos("C:\\OUT\\A.TXT") == a);
  EXPECT_TRUE(read_dos("C:\\OUT\\B.TXT") == b);
  EXPECT_TRUE(tmp_files().empty()) << testing::PrintToString(tmp_files());
  EXPECT_TRUE(seen.empty()) << testing::PrintToString(seen);
  EXPECT_EQ(retrieved("A.TXT"), 1);
}

TEST_F(Retrieve, ThePercentageIsRoundedToHundredthsAndFullOnlyWhenEveryByteIsIn) {
  struct Case {
    unsigned long done, tagged;
    const char* text;
  } cases[] = {{4000, 8000, "50.00%"},      {7999, 8000, "99.99%"},    {2, 3, "66.67%"},
               {1, 3, "33.33%"},            {99999, 100000, "99.99%"}, {999999, 1000000, "99.99%"},
               {8000, 8000, "100.00%"},     {0, 0, "100.00%"},         {0, 5, "0.00%"}};
  for (const auto& c : cases) {
    lTaggedBytes = c.tagged;
    ShowRetrievedPercent(99999);  // a longer figure before: nothing of it may stay
    ShowRetrievedPercent(c.done);
    // Row 5, column 18 of the Migration window (its inside starts at row 3, column 3).
    EXPECT_EQ(headless::text(8, 21, 8), std::string(c.text) + std::string(8 - std::strlen(c.text), ' '))
        << c.done << " of " << c.tagged;
  }
}

}  // namespace
}  // namespace restoretest
