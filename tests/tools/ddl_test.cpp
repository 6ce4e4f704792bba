// The schema language: what it accepts, and that every schema the engine could not serve is
// refused with a message on the line at fault.
#include "kddl/ddl.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Gives one line per diagnostic and an empty string for none; used as the failure text of the
// assertions below.
std::string all_diags(const std::vector<kddl::Diag>& d) {
  std::string s;
  for (const auto& x : d) s += kddl::format_diag("t.ddl", x) + "\n";
  return s;
}

// The text also exercises a trailing comment, a blank line and tab indentation. The two sets join
// the same records in opposite directions, which is accepted, unlike declaring one direction
// twice.
TEST(DdlParse, TypesLengthsKeysAndSets) {
  const char* text =
      "prefix ab_1   # comment\n"
      "\n"
      "record rOwner\n"
      "  field a char 5 key\n"
      "  field b short\n"
      "  field c int 2 key 3\n"
      "  field d long key\n"
      "  field e float\n"
      "  field f double\n"
      "  field g ushort\n"
      "  field h uint\n"
      "  field i ulong\n"
      "  field j uchar 1\n"
      "end\n"
      "record rMember\n"
      "\tfield x char 1\n"
      "end\n"
      "set rOwner rMember sorted x\n"
      "set rMember rOwner appended\n";
  kddl::Schema s;
  std::vector<kddl::Diag> d;
  ASSERT_EQ(kddl::parse(text, s, d), 0) << all_diags(d);
  EXPECT_EQ(s.prefix, "ab_1");
  ASSERT_EQ(s.records.size(), 2u);
  const auto& f = s.records[0].fields;
  // The loop below indexes want by f.size(), so a wrong count has to stop the test here.
  ASSERT_EQ(f.size(), 10u);
  struct Want { const char* name; int type; int len; bool key; int keynum; };
  // The unsigned types are the signed codes with 0x80 added, as in short 0x02 and ushort 0x82.
  // Keys without a number are numbered apart from the explicit one: a gets 0, c asks for 3, and d
  // gets 1, not 4.
  const Want want[] = {
      {"a", 0x01, 5, true, 0},  {"b", 0x02, 2, false, 0}, {"c", 0x04, 2, true, 3},
      {"d", 0x08, 4, true, 1},  {"e", 0x10, 4, false, 0}, {"f", 0x20, 8, false, 0},
      {"g", 0x82, 2, false, 0}, {"h", 0x84, 2, false, 0}, {"i", 0x88, 4, false, 0},
      {"j", 0x81, 1, false, 0},
  };
  for (std::size_t i = 0; i < f.size(); ++i) {
    SCOPED_TRACE(want[i].name);
    EXPECT_EQ(f[i].name, want[i].name);
    EXPECT_EQ(f[i].type, want[i].type);
    EXPECT_EQ(f[i].len, want[i].len);
    EXPECT_EQ(f[i].key, want[i].key);
    // For a field that is not a key, the 0 in the table is only a filler and is not compared.
    if (want[i].key) {
      EXPECT_EQ(f[i].keynum, want[i].keynum);
    }
  }
  ASSERT_EQ(s.sets.size(), 2u);
  EXPECT_TRUE(s.sets[0].sorted);
  EXPECT_EQ(s.sets[0].sortfield, "x");
  EXPECT_FALSE(s.sets[1].sorted);
  EXPECT_EQ(s.sets[1].owner, "rMember");
}

// A well-formed schema that each case breaks at one place.
std::string with(const std::string& records, const std::string& sets = "") {
  return "prefix kt\n" + records + sets;
}

TEST(DdlParse, RefusalsNameTheLine) {
  // Nine keys are one over the limit. The refusal is expected on the record's line, 2, and not on
  // that of the ninth field.
  const std::string nine_keys = [] {
    std::string s = "record rK\n";
    for (int i = 0; i < 9; ++i) s += "  field k" + std::to_string(i) + " int key\n";
    return s + "end\n";
  }();
  // line counts from 1, with 0 for faults of the whole text such as a missing prefix. message is
  // only a part of the expected text.
  struct Case { std::string text; int line; const char* message; };
  // The slot cases sit just past the 1024-byte limit. A 1019-byte field plus the 6-byte header
  // gives 1025. A 1018-byte field would fit exactly, but being a set member adds 12 bytes of
  // pointers, giving 1036. In the last case the explicit length carries the text past the embedded
  // NUL, where a plain C string would end.
  const Case cases[] = {
      {with(nine_keys), 2, "record rK has 9 keys; at most 8"},
      {with("record rA\n field a char 1019\nend\n"), 2, "needs a slot of 1025 bytes"},
      {with("record rA\n field a char 1018\nend\nrecord rB\n field b int\nend\n",
            "set rB rA appended\n"), 2, "needs a slot of 1036 bytes"},
      {with("record rA\n field a char 1025\nend\n"), 2, "1025 bytes long; a slot holds at most 1024"},
      {with("record rA\n field a int\nend\nrecord rB\n field b int\nend\n", "set rA rB sorted c\n"),
       8, "sort field c is not a field of rB"},
      {with("record rA\n field a int\nend\n", "set rA rZ appended\n"), 5, "set member rZ is not a record type"},
      {with("record rA\n field a int\nend\n", "set rA rA appended\n"), 5, "must be different record types"},
      {with("record rA\n field a int\nend\nrecord rB\n field b int\nend\n",
            "set rA rB appended\nset rA rB sorted b\n"), 9, "declared twice"},
      {with("record rA\n field a int\nend\nrecord rA\n field b int\nend\n"), 5,
       "record rA is already defined on line 2"},
      {with("record rA\n field a int\n field a long\nend\n"), 4, "field a appears twice in record rA"},
      {with("record rA\n field a int key 2\n field b int key 2\nend\n"), 4,
       "key number 2 of field b is already used by field a"},
      {with("record rA\n field a int key 8\nend\n"), 3, "out of range 0..7"},
      {with("record rA\n field a int 4\nend\n"), 3, "type int is 2 bytes, not 4"},
      {with("record rA\n field a char\nend\n"), 3, "type char needs a length"},
      {with("record rA\n field a char 0\nend\n"), 3, "has length 0"},
      {with("record rA\n field a text 4\nend\n"), 3, "unknown type 'text'"},
      {with("record rA\n field a int extra\nend\n"), 3, "unexpected 'extra'"},
      {with("record rA\nend\n"), 2, "record rA has no fields"},
      {with("record rA\n field a int\n"), 2, "record rA has no 'end'"},
      {with("record rA\n field a int\nrecord rB\n"), 4, "missing 'end'"},
      {with("end\n"), 2, "'end' without a record"},
      {with("field a int\n"), 2, "'field' outside a record block"},
      {with("record 9lives\n"), 2, "bad record name '9lives'"},
      {with("record r" + std::string(31, 'x') + "\n field a int\nend\n"), 2, "bad record name"},
      {with("record rA\n field a int\nend\n", "set rA rB in order\n"), 5, "'appended' or 'sorted FIELD'"},
      {with("record rA\n field a int\nend\nprefix again\n"), 5, "second 'prefix' (first on line 1)"},
      {"prefix abcde\nrecord rA\n field a int\nend\n", 1, "bad file prefix 'abcde'"},
      {"prefix a/b\nrecord rA\n field a int\nend\n", 1, "bad file prefix"},
      {"record rA\n field a int\nend\n", 0, "no 'prefix' statement"},
      {"prefix kt\n", 0, "no record types"},
      {with("table rA\n"), 2, "unknown statement 'table'"},
      {with(std::string("record rA\n field a int\0 x\nend\n", 31)), 3, "NUL byte"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // A fresh schema and list for each case, so that a diagnostic left from an earlier one cannot
    // satisfy the search.
    kddl::Schema s;
    std::vector<kddl::Diag> d;
    EXPECT_EQ(kddl::parse(c.text, s, d), 1);
    // Line and message must match in the same diagnostic. Further diagnostics are tolerated, since
    // one fault may lead to others.
    bool found = false;
    for (const auto& x : d)
      if (x.line == c.line && x.message.find(c.message) != std::string::npos) found = true;
    EXPECT_TRUE(found) << "wanted line " << c.line << ": " << c.message << "\ngot:\n" << all_diags(d);
  }
}

// The accepted side of the limits whose refusals are tested above: exactly 8 keys and exactly 1024
// bytes. Both sides together catch a limit that is off by one.
TEST(DdlParse, EightKeysAndAFullSlotAreAccepted) {
  std::string s = "prefix kt\nrecord rK\n";
  for (int i = 0; i < 8; ++i) s += "  field k" + std::to_string(i) + " int key\n";
  s += "  field pad char 1002\nend\n";  // 6 + 16 + 1002 = 1024
  kddl::Schema sc;
  std::vector<kddl::Diag> d;
  EXPECT_EQ(kddl::parse(s, sc, d), 0) << all_diags(d);
  ASSERT_EQ(sc.records.size(), 1u);
  // Unnumbered keys get their numbers in declaration order, and pad, which is no key, takes none.
  std::vector<int> nums;
  for (const auto& f : sc.records[0].fields)
    if (f.key) nums.push_back(f.keynum);
  EXPECT_EQ(nums, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
}

// rZeta is declared first but sorts after rAlpha, so the test would notice numbering by
// declaration order.
TEST(DdlCompile, BuildsNumberedTablesAndReportsBuilderRefusalsOnTheirLine) {
  const char* text =
      "prefix kt\n"
      "record rZeta\n field z long key\nend\n"
      "record rAlpha\n field a char 3 key\n field b int\nend\n"
      "set rZeta rAlpha sorted b\n";
  kddl::Schema s;
  std::vector<kddl::Diag> d;
  ASSERT_EQ(kddl::parse(text, s, d), 0) << all_diags(d);
  kdb::Dictionary dict;
  ASSERT_EQ(kddl::compile(s, dict, d), 0) << all_diags(d);
  ASSERT_EQ(dict.records.size(), 2u);
  EXPECT_STREQ(dict.records[0].recname, "rAlpha");  // sorted by name, numbered from 0
  // ownercount is the number of sets a record is a member of, and membercount the number it owns;
  // rAlpha and rZeta have one each.
  EXPECT_EQ(dict.records[0].ownercount, 1);
  EXPECT_EQ(dict.records[1].membercount, 1);
  ASSERT_EQ(dict.members.size(), 1u);
  EXPECT_EQ(dict.members[0].memberrec, 0);
  // Sort fields are numbered within the member record: a is 0 and b is 1. A setflags of 1 marks
  // the set as sorted; an appended set has 0.
  EXPECT_EQ(dict.members[0].sortfield, 1);
  EXPECT_EQ(dict.members[0].setflags, 1);
  // What the file says about its writer.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(dict.header.reserved), kddl::kHeaderText.size()),
            kddl::kHeaderText);

  // A key too long for a page to hold two entries is the builder's refusal.
  d.clear();
  // The parser accepts this because 6 + 300 bytes fit a slot. Only compile looks at key pages,
  // where two entries of 4 + 300 bytes would need 608 of a page's 512.
  ASSERT_EQ(kddl::parse("prefix kt\nrecord rA\n field a char 300 key\nend\n", s, d), 0);
  EXPECT_EQ(kddl::compile(s, dict, d), 1);
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].line, 3);
  EXPECT_NE(d[0].message.find("key field is at most"), std::string::npos) << d[0].message;
}

}  // namespace
