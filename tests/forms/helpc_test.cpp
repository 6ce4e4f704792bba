// The help compiler and the help-file reader: what the writer types is what the window
// gets, every faulty source is refused with the right line named, and no damaged file can
// make the reader misbehave.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/textwin/whelpfile.h"
#include "tools/khelpc/helpc.h"

namespace {

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. After a failed
// compile the caller gets whatever bytes there are, along with the first error in the test log.
std::vector<uint8_t> compile_ok(const std::string& src) {
  std::vector<uint8_t> out;
  std::vector<std::string> errors;
  int n = khelpc::compile(src, "t.src", out, errors);
  EXPECT_EQ(n, 0) << (errors.empty() ? "" : errors.front());
  return out;
}

whelpfile::Topic topic_of(const std::vector<uint8_t>& bytes, int category) {
  whelpfile::File f;
  std::string err;
  EXPECT_EQ(whelpfile::parse(bytes, f, err), 0) << err;
  int i = whelpfile::find(f, category);
  EXPECT_GE(i, 0) << "category " << category;
  whelpfile::Topic t;
  // A missing category gives a negative index, which must not reach the cast below. The caller
  // then gets an empty topic, which is why the tests read its lines with at() or check their
  // number first.
  if (i >= 0) {
    EXPECT_EQ(whelpfile::topic(f, static_cast<size_t>(i), t, err), 0) << err;
  }
  return t;
}

TEST(HelpCompiler, TopicsTextAndReferencesRoundTrip) {
  // Topic 7 refers to 12 and 3 before either is defined, so references can be checked only when
  // the whole source has been read.
  const std::string src =
      "# the index\n"
      "\n"
      "@topic 7   Main menu  \n"
      "Pick {Catalogs|12} or {DOS Files|3}.   \n"
      "\n"
      "# a comment inside a topic is dropped\n"
      "Braces {{like}} these; a\ttab.\r\n"
      "Box \xe2\x94\x80\xe2\x94\x90 arrow \xe2\x86\x92 shade \xe2\x96\x91\n"
      "\n"
      "\n"
      "@topic 3\n"
      "@topic 12 Catalogs\n"
      "Back to {the menu|7}\n";
  auto bytes = compile_ok(src);

  whelpfile::Topic t = topic_of(bytes, 7);
  EXPECT_EQ(t.title, "Main menu");
  ASSERT_EQ(t.lines.size(), 4u);  // the trailing blank lines are dropped, the inner one kept
  EXPECT_EQ(t.lines[0].text, "Pick Catalogs or DOS Files.");
  ASSERT_EQ(t.lines[0].refs.size(), 2u);
  // Columns and lengths count the text as shown, without braces, bar or number. "Pick " puts
  // Catalogs at 5, and 5 + 8 + 4 for " or " puts DOS Files at 17.
  EXPECT_EQ(t.lines[0].refs[0].column, 5);
  EXPECT_EQ(t.lines[0].refs[0].length, 8);
  EXPECT_EQ(t.lines[0].refs[0].category, 12);
  EXPECT_EQ(t.lines[0].refs[1].column, 17);
  EXPECT_EQ(t.lines[0].refs[1].length, 9);
  EXPECT_EQ(t.lines[0].refs[1].category, 3);
  EXPECT_EQ(t.lines[1].text, "");
  // Doubled braces come out single, the carriage return is dropped, and the tab moves from column
  // 22 to 24, which gives two spaces.
  EXPECT_EQ(t.lines[2].text, "Braces {like} these; a  tab.");
  // Each UTF-8 character becomes one byte of code page 437, so a byte offset in the text is also a
  // screen column.
  EXPECT_EQ(t.lines[3].text, "Box \xc4\xbf arrow \x1a shade \xb0");

  whelpfile::Topic empty = topic_of(bytes, 3);
  EXPECT_EQ(empty.title, "");
  EXPECT_TRUE(empty.lines.empty());
  EXPECT_EQ(topic_of(bytes, 12).lines.at(0).refs.at(0).category, 7);
}

TEST(HelpCompiler, LineOfExactly68ShownCharactersFits) {
  std::string shown(60, 'x');
  // The source line has 72 characters, but the brace, bar, number and closing brace are not shown:
  // 60 + 8 = 68 count towards the width.
  auto bytes = compile_ok("@topic 1 T\n{" + shown + "|1}12345678\n");
  EXPECT_EQ(topic_of(bytes, 1).lines.at(0).text.size(), 68u);
}

TEST(HelpCompiler, FaultySourcesAreRefusedNamingTheLine) {
  struct Case {
    const char* source;
    int line;
    const char* says;
  };
  // The two long sources are named variables because the table keeps only pointers into them, so
  // they must outlive it.
  const std::string wide = "@topic 1 T\n" + std::string(69, 'w') + "\n";
  const std::string wide_title = "@topic 1 " + std::string(65, 't') + "\n";
  const Case cases[] = {
      {wide.c_str(), 2, "69 characters"},
      {wide_title.c_str(), 1, "title"},
      {"@topic 1 A\n@topic 2 B\n@topic 1 C\n", 3, "already defined on line 1"},
      {"@topic 1 A\nsee {this|9}\n", 2, "category 9, which has no topic"},
      {"stray text\n@topic 1 A\n", 1, "before the first @topic"},
      {"@topic x Title\n", 1, "category number"},
      {"@topic 32768 Big\n", 1, "out of range"},
      {"@topic 5X\n", 1, "category number"},
      {"@topicx 5\n", 1, "@topic N Title"},
      {"@topic 1 A\nok\n{open|1\n", 3, "must end with"},
      {"@topic 1 A\n{never closed\n", 2, "not closed"},
      {"@topic 1 A\na } brace\n", 2, "lone '}'"},
      {"@topic 1 A\n{|1}\n", 2, "no text"},
      {"@topic 1 A\n{a{b|1}\n", 2, "brace inside"},
      {"@topic 1 A\nsmile \xf0\x9f\x98\x80\n", 2, "U+1F600"},
      {"@topic 1 A\nbad \xc3\n", 2, "UTF-8"},
      {"@topic 1 A\noverlong \xc0\xaf\n", 2, "UTF-8"},
      {"@topic 1 A\nbell \x07\n", 2, "control character"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> out;
    std::vector<std::string> errors;
    int n = khelpc::compile(c.source, "t.src", out, errors);
    // The result is the number of errors. Each source has exactly one fault, so a second message
    // would mean that the compiler stumbled over the same fault again.
    EXPECT_EQ(n, 1) << c.source;
    EXPECT_TRUE(out.empty()) << c.source;
    ASSERT_EQ(errors.size(), 1u) << c.source;
    std::string want = "t.src:" + std::to_string(c.line) + ": ";
    // Searching backwards from position 0 can match only at the start, so the message must begin
    // with the file name and line.
    EXPECT_EQ(errors[0].rfind(want, 0), 0u) << errors[0];
    EXPECT_NE(errors[0].find(c.says), std::string::npos) << errors[0];
  }
}

TEST(HelpCompiler, ReportsEveryErrorNotJustTheFirst) {
  std::vector<uint8_t> out;
  std::vector<std::string> errors;
  // The three faults are a reference to the undefined topic 2, a line of 70 characters and a
  // second topic 1. They are found by different checks, so none of them may stop the others.
  int n = khelpc::compile("@topic 1 A\n{x|2}\n" + std::string(70, 'a') + "\n@topic 1 B\n",
                          "t.src", out, errors);
  EXPECT_EQ(n, 3);
  EXPECT_TRUE(out.empty());
}

// Every shortened file and every single damaged byte is either refused with a reason or
// decodes into topics that respect the layout's limits; the sanitizers watch the reads.
TEST(HelpFileReader, DamagedFilesAreRefusedOrStayInBounds) {
  auto good = compile_ok("@topic 1 One\nline {ref|2}\n\n@topic 2 Two\nx\n");
  // A file may pass parse and still hold a damaged topic, so both steps may refuse, but each must
  // give a reason. What does decode is measured against the limits.
  auto check = [](std::vector<uint8_t> bytes) {
    whelpfile::File f;
    std::string err;
    if (whelpfile::parse(std::move(bytes), f, err) != 0) {
      EXPECT_FALSE(err.empty());
      return;
    }
    for (size_t i = 0; i < f.index.size(); ++i) {
      whelpfile::Topic t;
      if (whelpfile::topic(f, i, t, err) != 0) {
        EXPECT_FALSE(err.empty());
        // One refused topic does not end the check, since the others in the index can still be
        // decoded.
        continue;
      }
      EXPECT_LE(t.title.size(), size_t{whelpfile::kMaxTitle});
      for (const auto& l : t.lines) {
        EXPECT_LE(l.text.size(), size_t{whelpfile::kMaxLineWidth});
        // A reference must end within its line, because column and length are used to pick out
        // part of that text.
        for (const auto& r : l.refs)
          EXPECT_LE(size_t(r.column + r.length), l.text.size());
      }
    }
  };
  // Runs from the empty file to one byte short of the full one. Here parse itself must refuse; a
  // cut may not go unnoticed until a topic is read.
  for (size_t len = 0; len < good.size(); ++len) {
    std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<long>(len));
    whelpfile::File f;
    std::string err;
    EXPECT_NE(whelpfile::parse(cut, f, err), 0) << "length " << len;
  }
  for (size_t i = 0; i < good.size(); ++i)
    for (int v : {0x00, 0x01, 0x7f, 0xff}) {
      // A fresh copy each time keeps the damage to one byte. Where the value equals the byte
      // already there, the file is unchanged and simply has to pass the check.
      auto bad = good;
      bad[i] = static_cast<uint8_t>(v);
      check(bad);
    }
}

TEST(HelpFileReader, FindsTheFileWhateverTheCaseOfItsName) {
  auto dir = std::filesystem::temp_directory_path() / ("khelp" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  auto bytes = compile_ok("@topic 4 Four\nhello\n");
  {
    // The stream closes at the end of this statement, so the whole file is on disk before load
    // opens it.
    std::ofstream(dir / "kestrane.hlp", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
  }
  whelpfile::File f;
  std::string err;
  EXPECT_EQ(whelpfile::load((dir / "KESTRANE.HLP").c_str(), f, err), 0) << err;
  // The file has a single topic, so category 4 is found at index 0; find returns the place in the
  // index, not the category.
  EXPECT_EQ(whelpfile::find(f, 4), 0);
  EXPECT_NE(whelpfile::load((dir / "MISSING.HLP").c_str(), f, err), 0);
  EXPECT_NE(err.find("MISSING.HLP"), std::string::npos) << err;
  std::filesystem::remove_all(dir);
}

}  // namespace
