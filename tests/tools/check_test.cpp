// The check tool against planted damage: the fixture is sound, and each case breaks one
// invariant and expects the violation that names it. Loops in chains must end the walk, so
// a hang here is a failure too.
#include "kdbcheck/check.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/dbtalk.h"
#include "platform/homelock.h"
#include "tools/dbfixture.h"

namespace {

using fixture::Db;
using fixture::kItem;
using fixture::kOwner;

// Puts a line feed after each formatted violation, the last included. EachPlantedDamageIsReported
// relies on that to match a message up to its very end.
std::string joined(const std::vector<kdbcheck::Violation>& vs) {
  std::string s;
  for (const auto& v : vs) s += kdbcheck::format(v) + "\n";
  return s;
}

// gtest builds a new CheckTest for each test, so each one starts from a freshly made database on
// disk and may damage it freely. A test that replaces db midway has to remove the old one first,
// because TearDown removes only the database that db names at the end.
struct CheckTest : ::testing::Test {
  Db db;
  void SetUp() override { db = fixture::make(); }
  void TearDown() override { fixture::remove(db); }
  // Checks the fixture with its own dictionary and default options. The status is returned, while
  // violations and the error text come back through vs and err; tests that need another directory,
  // dictionary or options call kdbcheck::check directly.
  int run(std::vector<kdbcheck::Violation>& vs, std::string& err) {
    return kdbcheck::check(db.dir, db.dict, vs, err);
  }
};

// The baseline for the damage cases: if the untouched fixture already gave violations, a planted
// case could pass on a message that its edit did not cause.
TEST_F(CheckTest, FixtureIsSound) {
  std::vector<kdbcheck::Violation> vs;
  std::string err;
  EXPECT_EQ(run(vs, err), kdbcheck::kSound) << err << joined(vs);
  EXPECT_TRUE(vs.empty()) << joined(vs);
}

// Letter case does not make a key value differ, and an empty database is sound.
TEST_F(CheckTest, CaseOnlyChangeAndEmptyDatabaseAreSound) {
  // Only the record in slot 1 changes. Its key entry still holds 'APPLE', so this passes only if
  // entry and record are compared without regard to case; the "entry value differs" case shows
  // that a real difference, DATE against DAMSON, is reported.
  fixture::set_item_name(db, 1, "apple");
  std::vector<kdbcheck::Violation> vs;
  std::string err;
  EXPECT_EQ(run(vs, err), kdbcheck::kSound) << joined(vs);
  // Both files of both records go, and only the dictionary stays. Removing the key file alone
  // would be damage, as the "key file missing" case shows, because the data file would still hold
  // five live records with no entries.
  for (int rec : {kItem, kOwner})
    for (const char* ext : {"dat", "key"}) std::filesystem::remove(fixture::path(db, rec, ext));
  EXPECT_EQ(run(vs, err), kdbcheck::kSound) << joined(vs);
}

// One row of the damage table: a label for the failure trace, an edit of the database files, and
// the message it must produce. An edit may cause further violations; the row asks only that this
// one is among them.
struct Damage {
  const char* name;
  // Takes a const Db because the damage goes into the files on disk; the Db only says where they
  // are.
  std::function<void(const Db&)> plant;
  const char* expect;  // a substring of one formatted violation
};

// Swaps two whole entries of es bytes, slot number and value together. Each entry therefore still
// agrees with its record, and only the sort order is broken. Here i and j count from 0, while the
// messages count entries from 1: swapping 0 and 1 on acName page 1 is reported at entry 2.
void swap_entries(kdb::KeyPage& a, int i, kdb::KeyPage& b, int j, int es) {
  for (int k = 0; k < es; ++k) std::swap(a.entries[i * es + k], b.entries[j * es + k]);
}

// The edits depend on the fixture's exact layout. In rItem, slots 1, 2, 4, 5 and 6 are live, and
// the free chain runs from 7 to 3. Key acName has pages 1 to 3, iValue pages 4 to 6, and page 7 is
// released. Owner slot 1 has members 1, 2 and 4, owner slot 2 has member 5, and member 6 has no
// owner. Sizes follow from it too: one 2048-byte block holds 73 slots of 28 bytes, and 32 + 2048
// gives the length 2080. A change to the fixture means going through these rows again.
const Damage kDamage[] = {
    // Data file page zero and length.
    {"slot size", [](const Db& d) { fixture::edit_data_pz(d, kItem, [](auto& z) { z.slotsize = 30; }); },
     "rItem: data file page zero: slotsize: is 30, the dictionary gives 28; slots not checked"},
    {"file name", [](const Db& d) { fixture::edit_data_pz(d, kOwner, [](auto& z) { z.filename[0] = 'x'; }); },
     "rOwner: data file page zero: filename: is 'x0001.dat', expected 't0001.dat'"},
    {"reserved", [](const Db& d) { fixture::edit_data_pz(d, kOwner, [](auto& z) { z.reserved[3] = 1; }); },
     "rOwner: data file page zero: reserved: bytes 22..31 are not zero"},
    {"nextslot past the file", [](const Db& d) { fixture::edit_data_pz(d, kItem, [](auto& z) { z.nextslot = 200; }); },
     "rItem: data file page zero: nextslot: is 200 but the file holds only 73 slots"},
    {"nextslot 0", [](const Db& d) { fixture::edit_data_pz(d, kOwner, [](auto& z) { z.nextslot = 0; }); },
     "rOwner: data file page zero: nextslot: is 0; the first slot is 1"},
    {"length not in blocks", [](const Db& d) { fixture::resize(fixture::path(d, kItem, "dat"), 2080 + 10); },
     "rItem: data file: length 2090 is not 32 plus whole 2048-byte blocks"},
    {"block too many", [](const Db& d) { fixture::resize(fixture::path(d, kItem, "dat"), 2080 + 2048); },
     "rItem: data file: length 4128, but 7 slots need 2080"},
    {"data file too short", [](const Db& d) { fixture::resize(fixture::path(d, kOwner, "dat"), 20); },
     "rOwner: data file: length 20 is shorter than its 32-byte page zero"},
    // Released slots and slot headers.
    {"free chain loop", [](const Db& d) { fixture::edit_slot(d, kItem, 3, [](auto& h) { h.nextfree = 7; }); },
     "rItem: slot 3: nextfree: free chain loops back to slot 7"},
    {"free chain past the end", [](const Db& d) { fixture::edit_data_pz(d, kItem, [](auto& z) { z.freeslot = 99; }); },
     "rItem: data file page zero: freeslot: points to slot 99 beyond the last slot 7"},
    {"live slot with nextfree", [](const Db& d) { fixture::edit_slot(d, kItem, 5, [](auto& h) { h.nextfree = 3; }); },
     "rItem: slot 5: nextfree: is 3 in a live slot"},
    {"dataoffset", [](const Db& d) { fixture::edit_slot(d, kOwner, 2, [](auto& h) { h.dataoffset = 6; }); },
     "rOwner: slot 2: dataoffset: is 6, expected 14"},
    // Key chains.
    {"order within a page",
     [](const Db& d) { fixture::edit_page(d, kItem, 1, [](auto& p) { swap_entries(p, 0, p, 1, 12); }); },
     "rItem: key acName page 1: entry 2: 'APPLE' sorts before 'banana', the entry before it"},
    {"order within an integer page",
     [](const Db& d) {
       // An iValue entry is 6 bytes, a 4-byte slot number and then a 2-byte value. Offset 6 skips
       // the first entry and 4 more skip the slot number, which lands on the low byte of the
       // second value. The page then reads 3, 0 in place of 3, 5.
       fixture::edit_page(d, kItem, 5, [](auto& p) { p.entries[6 + 4] = 0; });  // its 5 becomes 0
     },
     "rItem: key iValue page 5: entry 2: 0 sorts before 3, the entry before it"},
    {"across pages",
     [](const Db& d) { fixture::edit_page(d, kItem, 6, [](auto& p) { p.entries[4] = 4; }); },  // 7 -> 4
     "rItem: key iValue page 6: entry 1: 4 sorts before 5, the last value of page 5"},
    {"link symmetry", [](const Db& d) { fixture::edit_page(d, kItem, 2, [](auto& p) { p.h.leftpage = 3; }); },
     "rItem: key acName page 2: leftpage: is 3, but page 1 links to it"},
    {"keyroot not first", [](const Db& d) { fixture::edit_key_pz(d, kItem, [](auto& z) { z.keyroot[0] = 2; }); },
     "rItem: key acName page 2: leftpage: is 1, but the page is the chain's first"},
    {"empty page", [](const Db& d) { fixture::edit_page(d, kItem, 3, [](auto& p) { p.h.keycount = 0; }); },
     "rItem: key acName page 3: keycount: is 0: an empty page in the chain"},
    {"full bit", [](const Db& d) { fixture::edit_page(d, kItem, 4, [](auto& p) { p.h.pageflags = 1; }); },
     "rItem: key iValue page 4: pageflags: full bit set with 2 of 83 entries"},
    {"keycount over capacity", [](const Db& d) { fixture::edit_page(d, kItem, 1, [](auto& p) { p.h.keycount = 42; }); },
     "rItem: key acName page 1: keycount: is 42, but a page holds at most 41"},
    {"entry size", [](const Db& d) { fixture::edit_page(d, kOwner, 1, [](auto& p) { p.h.entrysize = 13; }); },
     "rOwner: key acName page 1: entrysize: is 13, expected 12"},
    {"stale bytes after the entries", [](const Db& d) { fixture::edit_page(d, kItem, 3, [](auto& p) { p.entries[12] = 'X'; }); },
     "rItem: key acName page 3: bytes after entry 1 are not zero"},
    {"entry points at another record",
     [](const Db& d) { fixture::edit_page(d, kOwner, 1, [](auto& p) { p.entries[0] = 2; }); },
     "rOwner: slot 1: acName: has no entry in key acName"},
    {"two entries for one record",
     [](const Db& d) { fixture::edit_page(d, kOwner, 1, [](auto& p) { p.entries[0] = 2; }); },
     "rOwner: slot 2: acName: has 2 entries in key acName"},
    {"entry value differs", [](const Db& d) { fixture::set_item_name(d, 4, "DAMSON"); },
     "rItem: key acName page 2: entry 1: holds 'DATE', but slot 4 holds 'DAMSON'"},
    {"entry points at a released slot",
     [](const Db& d) { fixture::edit_page(d, kItem, 6, [](auto& p) { p.entries[0] = 7; }); },
     "rItem: key iValue page 6: entry 1: points to released slot 7"},
    {"entry points past the data", [](const Db& d) { fixture::edit_page(d, kItem, 6, [](auto& p) { p.entries[0] = 9; }); },
     "rItem: key iValue page 6: entry 1: points to slot 9 outside 1..7"},
    {"chain loop", [](const Db& d) { fixture::edit_page(d, kItem, 3, [](auto& p) { p.h.rightpage = 1; }); },
     "rItem: key acName page 3: rightpage: chain loops back to page 1"},
    {"chain past the file", [](const Db& d) { fixture::edit_page(d, kItem, 3, [](auto& p) { p.h.rightpage = 50; }); },
     "rItem: key acName page 3: rightpage: points to page 50 beyond the last page 7"},
    {"chains share a page", [](const Db& d) { fixture::edit_page(d, kItem, 6, [](auto& p) { p.h.rightpage = 2; }); },
     "rItem: key iValue page 6: rightpage: points to page 2, which is in the chain of key acName"},
    {"keyroot of no key", [](const Db& d) { fixture::edit_key_pz(d, kOwner, [](auto& z) { z.keyroot[5] = 1; }); },
     "rOwner: key file page zero: keyroot[5]: is 1, but no key field has number 5"},
    {"key file missing", [](const Db& d) { std::filesystem::remove(fixture::path(d, kItem, "key")); },
     "rItem: key iValue: has no pages, but 5 records are live"},
    // Released pages and key file length.
    {"released page loop", [](const Db& d) { fixture::edit_page(d, kItem, 7, [](auto& p) { p.h.rightpage = 7; }); },
     "rItem: released page 7: rightpage: chain loops back to page 7"},
    {"released page in use", [](const Db& d) { fixture::edit_key_pz(d, kItem, [](auto& z) { z.freepage = 5; }); },
     "rItem: key file page zero: freepage: points to page 5, which is in the chain of key iValue"},
    {"released page not cleared", [](const Db& d) { fixture::edit_page(d, kItem, 7, [](auto& p) { p.h.keycount = 1; }); },
     "rItem: released page 7: keycount: is 1, expected 0"},
    {"page lost", [](const Db& d) { fixture::edit_key_pz(d, kItem, [](auto& z) { z.freepage = 0; }); },
     "rItem: key file page 7: is in no key chain and not released"},
    {"key file short", [](const Db& d) { fixture::resize(fixture::path(d, kItem, "key"), 32 + 6 * 512); },
     "rItem: key file: length 3104 holds pages 1..6, but nextpage is 8"},
    {"key file long", [](const Db& d) { fixture::resize(fixture::path(d, kOwner, "key"), 32 + 2 * 512); },
     "rOwner: key file: length 1056 holds 2 pages, but nextpage is 2"},
    {"key file not in pages", [](const Db& d) { fixture::resize(fixture::path(d, kOwner, "key"), 32 + 512 + 3); },
     "rOwner: key file: length 547 is not 32 plus whole 512-byte pages"},
    // Sets.
    {"ownerdba", [](const Db& d) { fixture::edit_member(d, 2, [](auto& m) { m.ownerdba = 2; }); },
     "rItem: slot 2: ownerdba (set rOwner -> rItem): is 2, but the member is in the chain of owner slot 1"},
    {"prevmem", [](const Db& d) { fixture::edit_member(d, 4, [](auto& m) { m.prevmem = 1; }); },
     "rItem: slot 4: prevmem (set rOwner -> rItem): is 1, expected 2"},
    {"lastmem", [](const Db& d) { fixture::edit_owner(d, 1, [](auto& o) { o.lastmem = 2; }); },
     "rOwner: slot 1: lastmem (set rOwner -> rItem): is 2, but the chain ends at slot 4"},
    {"firstmem without lastmem", [](const Db& d) { fixture::edit_owner(d, 2, [](auto& o) { o.lastmem = 0; }); },
     "rOwner: slot 2: lastmem (set rOwner -> rItem): is 0, but firstmem is 5"},
    {"sorted order", [](const Db& d) { fixture::set_item_name(d, 2, "AAA"); },
     "rItem: slot 2: acName (set rOwner -> rItem): 'AAA' sorts before 'APPLE' of the member before it, slot 1"},
    {"member chain loop", [](const Db& d) { fixture::edit_member(d, 4, [](auto& m) { m.nextmem = 1; }); },
     "rItem: slot 4: nextmem (set rOwner -> rItem): loops back to member slot 1"},
    {"member of two owners", [](const Db& d) { fixture::edit_owner(d, 2, [](auto& o) { o.firstmem = 4; o.lastmem = 4; }); },
     "rOwner: slot 2: firstmem (set rOwner -> rItem): reaches slot 4, which the chain of owner slot 1 also reaches"},
    {"owner does not reach member", [](const Db& d) { fixture::edit_member(d, 6, [](auto& m) { m.ownerdba = 1; }); },
     "rItem: slot 6: ownerdba (set rOwner -> rItem): is 1, but that owner's chain does not reach this member"},
    {"unconnected member with links", [](const Db& d) { fixture::edit_member(d, 6, [](auto& m) { m.nextmem = 5; }); },
     "rItem: slot 6: nextmem (set rOwner -> rItem): is set in a member connected to no owner"},
    {"firstmem at a released slot", [](const Db& d) { fixture::edit_owner(d, 2, [](auto& o) { o.firstmem = 3; o.lastmem = 3; }); },
     "rOwner: slot 2: firstmem (set rOwner -> rItem): points to released slot 3"},
    {"nextmem past the data", [](const Db& d) { fixture::edit_member(d, 5, [](auto& m) { m.nextmem = 70; }); },
     "rItem: slot 5: nextmem (set rOwner -> rItem): points to slot 70 outside 1..7"},
};

// Runs the rows of kDamage one by one, each on a database of its own. The checks inside the loop
// are EXPECTs, so one failing row does not keep the later ones from running.
TEST_F(CheckTest, EachPlantedDamageIsReported) {
  for (const Damage& c : kDamage) {
    // Names the row in any failure below, since all rows fail at the same source lines.
    SCOPED_TRACE(c.name);
    // Without a new fixture the damage would pile up from row to row, and a message could come
    // from an earlier edit. The remove comes first because SetUp, or the row before, has left a
    // database behind.
    fixture::remove(db);
    db = fixture::make();
    c.plant(db);
    std::vector<kdbcheck::Violation> vs;
    std::string err;
    EXPECT_EQ(run(vs, err), kdbcheck::kUnsound) << err;
    const std::string all = joined(vs);
    // The added line feed ties the expected text to the end of a violation, so "but nextpage is 2"
    // cannot match a message that goes on to "20". The start is not tied down.
    EXPECT_NE(all.find(std::string(c.expect) + "\n"), std::string::npos) << "wanted: " << c.expect << "\ngot:\n" << all;
  }
}

// Unreadable is a status apart from unsound: the check could not be carried out, and the reason is
// in err rather than in vs. The cases are a missing dictionary, a missing directory, a dictionary
// without records, and a key file that is not a file.
TEST_F(CheckTest, UnreadableDatabase) {
  std::vector<kdbcheck::Violation> vs;
  std::string err;
  EXPECT_EQ(kdbcheck::check(db.dir, db.dir + "none.dbd", vs, err), kdbcheck::kUnreadable);
  EXPECT_NE(err.find("none.dbd: No such file"), std::string::npos) << err;

  EXPECT_EQ(kdbcheck::check(db.dir + "nodir", db.dict, vs, err), kdbcheck::kUnreadable);

  // The dictionary file is still there at its full length; only the record count in its header, at
  // offset 0, becomes 0. The error must name that field.
  fixture::edit<kdb::DictHeader>(db.dict, 0, [](auto& h) { h.nrecords = 0; });
  EXPECT_EQ(run(vs, err), kdbcheck::kUnreadable);
  EXPECT_NE(err.find("nrecords 0"), std::string::npos) << err;

  // The dictionary was spoiled just above. A new fixture makes sure that the next unreadable
  // result comes from the key file alone.
  fixture::remove(db);
  db = fixture::make();
  // The file has to go before a directory can take its name. A key file that is merely missing is
  // treated differently: with live records it counts as a violation, not as unreadable.
  std::filesystem::remove(fixture::path(db, kOwner, "key"));
  std::filesystem::create_directory(fixture::path(db, kOwner, "key"));
  EXPECT_EQ(run(vs, err), kdbcheck::kUnreadable);
  EXPECT_NE(err.find("t0001.key: not a regular file"), std::string::npos) << err;
}

// With a limit of 2, vs holds the first two violations and then one closing line that counts the
// rest.
TEST_F(CheckTest, ViolationsBeyondTheLimitAreCounted) {
  // These are the five live rItem slots, each given a wrong dataoffset, so there are five
  // violations. Two are kept and 5 - 2 = 3 are counted, which is the number in the closing line.
  for (uint32_t s : {1u, 2u, 4u, 5u, 6u})
    fixture::edit_slot(db, kItem, s, [s](auto& h) { h.dataoffset = static_cast<uint16_t>(s); });
  kdbcheck::Options opt;
  opt.max_violations = 2;
  std::vector<kdbcheck::Violation> vs;
  std::string err;
  EXPECT_EQ(kdbcheck::check(db.dir, db.dict, vs, err, opt), kdbcheck::kUnsound);
  // An ASSERT, because vs[2] is read next and must exist.
  ASSERT_EQ(vs.size(), 3u) << joined(vs);
  EXPECT_EQ(kdbcheck::format(vs[2]), "3 more violations not shown");
}

// The dump gives one line for each live record, rItem before rOwner and by slot number within
// each. Released slots 3 and 7 do not appear.
TEST_F(CheckTest, DumpPrintsEveryLiveRecordAsJson) {
  fixture::set_item_name(db, 6, "F\"I\\G\xE9");  // the key entry now differs; the dump does not care
  std::vector<std::string> lines;
  kdbcheck::Options opt;
  opt.dump = [&](const std::string& l) { lines.push_back(l); };
  std::vector<kdbcheck::Violation> vs;
  std::string err;
  // The status is left unread on purpose of the test: the renamed record no longer agrees with its
  // key entry, and the lines must come out all the same.
  kdbcheck::check(db.dir, db.dict, vs, err, opt);
  const std::vector<std::string> want = {
      R"({"record":"rItem","slot":1,"fields":{"acName":"APPLE","iValue":5}})",
      R"({"record":"rItem","slot":2,"fields":{"acName":"banana","iValue":3}})",
      R"({"record":"rItem","slot":4,"fields":{"acName":"DATE","iValue":1}})",
      R"({"record":"rItem","slot":5,"fields":{"acName":"ELDER","iValue":7}})",
      R"({"record":"rItem","slot":6,"fields":{"acName":"F\"I\\G\u00e9","iValue":2}})",
      R"({"record":"rOwner","slot":1,"fields":{"acName":"OWNA"}})",
      R"({"record":"rOwner","slot":2,"fields":{"acName":"OWNB"}})",
  };
  EXPECT_EQ(lines, want);
}

// The program: exit statuses and where its output goes.
struct CheckCli : CheckTest {
  // Runs the built kdbcheck through the shell and returns its exit status, with both output
  // streams in out. The args go into the command unquoted, which lets one string carry an option
  // and two paths, but a path with a space in it would be split.
  int tool(const std::string& args, std::string& out) {
    const char* build = std::getenv("KESTRANE_BUILD");
    // The name is joined on with no separator, so db.dir has to end in a slash for the file to
    // land inside the directory.
    const std::string file = db.dir + "out.txt";
    std::string cmd = std::string(build ? build : ".") + "/kdbcheck " + args + " >" + file + " 2>&1";
    int st = std::system(cmd.c_str());
    std::ifstream in(file);
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    std::filesystem::remove(file);
    // std::system gives a wait status, not the exit code itself, so it has to be unpacked. A
    // program ended by a signal gives -1, which matches none of the expected statuses.
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }
};

// Status 0 means sound, 1 means violations were found, and 2 means the check could not run, be it
// for a missing dictionary or for missing arguments.
TEST_F(CheckCli, ExitStatuses) {
  std::string out;
  EXPECT_EQ(tool(db.dir + " " + db.dict, out), 0);
  EXPECT_EQ(out, "ok\n");
  EXPECT_EQ(tool("--dump " + db.dir + " " + db.dict, out), 0);
  // Five rItem and two rOwner records make the 7 lines, so a dump of a sound database prints no
  // "ok" line besides them.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 7) << out;
  // Planted only after the two sound runs, since the database stays damaged for the rest of the
  // test.
  fixture::edit_slot(db, kOwner, 2, [](auto& h) { h.dataoffset = 6; });
  EXPECT_EQ(tool(db.dir + " " + db.dict, out), 1);
  // Compares the whole output, so this one edit must give exactly one violation and nothing else
  // may be printed.
  EXPECT_EQ(out, "rOwner: slot 2: dataoffset: is 6, expected 14\n");
  // With the directory alone, the tool looks for a dictionary named kestrane.dbd.
  EXPECT_EQ(tool(db.dir, out), 2);  // no kestrane.dbd there
  EXPECT_NE(out.find("kestrane.dbd: No such file"), std::string::npos) << out;
  EXPECT_EQ(tool("", out), 2);
  EXPECT_NE(out.find("usage"), std::string::npos);
}


// A journal to roll back makes the check a writer: it wants the home alone, and waits for
// no reader; once alone it rolls back (here: removes a torn journal) and says so.
TEST_F(CheckCli, AJournalIsRolledBackOnlyWithTheHomeAlone) {
  // The test takes the last of the database's file names as the journal's; a change in that order
  // would plant the torn file in the wrong place.
  std::vector<std::string> names = DbFileNames(db.dict.c_str());
  ASSERT_FALSE(names.empty());
  const std::string journal = db.dir + names.back();
  // The stream is a temporary, so the file is written and closed by the end of this statement,
  // before the tool runs.
  std::ofstream(journal, std::ios::binary) << "torn";
  std::string out;
  {
    // Plays the other program: a shared lock on the home's lock file, as a reader would hold.
    // O_CLOEXEC keeps the descriptor out of the tool started below, so the lock belongs to this
    // process alone.
    int other = ::open(homelock::lock_path(db.dir).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(other, 0);
    // LOCK_NB makes the test fail at once, not hang, if the lock cannot be had.
    ASSERT_EQ(::flock(other, LOCK_SH | LOCK_NB), 0);
    // The database itself is sound, so status 2 comes from the lock alone. That the call returns
    // at all shows the tool does not wait, because this lock is held until after it.
    EXPECT_EQ(tool(db.dir + " " + db.dict, out), 2);
    EXPECT_NE(out.find("another program is using this home"), std::string::npos) << out;
    EXPECT_TRUE(std::filesystem::exists(journal)) << "nothing rolled back under a reader";
    ::close(other);
  }
  // The shared lock went with the close above. The same command now gets the home to itself,
  // removes the journal, and finds the database sound.
  EXPECT_EQ(tool(db.dir + " " + db.dict, out), 0) << out;
  EXPECT_NE(out.find("journal:"), std::string::npos) << out;
  EXPECT_FALSE(std::filesystem::exists(journal));
}

}  // namespace
