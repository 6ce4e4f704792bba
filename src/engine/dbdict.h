// The dictionary in memory and its one encoder and decoder. A Schema is what a designer
// writes (record types, fields, keys, sets); dict_build turns it into the four tables the
// file holds; dict_encode writes those tables as the file's bytes; dict_decode reads bytes
// back and refuses anything the engine could not serve safely.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/dblayout.h"

namespace kdb {

// ---- The designer's description ------------------------------------------------------
// `line` is where the item came from in a schema source (0 when none); dict_build names it
// in its messages.

struct SchemaField {
  std::string name;
  uint8_t type = kTypeChar;
  uint16_t len = 0;
  bool key = false;
  int keynum = -1;  // -1: the next free key number of the record type
  int line = 0;
};

struct SchemaRecord {
  std::string name;
  std::vector<SchemaField> fields;
  int line = 0;
};

struct SchemaSet {
  std::string owner;
  std::string member;
  bool sorted = false;
  std::string sortfield;  // a field of the member; required when sorted
  int line = 0;
};

struct Schema {
  std::string fileprefix;
  std::vector<SchemaRecord> records;  // any order: dict_build sorts them by name
  std::vector<SchemaSet> sets;        // owner and member chains follow this order
};

// ---- The file's tables ---------------------------------------------------------------

struct Dictionary {
  DictHeader header{};
  std::vector<DictRecord> records;
  std::vector<DictOwner> owners;
  std::vector<DictMember> members;
  std::vector<DictField> fields;
};

// Builds the tables: records sorted by name (strcmp order) and numbered, fields laid out in
// record order, owner and member lists chained per record type in set order. Returns 0, or
// 1 with a message in err ("line N: ..." when the item has a line) when the schema is one
// the engine cannot serve: duplicate names, names too long, more than 8 keys, a key number
// used twice, a slot over 1024 bytes, a bad type or length, an unknown set end or sort
// field, a set declared twice, a prefix that cannot name a file.
int dict_build(const Schema& schema, Dictionary& out, std::string& err);

// The file's bytes: header, record table, owner list, member list, field table. The header
// counts are taken from the table sizes; everything else is written as it stands.
std::vector<uint8_t> dict_encode(const Dictionary& dict);

// Reads a dictionary file's bytes and checks everything the engine relies on: counts and
// every index in range, names and prefix terminated, chains within their tables and each
// set present in both its owner's and its member's chain, fields adding up to reclen,
// types and lengths valid, at most 8 keys with distinct numbers, slots of at most 1024
// bytes, the record table sorted. Returns 0, or 1 with the reason in err (the engine's
// open then fails with errno EILSEQ).
int dict_decode(std::span<const uint8_t> bytes, Dictionary& out, std::string& err);

// Slot size of record number rec in a decoded dictionary.
int dict_slot_size(const Dictionary& dict, int rec);

// Byte offset of field number fld within its record's data (sum of the fldlen before it).
int dict_field_offset(const Dictionary& dict, int rec, int fld);

}  // namespace kdb
