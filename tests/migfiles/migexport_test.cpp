// kestrane where and kestrane export, run as a script runs them, over a home with two
// catalogs: the lines, the CSV quoting of a description that holds a comma and a quote,
// JSON lines that parse.
#include <cstring>
#include <sstream>

#include "catalog/catalog.h"
#include "engine/dbtalk.h"
#include "migfiles/migexport.h"
#include "migfiles/migfixture.h"
#include "tool_run.h"

namespace {

// A strict reader of one JSON value: true when text is exactly one object, array, string,
// number, true, false or null.
struct Json {
  // Held by reference, so the text must outlive the reader; i is the next byte to read.
  const std::string& s;
  size_t i = 0;
  void ws() {
    while (i < s.size() && std::strchr(" \t\r\n", s[i]) != nullptr) ++i;
  }
  // compare() cuts the length at the end of the text, so a short tail such as "tru" is just
  // unequal. i moves only on a match, which lets value() try one literal after another from the
  // same place.
  bool lit(const char* w) {
    size_t n = std::strlen(w);
    if (s.compare(i, n, w) != 0) return false;
    i += n;
    return true;
  }
  bool string() {
    if (i >= s.size() || s[i++] != '"') return false;
    while (i < s.size() && s[i] != '"') {
      auto c = static_cast<unsigned char>(s[i]);
      // A raw control byte inside a string is refused, so the exporter has to escape it.
      if (c < 0x20) return false;
      if (c == '\\') {
        // Steps onto the escaped character, so that an escaped quote does not end the loop.
        if (++i >= s.size()) return false;
        if (s[i] == 'u') {
          for (int k = 1; k <= 4; ++k)
            if (i + k >= s.size() || !std::isxdigit(static_cast<unsigned char>(s[i + k]))) return false;
          // Stops on the last hex digit; the common ++i below passes it.
          i += 4;
        } else if (std::strchr("\"\\/bfnrt", s[i]) == nullptr) {
          return false;
        }
      }
      ++i;
    }
    // True only when the loop stopped at a closing quote, which is consumed; text that ran out
    // gives false.
    return i++ < s.size();
  }
  bool number() {
    size_t start = i;
    if (i < s.size() && s[i] == '-') ++i;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
    // i > start comes first: it makes s[i - 1] a byte of this number, and a lone minus is then
    // refused.
    return i > start && s[i - 1] != '-';
  }
  // Reads one value with the blanks around it, calling itself for members and elements. After a
  // failure i may stand anywhere, so callers give up at once.
  bool value() {
    ws();
    if (i >= s.size()) return false;
    bool ok = false;
    if (s[i] == '{' || s[i] == '[') {
      char close = s[i] == '{' ? '}' : ']';
      bool obj = s[i++] == '{';
      ws();
      // The empty container is settled here, so the loop below can demand an element each time: in
      // "[1,]" value() meets the bracket and fails.
      if (i < s.size() && s[i] == close) {
        ++i;
        ok = true;
      } else {
        for (;;) {
          if (obj) {
            ws();
            if (!string()) return false;
            ws();
            if (i >= s.size() || s[i++] != ':') return false;
          }
          if (!value()) return false;
          ws();
          if (i < s.size() && s[i] == ',') {
            ++i;
            continue;
          }
          ok = i < s.size() && s[i++] == close;
          break;
        }
      }
    } else if (s[i] == '"') {
      ok = string();
    } else {
      ok = lit("true") || lit("false") || lit("null") || number();
    }
    ws();
    return ok;
  }
};
bool valid_json(const std::string& line) {
  Json j{line};
  // The end check refuses anything after the first value, such as two objects run together on one
  // line.
  return j.value() && j.i == line.size();
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  // getline drops the newline but keeps a carriage return, so CSV rows still end in \r. A final
  // newline adds no empty line, so row counts are exact.
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

struct Listings : MigTest {
  void SetUp() override {
    MigTest::SetUp();
    add_catalog("WORK", "001");
    add_disk(1, 1457664);
    add_disk(2, 1457664);
    kdb::currency_index report = add_file("REPORT.TXT", 100000, {1, 2}, "C:\\DOCS\\");
    // Makes REPORT.TXT current again, so that the read and the update below act on that record. It
    // is read whole first to keep the fields add_file set.
    ASSERT_EQ(DbRecordUpdCurrency("rCatFile", &report), 0);
    rCatFileType f{};
    ASSERT_EQ(DbRecordGetCurrent("rCatFile", &f), 0);
    std::strcpy(f.acFileDescription, "Q2, \"final\" draft");
    f.CRC32 = 0xCBF43926;
    ASSERT_EQ(DbRecordUpdate("rCatFile", &f), 0);
    // No diskettes: this is the file with "-" for its place and an empty extents list.
    add_file("NOTES.TXT", 0, {});
    // Added after WORK, so output with Home first shows sorting by name and not the order of
    // adding.
    add_catalog("Home", "002");
    add_disk(1, 1457664);
    add_file("LETTER.DOC", 2500, {1}, "C:\\PRIVATE\\REPORTS\\");
    ASSERT_EQ(DbClose(), 0);
  }
  ToolRun run(const std::string& args) { return run_tool(dir, "kestrane", args); }
};

TEST_F(Listings, WhereFindsNamesAndPathsInEveryCatalog) {
  // The lower-case word matches REPORT.TXT by its name and LETTER.DOC only by its REPORTS
  // directory.
  ToolRun r = run("where report");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out,
            "Home  C:\\PRIVATE\\REPORTS\\LETTER.DOC  2500  07-04-25  002-001\n"
            "WORK  C:\\DOCS\\REPORT.TXT  100000  07-04-25  001-001,001-002\n");
  ToolRun empty = run("where notes.txt");
  EXPECT_EQ(empty.status, 0);
  EXPECT_EQ(empty.out, "WORK  C:\\DATA\\NOTES.TXT  0  07-04-25  -\n");
  ToolRun none = run("where NOWHERE");
  // Finding nothing is status 1 with no output; a missing search text is status 2.
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(run("where").status, 2);
}

TEST_F(Listings, WhereDiskTellsWhatItsLossCosts) {
  ToolRun second = run("where --disk 001-002");
  EXPECT_EQ(second.status, 0) << second.out;
  EXPECT_NE(second.out.find("REPORT.TXT"), std::string::npos) << second.out;
  EXPECT_NE(second.out.find("partly on it (also on 001-001)"), std::string::npos) << second.out;
  EXPECT_EQ(second.out.find("LETTER.DOC"), std::string::npos) << second.out;
  ToolRun other = run("where --disk 002-001");
  EXPECT_NE(other.out.find("LETTER.DOC"), std::string::npos) << other.out;
  EXPECT_NE(other.out.find("wholly on it"), std::string::npos) << other.out;

  struct Case {
    const char* args;
    // 1 for a well-formed key that names no diskette, 2 for a malformed key, a missing one or a
    // search text beside it.
    int status;
  };
  for (const Case& c : {Case{"where --disk 001-009", 1}, Case{"where --disk 1-2", 2},
                        Case{"where --disk 001-001 report", 2}, Case{"where --disk", 2}})
    EXPECT_EQ(run(c.args).status, c.status) << c.args;
}

TEST_F(Listings, ExportAsCsvAndJson) {
  ToolRun csv = run("export --catalog work");
  ASSERT_EQ(csv.status, 0) << csv.out;
  std::vector<std::string> rows = lines_of(csv.out);
  // The header and WORK's two files.
  ASSERT_EQ(rows.size(), 3u) << csv.out;
  EXPECT_EQ(rows[0].rfind("catalog,catalog_number,name,path,size,file_date,", 0), 0u) << rows[0];
  // The catalog's files in set order: by name.
  EXPECT_EQ(rows[1].rfind("WORK,001,NOTES.TXT,", 0), 0u) << rows[1];
  // 100000 bytes over two diskettes make 50000 on each, from byte 30 to 30 + 50000 - 1 = 50029,
  // the end included. The description is quoted for its comma, with its inner quotes doubled.
  EXPECT_EQ(rows[2],
            "WORK,001,REPORT.TXT,C:\\DOCS\\,100000,2025-07-04T13:30:00,2026-01-15T00:00:00,0,2,1,no,CBF43926,"
            "\"Q2, \"\"final\"\" draft\",001-001:30-50029;001-002:30-50029\r");
  // A catalog can be given by number too: 2 finds 002, Home, which gives the header and one file.
  EXPECT_EQ(lines_of(run("export --catalog 2").out).size(), 2u);

  ToolRun json = run("export --json");
  ASSERT_EQ(json.status, 0) << json.out;
  std::vector<std::string> objects = lines_of(json.out);
  ASSERT_EQ(objects.size(), 3u) << json.out;
  for (const std::string& o : objects) EXPECT_TRUE(valid_json(o)) << o;
  // Catalogs by name, Home before WORK.
  EXPECT_NE(objects[0].find("\"catalog\":\"Home\""), std::string::npos) << objects[0];
  EXPECT_NE(objects[1].find("\"extents\":[]"), std::string::npos) << objects[1];
  EXPECT_NE(objects[2].find("\"description\":\"Q2, \\\"final\\\" draft\""), std::string::npos) << objects[2];
  EXPECT_NE(objects[2].find("\"extents\":[{\"disk\":\"001-001\",\"start\":30,\"end\":50029},"), std::string::npos)
      << objects[2];

  ToolRun unknown = run("export --catalog NOPE");
  EXPECT_EQ(unknown.status, 2);
  EXPECT_NE(unknown.out.find("kestrane: no catalog NOPE"), std::string::npos) << unknown.out;
}

// Text from the catalog goes out as UTF-8, and a control byte cannot break a JSON line.
TEST(ExportText, DosTextBecomesUtf8AndEscaped) {
  // Zeroed, so the file date is 0 and must come out as null.
  ListedFile f{};
  std::strcpy(f.cat.acCatName, "W");
  std::strcpy(f.file.acFileName, "A.TXT");
  // Byte 0x82 is e-acute in the DOS code page, C3 A9 in UTF-8. The blank after each hex escape
  // also ends it, since such an escape takes every hex digit that follows.
  std::strcpy(f.file.acFileDescription, "caf\x82 \x01 \\");
  std::string line = ExportJsonLine(f);
  EXPECT_TRUE(valid_json(line.substr(0, line.size() - 1))) << line;
  EXPECT_NE(line.find("\"description\":\"caf\xC3\xA9 \\u0001 \\\\\""), std::string::npos) << line;
  EXPECT_NE(line.find("\"file_date\":null"), std::string::npos) << line;
  // With no comma or quote in it the field stays unquoted, and the control byte and the backslash
  // pass unescaped, unlike in JSON.
  EXPECT_NE(ExportCsvRow(f).find(",caf\xC3\xA9 \x01 \\,"), std::string::npos);
}

}  // namespace
