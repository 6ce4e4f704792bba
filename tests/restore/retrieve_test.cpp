// Reading files back: byte-for-byte round trips over chunk and diskette boundaries, the CRC
// check with and without a backup, headers that do not match the catalog, the backup's
// place and name, missing directories, failures that must put the old file back, the host
// I/O fault seam failing every call in turn and a power cut at every write.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "catalog/ledger.h"
#include "restore/restore_fixture.h"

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
      {"asked, Y restores the backup", true, true, kY, true, {"overwrite", "disk 1", "crc", "backup"}},
      {"asked, N stays with the corrupt copy", true, true, kN, false, {"overwrite", "disk 1", "crc", "backup"}},
      {"not asked: the backup comes back unasked", false, true, 0, true, {"disk 1", "crc"}},
      {"no old file: the corrupt copy stays", true, false, 0, false, {"disk 1", "crc"}},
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

TEST_F(Retrieve, TheBackupLiesInTheDrivesRootAndNeverReplacesAnOlderOne) {
  std::string data = note(5000, "old");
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
    if (on_screen("archive disk #2")) {
      std::string name = "TMP" + std::to_string(k + 4) + ".$$$";
      std::string host = host_of("C:\\" + name);
      at_disk2 = fs::exists(host) ? read_host(host.substr(home.size())) : "missing";
    }
    return restore_answer();
  };
  EXPECT_EQ(restore("NOTE.TXT", ""), 1) << testing::PrintToString(seen);
  EXPECT_EQ(at_disk2, "old");
  EXPECT_TRUE(read_dos("C:\\DATA\\NOTE.TXT") == (data));
  std::vector<std::string> left = tmp_files();
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, older);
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
      {"C:\\NEW\\", key::Enter, 1, "C:\\NEW", {"disk 1", "mkdir"}},
      {"C:\\NONE\\NEW\\", key::Enter, 0, "C:\\NONE", {"disk 1", "mkdir", "dos"}},
      {"C:\\NO\\", kN, 0, "C:\\NO", {"disk 1", "mkdir", "dos"}},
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
    EXPECT_EQ(seen, (c.esc_at_disk2 ? Seen{"disk 1", "esc"} : Seen{"abort"})) << c.what;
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
  EXPECT_EQ(seen, (std::vector<std::string>{"disk 1", "dos"}));
  EXPECT_STREQ(acDiskKeyLoaded, "");
  EXPECT_FALSE(exists_dos("C:\\A.TXT"));
  fs::remove(file);
  fs::rename(file + ".away", file);
  EXPECT_EQ(restore("A.TXT", "C:\\", false), 1);
  EXPECT_EQ(seen, (std::vector<std::string>{"disk 1"}));
  EXPECT_STREQ(acDiskKeyLoaded, "001-001");
  EXPECT_TRUE(read_dos("C:\\A.TXT") == ("alpha"));
}

// Every read, write, fsync, rename and close fails in turn, once or for good, from the first
// call of its kind to past the last: never a crash, and after a failure the hard disk holds
// the old file exactly with no backup left behind (a file whose counter alone could not be
// stored is restored). Only a fault that lasts may leave the backup, whole and named to the
// user.
TEST_F(Retrieve, TheIOErrorLoop) {
  const std::string old = "the older note, which must survive";
  std::string data = note(9000, old);
  fPromptB4OverWrite = 0;
  struct Kind {
    hostio::Call call;
    const char* name;
  } kinds[] = {{hostio::kRead, "read"},     {hostio::kWrite, "write"}, {hostio::kFsync, "fsync"},
               {hostio::kRename, "rename"}, {hostio::kClose, "close"}, {hostio::kOpen, "open"}};
  for (const Kind& k : kinds) {
    for (int err : {EIO, ENOSPC}) {
      for (bool sticky : {false, true}) {
        int failures = 0;
        bool last_ok = false;
        for (unsigned n = 1; n < 2000; ++n) {
          std::string what = std::string(k.name) + " " + std::to_string(n) + (err == EIO ? " EIO" : " ENOSPC") +
                             (sticky ? " for good" : " once");
          new_run();
          current_catalog();
          ASSERT_TRUE(pick("NOTE.TXT")) << what;
          int16_t count = rCatFile.iNumTimesRetrieved;
          lTaggedBytes = static_cast<unsigned long>(rCatFile.lFileSize);
          acDiskKeyLoaded[0] = '\0';
          char buf[kTargetPathSize] = "C:\\DATA\\";
          hostio::reset();
          hostio::fail_call(k.call, n, err, sticky);
          last_ok = RetrieveFileFromMIGDisk(buf, 0) == 1;
          bool planted = hostio::count(k.call) >= n;
          hostio::reset();
          // A backup whose removal failed after a verified restore stays, and the user is
          // told its name; no other way leaves one behind.
          // A fault that lasts can keep the old file from coming back under its name: it is
          // then whole as the backup, and the user was told where.
          std::vector<std::string> tmp = tmp_files();
          if (last_ok && saw("not removed") && tmp.size() == 1) {
            fs::remove(home + "C/" + tmp[0]);
          } else if (!last_ok && saw("kept") && tmp.size() == 1) {
            ASSERT_TRUE(read_host("C/" + tmp[0]) == old) << what;
            fs::remove(host_of("C:\\DATA\\NOTE.TXT"));
            fs::rename(home + "C/" + tmp[0], home + "C/DATA/NOTE.TXT");
          } else {
            ASSERT_TRUE(tmp.empty()) << what << testing::PrintToString(seen);
          }
          bool restored = last_ok || saw("stats");
          ASSERT_TRUE(read_dos("C:\\DATA\\NOTE.TXT") == (restored ? data : old)) << what << testing::PrintToString(seen);
          if (last_ok) {
            EXPECT_EQ(+rCatFile.iNumTimesRetrieved, count + 1) << what;
          }
          if (!last_ok) ++failures;
          if (restored) {
            fs::remove(host_of("C:\\DATA\\NOTE.TXT"));
            write_host("C/DATA/NOTE.TXT", old);
          }
          if (!planted) break;
        }
        EXPECT_TRUE(last_ok) << k.name << ": the run without a fault failed";
        EXPECT_GT(failures, 0) << k.name << ": no fault made the restore fail";
      }
    }
  }
}

// A power cut at every write of the restore in turn: afterwards the old file is whole
// under its name, or whole as the backup in the drive's root.
TEST_F(Retrieve, APowerCutAtAnyWriteLeavesTheOldFileOrItsBackup) {
  const std::string old = "the older note, which must survive";
  std::string data = note(9000, old);
  fPromptB4OverWrite = 0;
  bool finished = false;
  for (unsigned n = 1; n < 200 && !finished; ++n) {
    new_run();
    ASSERT_TRUE(pick("NOTE.TXT"));
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      hostio::reset();
      hostio::crash_at_write(n, 86);
      _exit(restore("NOTE.TXT", "C:\\DATA\\") == 1 ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << n;
    int code = WEXITSTATUS(status);
    ASSERT_TRUE(code == 0 || code == 86) << "write " << n << ": the restore failed without a crash";
    finished = code == 0;
    std::vector<std::string> tmp = tmp_files();
    if (finished) {
      EXPECT_TRUE(tmp.empty());
      EXPECT_TRUE(read_dos("C:\\DATA\\NOTE.TXT") == (data));
      break;
    }
    // The old file, or its backup, or (the backup removed once the copy verified) the
    // restored file with nothing left to do but count the retrieval.
    if (tmp.empty()) {
      std::string now = read_dos("C:\\DATA\\NOTE.TXT");
      EXPECT_TRUE(now == old || now == data) << "write " << n;
      if (now == data) {
        fs::remove(host_of("C:\\DATA\\NOTE.TXT"));
        write_host("C/DATA/NOTE.TXT", old);
      }
      continue;
    }
    ASSERT_EQ(tmp.size(), 1u) << "write " << n;
    EXPECT_EQ(read_host("C/" + tmp[0]), old) << "write " << n;
    // Recovery as the README tells it: the backup renamed back over the partial copy.
    fs::remove(host_of("C:\\DATA\\NOTE.TXT"));
    fs::rename(home + "C/" + tmp[0], home + "C/DATA/NOTE.TXT");
  }
  EXPECT_TRUE(finished);
}

TEST_F(Retrieve, ThePercentageIsCutToHundredthsAndFullOnlyWhenEveryByteIsIn) {
  struct Case {
    unsigned long done, tagged;
    const char* text;
  } cases[] = {{4000, 8000, "50.00%"}, {7999, 8000, "99.98%"}, {99999, 100000, "99.99%"},
               {1, 3, "33.33%"},       {8000, 8000, "100.00%"}, {0, 0, "100.00%"}};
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
