// Directory search: the attribute filter, the order of entries, patterns, and many searches
// open at once (as a recursive tree walk keeps them).
#include <sys/stat.h>

#include <cerrno>
#include <vector>

#include "platform/dos/dos_fixture.h"

namespace {

// Each search test runs on the same small tree under the host folder that backs C:. The files are
// written out of name order, b before a, so a sorted result cannot come from creation order alone.
// One file has mode 0444, to show as read-only on the DOS side. The tests walk the tree with
// findfirst and findnext, either through names() or with their own ffblk, which carries the search
// from call to call.
struct SearchTest : DosTest {
  void SetUp() override {
    DosTest::SetUp();
    write_host("C/b.txt", "bb");
    write_host("C/a.txt", "a");
    write_host("C/ro.txt", "r");
    ::chmod((home + "C/ro.txt").c_str(), 0444);
    std::filesystem::create_directories(home + "C/c");
    write_host("C/sub/z.doc", "zzz");
    write_host("C/sub/y.txt", "y");
    std::filesystem::create_directories(home + "C/sub/dd");
  }
  // Any nonzero return ends the loop, so a failed findfirst and a search without matches both give
  // an empty list.
  static std::vector<std::string> names(const char* pattern, int attrib) {
    std::vector<std::string> out;
    dos::ffblk ff;
    for (int r = dos::findfirst(pattern, &ff, attrib); r == 0; r = dos::findnext(&ff))
      out.push_back(ff.ff_name);
    return out;
  }
  using V = std::vector<std::string>;
};

TEST_F(SearchTest, AttributeFilterAndOrder) {
  struct Case {
    const char* pattern;
    int attrib;
    V expected;
  };
  // The attribute adds kinds of entry instead of selecting only them: FA_DIREC brings directories
  // in among the files, while FA_RDONLY | FA_ARCH still lists plain files. A pattern without an
  // extension, "*" or "*.", matches only names that have none, so DD is found and Y.TXT is not.
  const Case cases[] = {
      {"C:\\*.*", 0, {"A.TXT", "B.TXT", "RO.TXT"}},
      {"C:\\*.*", dos::FA_RDONLY | dos::FA_ARCH, {"A.TXT", "B.TXT", "RO.TXT"}},
      {"C:\\*.*", dos::FA_DIREC, {"A.TXT", "B.TXT", "C", "RO.TXT", "SUB"}},
      {"C:\\*.*", 0x37, {"A.TXT", "B.TXT", "C", "RO.TXT", "SUB"}},
      {"C:\\*.*", dos::FA_LABEL, {}},
      {"C:\\SUB\\*.*", dos::FA_DIREC, {".", "..", "DD", "Y.TXT", "Z.DOC"}},
      {"C:\\SUB\\*.*", 0, {"Y.TXT", "Z.DOC"}},
      {"C:\\SUB\\*", dos::FA_DIREC, {".", "..", "DD"}},
      {"C:\\SUB\\*.", dos::FA_DIREC, {".", "..", "DD"}},
      {"C:\\SUB\\*.TXT", dos::FA_DIREC, {"Y.TXT"}},
      {"c:/sub/?.doc", 0, {"Z.DOC"}},
      {"C:\\SUB\\Y.TXT", 0, {"Y.TXT"}},
      {"*.TXT", 0, {"A.TXT", "B.TXT", "RO.TXT"}},
      {"C:*.TXT", 0, {"A.TXT", "B.TXT", "RO.TXT"}},
      {"A:*.*", 0x37, {}},  // a blank diskette: its descriptor is not seen
  };
  for (const auto& c : cases) EXPECT_EQ(names(c.pattern, c.attrib), c.expected) << c.pattern << " " << c.attrib;
}

TEST_F(SearchTest, EntryFieldsAndFailures) {
  dos::ffblk ff;
  ASSERT_EQ(dos::findfirst("C:\\RO.TXT", &ff, 0), 0);
  EXPECT_EQ(ff.ff_attrib, dos::FA_RDONLY | dos::FA_ARCH);
  EXPECT_EQ(ff.ff_fsize, 1);
  EXPECT_NE(ff.ff_fdate, 0u);
  // The same ffblk starts a new search although the one before was not run to its end.
  ASSERT_EQ(dos::findfirst("C:\\SUB\\*.*", &ff, dos::FA_DIREC), 0);
  EXPECT_STREQ(ff.ff_name, ".");
  EXPECT_EQ(ff.ff_attrib, dos::FA_DIREC);
  EXPECT_EQ(ff.ff_fsize, 0);
  EXPECT_EQ(dos::findfirst("C:\\*.XYZ", &ff, 0), -1);
  EXPECT_EQ(errno, ENOENT);
  // A missing directory gives the same errno as a pattern that matches nothing.
  EXPECT_EQ(dos::findfirst("C:\\NODIR\\*.*", &ff, 0), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(dos::findfirst("C:\\TOOLONGNAME*.*", &ff, 0), -1);
  EXPECT_EQ(errno, ENOENT);
}

TEST_F(SearchTest, ManySearchesOpenAtOnceEachSeeEveryEntry) {
  // More open searches than snapshot slots: the early ones continue by listing again.
  constexpr int kOpen = 40;
  std::vector<dos::ffblk> ffs(kOpen);
  // Every search is opened before the first is continued, so all 40 are pending together.
  for (auto& ff : ffs) ASSERT_EQ(dos::findfirst("C:\\*.*", &ff, dos::FA_DIREC), 0);
  for (auto& ff : ffs) {
    V seen{ff.ff_name};
    while (dos::findnext(&ff) == 0) seen.push_back(ff.ff_name);
    EXPECT_EQ(seen, (V{"A.TXT", "B.TXT", "C", "RO.TXT", "SUB"}));
  }
}

TEST_F(SearchTest, RemovingWhatWasFoundDoesNotStopTheSearch) {
  ::chmod((home + "C/ro.txt").c_str(), 0644);
  dos::ffblk ff;
  int removed = 0;
  // Each removal shifts the entries behind it: with A.TXT gone, B.TXT is first, and a search that
  // resumed by position in a fresh listing would skip it.
  for (int r = dos::findfirst("C:\\*.*", &ff, 0x27); r == 0; r = dos::findnext(&ff)) {
    EXPECT_EQ(dos::remove((std::string("C:\\") + ff.ff_name).c_str()), 0) << ff.ff_name;
    ++removed;
  }
  EXPECT_EQ(removed, 3);
  EXPECT_EQ(names("C:\\*.*", dos::FA_DIREC), (V{"C", "SUB"}));
}

}  // namespace
