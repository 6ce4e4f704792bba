// `kestrane verify` over three diskettes of files migrated for real, with one fault planted
// on the middle one at a time: what each diskette and file is judged, the exit status, the
// ledger line, and that not a byte on the diskettes or in the catalog changed.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>

#include "app/cli.h"
#include "app/verbs.h"
#include "catalog/catalog.h"
#include "catalog/ledger.h"
#include "migration/verifyscreen.h"
#include "restore/restore_fixture.h"
#include "shell/scope.h"

namespace {

namespace fs = std::filesystem;
using restoretest::pattern;

struct VerbRun {
  int status;
  std::string out, err;
  // The verdict word of the line that starts with what (a disk key, or "  " + a path):
  // "sound" for a file without a line, "" for a diskette without one.
  std::string verdict(const std::string& key) const {
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("001-", 0) == 0 && line.rfind(key, 0) == 0) return line.substr(8, line.find(' ', 8) - 8);
      size_t at = line.find(" " + key + " ");
      if (line.rfind("  ", 0) == 0 && at != std::string::npos) {
        std::string v = line.substr(2, at - 2);
        return v;
      }
    }
    return key.rfind("001-", 0) == 0 ? "" : "sound";
  }
};

// Disk 1: A.TXT and the head of SPAN.DAT; disk 2: SPAN.DAT's tail, B.TXT, C.TXT (and a
// free extent too small to be handed out); disk 3: D.TXT.
struct Verify : restoretest::RestoreTest {
  std::map<std::string, std::string> data;

  void SetUp() override {
    RestoreTest::SetUp();  // its home's diskettes/ is already the link to its shelf
    prepare_disk("d1", 1, {{30, 3000}}, "360K");
    prepare_disk("d2", 2, {{30, 6000}}, "360K");
    add("A.TXT", 1000);
    add("SPAN.DAT", 4000);
    add("B.TXT", 1000);
    std::vector<migtest::Span> left = free_of(2);
    ASSERT_EQ(left.size(), 1u);
    add("C.TXT", static_cast<size_t>(left[0].length - 70 - 10 - 500));
    prepare_disk("d3", 3, {}, "360K");
    add("D.TXT", 1000);
    ASSERT_EQ(DbFlush(), 0);
    ASSERT_EQ(where("SPAN.DAT").size(), 2u);
    ASSERT_EQ(where("D.TXT")[0].acDiskKey, std::string("001-003"));
    ::setenv("KESTRANE_HOME", home.c_str(), 1);
  }
  void add(const char* name, size_t n) {
    data[name] = pattern(n, static_cast<unsigned>(data.size() + 1));
    write_host(std::string("C/DOCS/") + name, data[name]);
    ASSERT_EQ(migrate((std::string("C:\\DOCS\\") + name).c_str()), 1) << name;
  }
  std::vector<rDiskMapType> where(const char* name) {
    for (const auto& f : recorded())
      if (std::strcmp(f.file.acFileName, name) == 0) return f.extents;
    return {};
  }
  // The extent of name on disk 2.
  rDiskMapType on2(const char* name) {
    for (const rDiskMapType& e : where(name))
      if (std::strcmp(e.acDiskKey, "001-002") == 0) return e;
    ADD_FAILURE() << name << " has no extent on disk 2";
    return {};
  }
  void write_at(int disk, long at, const std::string& bytes) {
    std::fstream f(mig_file(disk), std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(at);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  static std::string le(uint32_t v, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>(v >> (8 * i));
    return s;
  }
  // The verb as the program runs it, on this home with the database closed.
  VerbRun verify(const std::string& args) {
    DbClose();
    std::vector<std::string> a;
    std::istringstream in(args);
    for (std::string w; in >> w;) a.push_back(w);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int status = RunVerify(a);
    CliCloseHome();
    VerbRun r{status, testing::internal::GetCapturedStdout(), testing::internal::GetCapturedStderr()};
    hostio::reset();
    EXPECT_EQ(DbOpen(home.c_str(), "kestrane.dbd"), 0);
    current_catalog();
    return r;
  }
  // Every byte of the diskettes and of the database files, by path.
  std::map<std::string, std::string> snapshot() const {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(home + "shelf"))
      if (e.is_regular_file()) out[e.path().string()] = read_host(e.path().string().substr(home.size()));
    for (const auto& e : fs::directory_iterator(home)) {
      std::string n = e.path().filename().string();
      if (e.is_regular_file() && (n.ends_with(".dat") || n.ends_with(".key"))) out[n] = read_host(n);
    }
    return out;
  }
  std::string slot() const {
    std::error_code ec;
    return fs::read_symlink(home + "A", ec).string();
  }
};

TEST_F(Verify, PlantedFaultsOnTheMiddleDiskette) {
  struct Case {
    const char* fault;
    std::function<void()> plant;
    const char* disks;                          // verdicts of disks 1, 2, 3
    std::map<std::string, const char*> files;   // files not sound: name -> verdict
    int status;
    const char* ledger;                         // disk 2's verdict and bad files
  };
  const Case cases[] = {
      {"none", [] {}, "sound sound sound", {}, 0, "sound 0"},
      {"flipped data byte", [&] { write_at(2, on2("B.TXT").lStartPos + 70 + 4 + 10, "\xFF"); },
       "sound damaged sound", {{"B.TXT", "damaged"}}, 1, "damaged 1"},
      {"flipped header name byte", [&] { write_at(2, on2("C.TXT").lStartPos, "c"); },
       "sound damaged sound", {{"C.TXT", "damaged"}}, 1, "damaged 1"},
      {"wrong end position", [&] { write_at(2, on2("B.TXT").lStartPos + 70, le(on2("B.TXT").lEndPos + 1, 4)); },
       "sound damaged sound", {{"B.TXT", "damaged"}}, 1, "damaged 1"},
      {"wrong next-disk number", [&] { write_at(2, on2("SPAN.DAT").lEndPos - 1, le(3, 2)); },
       "sound damaged sound", {{"SPAN.DAT", "damaged"}}, 1, "damaged 1"},
      {"truncated migration disk file",
       [&] { ASSERT_EQ(::truncate(mig_file(2).c_str(), on2("B.TXT").lStartPos + 100), 0); },
       "sound damaged sound", {{"B.TXT", "damaged"}, {"C.TXT", "damaged"}}, 1, "damaged 2"},
      {"missing diskette",
       [&] {
         eject();
         fs::create_directories(home + "away");
         fs::rename(home + "shelf/d2", home + "away/d2");
       },
       "sound missing sound", {{"SPAN.DAT", "incomplete"}, {"B.TXT", "incomplete"}, {"C.TXT", "incomplete"}}, 1,
       "missing 3"},
      {"wrong disk key", [&] { write_at(2, 0, "001-009"); }, "sound damaged sound", {}, 1, "damaged 0"},
  };
  const auto pristine = snapshot();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    // Each case starts from the diskettes as they were migrated.
    if (fs::exists(home + "away/d2")) fs::rename(home + "away/d2", home + "shelf/d2");
    for (const auto& [path, bytes] : pristine)
      if (path.rfind(home + "shelf/", 0) == 0) std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    fs::remove(home + "ledger.001");
    insert("d1");
    c.plant();
    const auto before = snapshot();
    const std::string slot_before = slot();

    VerbRun r = verify("");
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    std::istringstream want(c.disks);
    for (int d = 1; d <= 3; ++d) {
      std::string w;
      want >> w;
      EXPECT_EQ(r.verdict("001-00" + std::to_string(d)), w) << "disk " << d << "\n" << r.out;
    }
    for (const char* f : {"A.TXT", "SPAN.DAT", "B.TXT", "C.TXT", "D.TXT"}) {
      auto it = c.files.find(f);
      EXPECT_EQ(r.verdict(std::string("C:\\DOCS\\") + f), it == c.files.end() ? "sound" : it->second) << f << "\n"
                                                                                                      << r.out;
    }
    Ledger ledger;
    std::string problem;
    ASSERT_EQ(ReadLedger("001", &ledger, &problem), 1) << problem;
    const LedgerEntry* e = LedgerFind(ledger, 2);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->verdict + " " + std::to_string(e->bad_files), c.ledger);
    EXPECT_EQ(e->date != 0, std::string(c.fault) != "missing diskette") << "a missing diskette was not verified";
    EXPECT_TRUE(snapshot() == before) << "a byte on a diskette or in the catalog changed";
    EXPECT_EQ(slot(), slot_before) << "the slot holds what it held before";
  }
}

// A read that fails, through the host I/O seam, at every read of a run in turn: the run
// ends with 1 or 2, never otherwise; a failed read of the diskette makes it unreadable and
// with it the file whose extent the read was in; nothing on the diskettes changes.
TEST_F(Verify, AReadErrorAtEveryReadInTurn) {
  const auto before = snapshot();
  DbClose();
  hostio::reset();
  testing::internal::CaptureStdout();
  std::vector<std::string> args{"--disk", "2"};
  ASSERT_EQ(RunVerify(args), 0);
  CliCloseHome();
  testing::internal::GetCapturedStdout();
  const unsigned reads = hostio::count(hostio::kRead);
  hostio::reset();
  ASSERT_EQ(DbOpen(home.c_str(), "kestrane.dbd"), 0);
  int file_unreadable = 0;
  for (unsigned n = 1; n <= reads; ++n) {
    SCOPED_TRACE("read " + std::to_string(n));
    fs::remove(home + "ledger.001");
    DbClose();
    hostio::reset();
    hostio::fail_call(hostio::kRead, n, EIO);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int status = RunVerify(args);
    CliCloseHome();
    VerbRun r{status, testing::internal::GetCapturedStdout(), testing::internal::GetCapturedStderr()};
    hostio::reset();
    ASSERT_EQ(DbOpen(home.c_str(), "kestrane.dbd"), 0);
    EXPECT_TRUE(status == 0 || status == 1 || status == kExitUsage) << r.out << r.err;
    if (r.verdict("001-002") == "unreadable") {
      EXPECT_EQ(status, 1);
      int files = 0;
      for (const char* f : {"SPAN.DAT", "B.TXT", "C.TXT"}) files += r.verdict(std::string("C:\\DOCS\\") + f) == "unreadable";
      // A diskette whose file cannot be opened costs all its files; a read, one.
      if (r.out.find("cannot be opened") != std::string::npos) EXPECT_EQ(files, 3) << r.out;
      else EXPECT_LE(files, 1) << r.out;
      if (files == 1) {
        ++file_unreadable;
        Ledger ledger;
        std::string problem;
        ReadLedger("001", &ledger, &problem);
        ASSERT_NE(LedgerFind(ledger, 2), nullptr) << r.out << r.err;
        EXPECT_EQ(LedgerFind(ledger, 2)->verdict + " " + std::to_string(LedgerFind(ledger, 2)->bad_files),
                  "unreadable 1");
      }
    }
    EXPECT_TRUE(snapshot() == before);
  }
  EXPECT_GE(file_unreadable, 1) << "no read of an extent failed in " << reads << " reads";
}

// SPAN.DAT lies on disks 1 and 2: judged only in a run that reads both, whichever order.
TEST_F(Verify, ASpanningFileIsJudgedOnlyWithBothDiskettes) {
  write_at(2, on2("SPAN.DAT").lStartPos + 20, "\x01");  // in its data on disk 2
  VerbRun one = verify("--disk 1");
  EXPECT_EQ(one.status, 0) << one.out;
  EXPECT_EQ(one.verdict("C:\\DOCS\\SPAN.DAT"), "not checked") << one.out;
  EXPECT_EQ(one.verdict("C:\\DOCS\\A.TXT"), "sound");
  VerbRun both = verify("--disk 2 --disk 1");
  EXPECT_EQ(both.status, 1) << both.out;
  EXPECT_EQ(both.verdict("C:\\DOCS\\SPAN.DAT"), "damaged") << both.out;
  EXPECT_NE(both.out.find("CRC-32"), std::string::npos) << both.out;
  EXPECT_EQ(both.verdict("001-002"), "sound") << "the fault shows only once the file is whole, on disk 1";
  EXPECT_EQ(both.verdict("001-001"), "damaged") << both.out;
}

// --stalest takes the diskettes never verified, then the oldest; --no-prompt skips what is
// not on the shelf; arguments that cannot be are refused with status 2.
TEST_F(Verify, StalestFirstAndArguments) {
  kclock::set_virtual({2027, 1, 1, 10, 0, 0, 0, 5});
  ScopeExit real_clock([] { kclock::set_real(); });
  VerbRun first = verify("--disk 3");
  kclock::advance_ms(60000);
  ASSERT_EQ(first.status, 0) << first.out;
  VerbRun stalest = verify("--stalest 2");
  EXPECT_EQ(stalest.out.rfind("001-001 sound", 0), 0u) << stalest.out;
  EXPECT_NE(stalest.out.find("\n001-002 sound"), std::string::npos) << stalest.out;
  EXPECT_EQ(stalest.out.find("001-003"), std::string::npos) << stalest.out;
  kclock::advance_ms(60000);
  VerbRun next = verify("--stalest 1");
  EXPECT_EQ(next.out.rfind("001-003 sound", 0), 0u) << next.out;

  eject();
  fs::create_directories(home + "away");
  fs::rename(home + "shelf/d3", home + "away/d3");
  VerbRun skipped = verify("--disk 3 --no-prompt");
  EXPECT_EQ(skipped.status, 1);
  EXPECT_EQ(skipped.verdict("001-003"), "missing") << skipped.out;
  EXPECT_EQ(skipped.verdict("C:\\DOCS\\D.TXT"), "incomplete") << skipped.out;

  for (const char* bad : {"--disk 4", "--disk 0", "--stalest x", "--catalog Nope", "--bogus", "extra"}) {
    VerbRun r = verify(bad);
    EXPECT_EQ(r.status, kExitUsage) << bad;
    EXPECT_EQ(r.err.rfind("kestrane: ", 0), 0u) << bad << ": " << r.err;
    EXPECT_EQ(r.out, "") << bad;
  }
  EXPECT_EQ(verify("--catalog 001 --disk 1").status, 0);
  EXPECT_EQ(verify("--catalog letters --disk 1").status, 0);
}

// The window: A checks every diskette stalest first, each asked for with the disk prompt;
// Esc at disk 2's prompt, answered Yes, counts it as missing and the run goes on; the
// results name the files it costs, and the list shows the new verdicts.
TEST_F(Verify, TheWindowChecksAllStalestFirstAndCountsAnUnsuppliedDisketteMissing) {
  fCatalogPicked = 1;
  current_catalog();
  std::vector<std::string> prompts;
  std::string results, list_after;
  int stage = 0;
  answer = [&] {
    if (on_screen("Verify Results")) {
      results = headless::screen();
      stage = 2;
      headless::key(key::Enter);
    } else if (on_screen("was not supplied")) {
      headless::type("y");
    } else if (on_screen("archive disk #")) {
      auto at = headless::find("archive disk #");
      prompts.push_back(headless::text(at.first, at.second + 14, 1));
      if (prompts.back() != "2") return false;  // the fixture inserts it
      headless::key(key::Esc);
    } else if (on_screen("Verify Diskettes of Letters")) {
      if (stage == 2) list_after = headless::screen();
      headless::type(stage == 0 ? "a" : "");
      if (stage != 0) headless::key(key::Esc);
      stage = std::max(stage, 1);
    } else {
      return false;
    }
    return true;
  };
  VerifyDiskettes();
  EXPECT_EQ(prompts, (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_NE(results.find("001-002 missing, 3 files"), std::string::npos) << results;
  EXPECT_NE(results.find("incomplete C:\\DOCS\\B.TXT disk 2 missing"), std::string::npos) << results;
  EXPECT_NE(results.find("001-003 sound, 1 files"), std::string::npos) << results;
  EXPECT_NE(list_after.find("001-002  missing        3  never"), std::string::npos) << list_after;
  Ledger ledger;
  std::string problem;
  ASSERT_EQ(ReadLedger("001", &ledger, &problem), 1) << problem;
  ASSERT_EQ(ledger.size(), 3u);
  EXPECT_EQ(ledger[0].verdict, "sound");
  EXPECT_EQ(ledger[1].verdict, "missing");
  EXPECT_EQ(whandle(), 1) << "only the fixture's window is left open";
}

}  // namespace
