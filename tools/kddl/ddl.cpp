// Parser and checker of the schema language (described in ddl.h). The parser keeps going
// after a bad line so one run reports every problem; the checks run only on what parsed.
#include "kddl/ddl.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

namespace kddl {
namespace {

// One word of the type column: the code and byte size that Parser::field() copies into the field
// definition.
struct TypeName {
  std::string_view name;
  uint8_t code;
  uint16_t size;  // 0: the length is given
};

// Sizes belong to the schema language, not to the host compiler: int is 2 bytes and long 4. An
// unsigned type has the code of its signed twin with 0x80 added, as in 0x02 and 0x82. The array
// count must match the rows, since a missing row would leave a zeroed entry with an empty name.
constexpr std::array<TypeName, 10> kTypes{{
    {"char", 0x01, 0}, {"uchar", 0x81, 0}, {"short", 0x02, 2},  {"int", 0x04, 2},
    {"long", 0x08, 4}, {"float", 0x10, 4}, {"double", 0x20, 8}, {"ushort", 0x82, 2},
    {"uint", 0x84, 2}, {"ulong", 0x88, 4},
}};

// The match is exact and case-sensitive. The pointer returned leads into the constant table, so it
// stays valid; nullptr means no such type.
const TypeName* find_type(std::string_view w) {
  for (const auto& t : kTypes)
    if (t.name == w) return &t;
  return nullptr;
}

// Character ranges are spelled out so that the locale has no say. A leading '_' is accepted and a
// leading digit is not: "_a1" passes, "1a" fails.
bool is_name(std::string_view w) {
  if (w.empty() || w.size() > kMaxName) return false;
  if (w[0] >= '0' && w[0] <= '9') return false;
  return std::all_of(w.begin(), w.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
}

// Looser than is_name() on characters: '-' is allowed, and a digit or '-' may come first.
bool is_prefix(std::string_view w) {
  if (w.empty() || w.size() > kMaxPrefix) return false;
  return std::all_of(w.begin(), w.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
  });
}

// A decimal number in [0, limit]; false for anything else (sign, hex, overflow).
bool parse_number(std::string_view w, unsigned long limit, unsigned long& out) {
  // Six digits keep v at or below 999999, so the sum below cannot overflow before it is compared
  // with limit. Leading zeros count towards the six.
  if (w.empty() || w.size() > 6) return false;
  unsigned long v = 0;
  for (char c : w) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<unsigned long>(c - '0');
  }
  // out is written only on success; callers keep their own value after a false.
  if (v > limit) return false;
  out = v;
  return true;
}

// The words are views into line, so the text given to parse() must outlive them. '\r' counts as a
// blank, which makes CRLF files read like LF ones.
std::vector<std::string_view> split_words(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    // '#' starts a comment even in the middle of a word, because the scan below stops at it too:
    // "name#x" yields just "name".
    if (i >= line.size() || line[i] == '#') break;
    std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' && line[i] != '#')
      ++i;
    words.push_back(line.substr(start, i - start));
  }
  return words;
}

std::string quoted(std::string_view w) {
  // Shown in messages; outside bytes are printed only when plain.
  std::string s = "'";
  // Bytes from 0x80 up become '?' whether char is signed (they fail the first test) or unsigned
  // (they fail the second).
  for (char c : w) s += (c >= 0x20 && c < 0x7f) ? c : '?';
  return s + "'";
}

// State carried from line to line while parse() feeds statement(). A refused statement adds a
// diagnostic and has no other effect, so reading goes on with the next line.
struct Parser {
  Schema& schema;
  std::vector<Diag>& diags;
  // The record block being read. Records are appended only while no block is open, so
  // the pointer never outlives a growth of the vector.
  RecordDef* open = nullptr;

  void error(int line, std::string msg) { diags.push_back({line, std::move(msg)}); }

  // Reads "field NAME TYPE [LENGTH] [key [NUMBER]]", with i moving over the optional parts. The
  // field is appended only at the very end, so a line with any error leaves no trace in the
  // record.
  void field(int line, const std::vector<std::string_view>& w) {
    if (!open) return error(line, "'field' outside a record block");
    if (w.size() < 3) return error(line, "'field' needs a name and a type");
    FieldDef f;
    f.line = line;
    if (!is_name(w[1])) return error(line, "bad field name " + quoted(w[1]));
    f.name = w[1];
    const TypeName* t = find_type(w[2]);
    if (!t) return error(line, "unknown type " + quoted(w[2]) + " of field " + f.name);
    f.type = t->code;
    std::size_t i = 3;
    unsigned long len = 0;
    // A word that is not a number up to 65535 is not consumed here. "short key" thus falls through
    // to the fixed size, while "char 70000" ends up reported as needing a length.
    if (i < w.size() && parse_number(w[i], 65535, len)) {
      ++i;
      // A fixed-size type may repeat its own size: "short 2" passes, "short 4" does not. Past this
      // test, a zero length can only come from char or uchar.
      if (t->size != 0 && len != t->size)
        return error(line, "field " + f.name + ": type " + std::string(t->name) + " is " +
                               std::to_string(t->size) + " bytes, not " + std::to_string(len));
      if (len == 0) return error(line, "field " + f.name + " has length 0");
      f.len = static_cast<uint16_t>(len);
    } else if (t->size != 0) {
      f.len = t->size;
    } else {
      return error(line, "field " + f.name + ": type " + std::string(t->name) + " needs a length");
    }
    if (i < w.size() && w[i] == "key") {
      ++i;
      f.key = true;
      unsigned long n = 0;
      if (i < w.size()) {
        // The limit is wider than the key range on purpose: 8 gets the out-of-range message below,
        // and only a word that is no such number is called bad.
        if (!parse_number(w[i], 65535, n))
          return error(line, "bad key number " + quoted(w[i]) + " of field " + f.name);
        // This bound also keeps a written number from ever equaling 0xffff, the mark for a key
        // still without a number.
        if (n >= kMaxKeys)
          return error(line, "key number " + std::to_string(n) + " of field " + f.name +
                                 " is out of range 0..7");
        ++i;
        f.keynum = static_cast<uint16_t>(n);
      } else {
        f.keynum = 0xffff;  // assigned when the record block ends
      }
    }
    if (i < w.size()) return error(line, "unexpected " + quoted(w[i]) + " after field " + f.name);
    open->fields.push_back(std::move(f));
  }

  // Checks only the form of the line. Owner, member and sort field are looked up in check_schema()
  // after the whole text is read, so a set may stand before the records it names.
  void set(int line, const std::vector<std::string_view>& w) {
    if (open) return error(line, "'set' inside record " + open->name + " (missing 'end'?)");
    SetDef s;
    s.line = line;
    if (w.size() < 4) return error(line, "'set' needs an owner, a member and an order");
    if (!is_name(w[1])) return error(line, "bad owner name " + quoted(w[1]));
    if (!is_name(w[2])) return error(line, "bad member name " + quoted(w[2]));
    s.owner = w[1];
    s.member = w[2];
    if (w[3] == "appended") {
      if (w.size() > 4) return error(line, "unexpected " + quoted(w[4]) + " after 'appended'");
    } else if (w[3] == "sorted") {
      if (w.size() < 5) return error(line, "'sorted' needs the member field to sort on");
      if (!is_name(w[4])) return error(line, "bad sort field name " + quoted(w[4]));
      if (w.size() > 5) return error(line, "unexpected " + quoted(w[5]) + " after the sort field");
      s.sorted = true;
      s.sortfield = w[4];
    } else {
      return error(line, "set order must be 'appended' or 'sorted FIELD', not " + quoted(w[3]));
    }
    schema.sets.push_back(std::move(s));
  }

  // Checks of one finished record block: names, key numbers, length.
  void close_record(RecordDef& r) {
    // Runs at 'end', and from parse() for a block left open, so key numbers are settled in both
    // cases.
    if (r.fields.empty()) error(r.line, "record " + r.name + " has no fields");
    std::set<std::string> names;
    std::map<uint16_t, std::string> keys;
    std::size_t nkeys = 0;
    unsigned long reclen = 0;
    for (auto& f : r.fields) {
      if (!names.insert(f.name).second)
        error(f.line, "field " + f.name + " appears twice in record " + r.name);
      reclen += f.len;
      if (!f.key) continue;
      ++nkeys;
      if (f.keynum != 0xffff) {
        // emplace() keeps the first holder of a number, so with three fields on key 2 both later
        // ones are reported against the first.
        auto [it, fresh] = keys.emplace(f.keynum, f.name);
        if (!fresh)
          error(f.line, "key number " + std::to_string(f.keynum) + " of field " + f.name +
                            " is already used by field " + it->second);
      }
    }
    if (nkeys > kMaxKeys)
      error(r.line, "record " + r.name + " has " + std::to_string(nkeys) + " keys; at most 8");
    // Unnumbered keys take the lowest free numbers, in field order.
    uint16_t next = 0;
    // Numbers written in the schema were all collected by the loop above, wherever they stand.
    // Keys a, b 0 and c therefore become a = 1, b = 0, c = 2.
    for (auto& f : r.fields) {
      if (!f.key || f.keynum != 0xffff) continue;
      while (keys.count(next)) ++next;
      // next reaches kMaxKeys only when all numbers are taken, which means too many keys and an
      // error already reported. The 0 is then just a filler, while the map records next itself so
      // that the search moves on.
      f.keynum = next < kMaxKeys ? next : 0;
      keys.emplace(next, f.name);
    }
    if (reclen > kMaxSlot)
      error(r.line, "record " + r.name + " is " + std::to_string(reclen) +
                        " bytes long; a slot holds at most 1024");
  }

  // w must not be empty; parse() skips blank and comment lines before calling.
  void statement(int line, const std::vector<std::string_view>& w) {
    const std::string_view kw = w[0];
    if (kw == "prefix") {
      if (open) return error(line, "'prefix' inside record " + open->name);
      if (w.size() != 2) return error(line, "'prefix' needs exactly one name");
      // Line numbers start at 1, so a prefix_line of 0 means no prefix was accepted yet.
      if (schema.prefix_line)
        return error(line, "second 'prefix' (first on line " + std::to_string(schema.prefix_line) + ")");
      if (!is_prefix(w[1]))
        return error(line, "bad file prefix " + quoted(w[1]) +
                               ": 1 to 4 of the letters, digits, '_' and '-'");
      schema.prefix = w[1];
      schema.prefix_line = line;
    } else if (kw == "record") {
      // The outer block stays open: fields that follow are added to it, and the next 'end' closes
      // it.
      if (open) return error(line, "record inside record " + open->name + " (missing 'end'?)");
      if (w.size() != 2) return error(line, "'record' needs exactly one name");
      // No block is opened after a bad name, so the fields and 'end' that follow are each reported
      // as outside a record.
      if (!is_name(w[1])) return error(line, "bad record name " + quoted(w[1]));
      schema.records.push_back(RecordDef{std::string(w[1]), {}, line});
      open = &schema.records.back();
    } else if (kw == "end") {
      if (!open) return error(line, "'end' without a record");
      // An 'end' with extra words does not close the block.
      if (w.size() != 1) return error(line, "unexpected " + quoted(w[1]) + " after 'end'");
      close_record(*open);
      open = nullptr;
    } else if (kw == "field") {
      field(line, w);
    } else if (kw == "set") {
      set(line, w);
    } else {
      error(line, "unknown statement " + quoted(kw));
    }
  }
};

// Checks across the schema: unique record names, sets that name existing records and
// fields, slot sizes including the set pointers.
void check_schema(const Schema& s, std::vector<Diag>& diags) {
  if (!s.prefix_line) diags.push_back({0, "no 'prefix' statement"});
  if (s.records.empty()) diags.push_back({0, "no record types"});
  if (s.records.size() > kMaxRecords)
    diags.push_back({s.records[kMaxRecords].line, "more than 256 record types"});

  std::map<std::string, const RecordDef*> byname;
  for (const auto& r : s.records) {
    // The first definition of a name wins, and sets are resolved against that one.
    auto [it, fresh] = byname.emplace(r.name, &r);
    if (!fresh)
      diags.push_back({r.line, "record " + r.name + " is already defined on line " +
                                   std::to_string(it->second->line)});
  }

  // How many accepted sets each record type owns and is a member of; the slot sizes at the end are
  // computed from these counts.
  std::map<std::string, unsigned> owns, memberof;
  std::set<std::pair<std::string, std::string>> pairs;
  for (const auto& st : s.sets) {
    auto o = byname.find(st.owner);
    auto m = byname.find(st.member);
    bool ok = true;
    if (o == byname.end()) {
      diags.push_back({st.line, "set owner " + st.owner + " is not a record type"});
      ok = false;
    }
    if (m == byname.end()) {
      diags.push_back({st.line, "set member " + st.member + " is not a record type"});
      ok = false;
    }
    if (!ok) continue;
    // One slot would hold both ends of the link and the engine reads owner and member into
    // separate buffers: a record type cannot own itself.
    if (st.owner == st.member) {
      diags.push_back({st.line, "set " + st.owner + " -> " + st.member +
                                    ": owner and member must be different record types"});
      continue;
    }
    // The pair is ordered: A -> B and B -> A are two different sets.
    if (!pairs.insert({st.owner, st.member}).second) {
      diags.push_back({st.line, "set " + st.owner + " -> " + st.member + " is declared twice"});
      continue;
    }
    // A missing sort field is reported but does not skip the set, whose pointers still count
    // towards both slots.
    if (st.sorted) {
      const auto& fields = m->second->fields;
      bool found = std::any_of(fields.begin(), fields.end(),
                               [&](const FieldDef& f) { return f.name == st.sortfield; });
      if (!found)
        diags.push_back({st.line, "sort field " + st.sortfield + " is not a field of " + st.member});
    }
    ++owns[st.owner];
    ++memberof[st.member];
  }

  for (const auto& r : s.records) {
    std::size_t reclen = 0;
    for (const auto& f : r.fields) reclen += f.len;
    if (reclen > kMaxSlot) continue;  // already refused at its block
    // A record with 20 bytes of fields that owns one set and is a member of two needs kSlotHeader
    // + kOwnerPtrSize + 2 * kMemberPtrSize + 20. operator[] yields 0 for a record in no set.
    std::size_t slot = kSlotHeader + kOwnerPtrSize * owns[r.name] + kMemberPtrSize * memberof[r.name] + reclen;
    if (slot > kMaxSlot)
      diags.push_back({r.line, "record " + r.name + " needs a slot of " + std::to_string(slot) +
                                   " bytes with its set pointers; at most 1024"});
  }
}

}  // namespace

// Replaces out but appends to diags; the result is 0 only if this call added nothing. After a 1,
// out holds just the part that parsed.
int parse(std::string_view text, Schema& out, std::vector<Diag>& diags) {
  out = Schema{};
  const std::size_t before = diags.size();
  Parser p{out, diags};
  int line = 0;
  std::size_t pos = 0;
  // "<=" lets the empty piece after a final newline, or an empty text, pass as one last blank
  // line. For "end\n" the second pass has pos 4, finds no newline and leaves through the break.
  while (pos <= text.size()) {
    std::size_t nl = text.find('\n', pos);
    std::string_view l = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    ++line;
    if (l.find('\0') != std::string_view::npos) {
      p.error(line, "NUL byte in the line");
    } else {
      auto w = split_words(l);
      if (!w.empty()) p.statement(line, w);
    }
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  // Reported at the line that opened the record, since the end of the text says nothing about
  // where 'end' was left out.
  if (p.open) {
    p.error(p.open->line, "record " + p.open->name + " has no 'end'");
    p.close_record(*p.open);
  }
  check_schema(out, diags);
  // check_schema() reports after the parser, so the two are merged by line here. Entries the
  // caller already had are not moved, and messages on the same line keep the order they were found
  // in.
  std::stable_sort(diags.begin() + static_cast<std::ptrdiff_t>(before), diags.end(),
                   [](const Diag& a, const Diag& b) { return a.line < b.line; });
  return diags.size() == before ? 0 : 1;
}

// compile() copies the text into reserved without a length check of its own; the strict "<" also
// leaves at least one byte beyond it.
static_assert(kHeaderText.size() < sizeof(kdb::DictHeader::reserved));

// Expects a schema that parse() accepted: the checks are not repeated, and a key number still at
// 0xffff would be passed on as it is. Whatever dict_build() refuses comes back as a single
// diagnostic.
int compile(const Schema& schema, kdb::Dictionary& out, std::vector<Diag>& diags) {
  kdb::Schema ks;
  ks.fileprefix = schema.prefix;
  for (const auto& r : schema.records) {
    kdb::SchemaRecord kr{r.name, {}, r.line};
    // Key number -1 stands for a field that is no key, whatever its keynum holds.
    for (const auto& f : r.fields)
      kr.fields.push_back({f.name, f.type, f.len, f.key, f.key ? static_cast<int>(f.keynum) : -1, f.line});
    ks.records.push_back(std::move(kr));
  }
  for (const auto& st : schema.sets)
    ks.sets.push_back({st.owner, st.member, st.sorted, st.sortfield, st.line});
  std::string err;
  if (kdb::dict_build(ks, out, err) != 0) {
    // The builder says "line N: ..." when it knows the line.
    Diag d{0, err};
    unsigned long n = 0;
    if (err.rfind("line ", 0) == 0) {
      std::size_t colon = err.find(": ");
      if (colon != std::string::npos && parse_number(std::string_view(err).substr(5, colon - 5), 1u << 30, n)) {
        d.line = static_cast<int>(n);
        d.message = err.substr(colon + 2);
      }
    }
    diags.push_back(std::move(d));
    return 1;
  }
  // Comes after the build so that nothing dict_build() writes to the header can overwrite the
  // text.
  std::memcpy(out.header.reserved, kHeaderText.data(), kHeaderText.size());
  return 0;
}

// Gives "FILE:12: message", or "FILE: message" when the line is 0.
std::string format_diag(std::string_view file, const Diag& d) {
  std::string s(file);
  if (d.line > 0) s += ":" + std::to_string(d.line);
  return s + ": " + d.message;
}

}  // namespace kddl
