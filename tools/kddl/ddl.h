// The schema language of kddl: its parse tree, the parser and the checks that refuse a
// schema the engine cannot serve. Every refusal names the source line; nothing reaches the
// dictionary encoder unless the whole schema passed.
//
// The language, one statement a line, '#' starts a comment, words split by blanks:
//
//   prefix NAME                      file prefix of the data and key files, 1..4 of
//                                    A-Z a-z 0-9 _ - (the files are NAME0003.dat ...)
//   record NAME                      opens a record type; its fields follow in the order
//     field NAME TYPE [LEN] [key [N]]  they lie in the record
//   end                              closes it
//   set OWNER MEMBER appended        a set whose members keep their connection order
//   set OWNER MEMBER sorted FIELD    a set kept in ascending order of the member's FIELD
//
// Types (code and length as the engine knows them):
//   char LEN  0x01 string (one signed character when LEN is 1)
//   uchar LEN 0x81 string (one unsigned byte when LEN is 1)
//   short 0x02 2   int 0x04 2   long 0x08 4   float 0x10 4   double 0x20 8
//   ushort 0x82 2  uint 0x84 2  ulong 0x88 4
// LEN may follow a fixed-size type but must then equal its size. `key` makes the field a
// key; without N it takes the lowest key number not yet used in its record.
//
// Names are letters, digits and '_', not starting with a digit, at most 31 characters.
// The compiler sorts the record types by name (byte order), which gives their numbers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/dbdict.h"

namespace kddl {

struct FieldDef {
  std::string name;
  uint8_t type = 0;
  uint16_t len = 0;
  bool key = false;
  uint16_t keynum = 0;
  int line = 0;
};

struct RecordDef {
  std::string name;
  std::vector<FieldDef> fields;  // in record order
  int line = 0;
};

struct SetDef {
  std::string owner;
  std::string member;
  bool sorted = false;
  std::string sortfield;  // empty unless sorted
  int line = 0;
};

struct Schema {
  std::string prefix;
  int prefix_line = 0;
  std::vector<RecordDef> records;  // in source order
  std::vector<SetDef> sets;        // in source order
};

struct Diag {
  int line = 0;  // 0: about the schema as a whole
  std::string message;
};

// Limits the engine places on a dictionary.
inline constexpr std::size_t kMaxName = 31;    // 32-byte name fields, NUL-terminated
inline constexpr std::size_t kMaxPrefix = 4;   // prefix + 4 digits must fit an 8.3 name
inline constexpr std::size_t kMaxRecords = 256;
inline constexpr std::size_t kMaxKeys = 8;
inline constexpr std::size_t kMaxSlot = 1024;
inline constexpr std::size_t kSlotHeader = 6;
inline constexpr std::size_t kOwnerPtrSize = 8;    // firstmem, lastmem
inline constexpr std::size_t kMemberPtrSize = 12;  // ownerdba, prevmem, nextmem

// Parses the text and checks it as a whole (names resolve, limits hold). Returns 0 when the
// schema is sound, else 1 with every problem found in diags, in line order.
int parse(std::string_view text, Schema& out, std::vector<Diag>& diags);

// Builds the dictionary tables of a parsed schema with the engine's own builder (which
// sorts and numbers the records and lays out the lists and the field table). Returns 0, or
// 1 with the builder's refusal in diags, on the line it names.
int compile(const Schema& schema, kdb::Dictionary& out, std::vector<Diag>& diags);

// The reserved first bytes of the header: what wrote the file (no date, so builds repeat).
inline constexpr std::string_view kHeaderText = "Kestrane dictionary, compiled by kddl\n";

// "FILE:LINE: message" (or "FILE: message" for line 0).
std::string format_diag(std::string_view file, const Diag& d);

}  // namespace kddl
