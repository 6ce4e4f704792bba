// Helpers shared by the engine's tests: schemas (the program's catalog schema and small
// ones whose sizes make splits, growth and the file limit easy to reach), a scratch
// database folder with its dictionary, record buffers, and raw reads of engine files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/dbdict.h"
#include "engine/dbtalk.h"

namespace kdb {

// The program's catalog schema; the set rCatalog -> rCatFile sorted on acFileName.
Schema catalog_schema();
// rNum {iKey int key, acTag char[8]}: an integer key.
// rOwn {acName char[13] key} owns rMem {acName char[13] key, iSort int} in connection
// order and rSrt {acName char[13] key, iSort int} sorted on iSort.
Schema small_schema();
// n record types r0..r(n-1), each {acKey char[8] key}: 2n engine files.
Schema many_schema(int n);

// A fresh folder holding the dictionary of a schema; opens the database on it and closes
// it and removes the folder at the end.
struct TempDb {
  std::string dir;  // ends with '/'
  explicit TempDb(const Schema& s, bool open = true);
  ~TempDb();
  int open();
  std::string path(const std::string& name) const { return dir + name; }
  std::vector<uint8_t> file(const std::string& name) const;  // whole file, empty when absent
  long file_size(const std::string& name) const;              // -1 when absent
};

// While it lives (and on is true) the engine searches by walks alone, with neither its key
// directory nor its member index; the default comes back when it goes, whatever failed.
struct WalksAlone {
  explicit WalksAlone(bool on);
  ~WalksAlone();
};

// prefix, i in seven digits with leading zeros, suffix: names that sort as their numbers.
std::string numbered(const char* prefix, int i, const char* suffix = "");

// A record of reclen bytes with a string at offset 0 (NUL-padded).
std::vector<uint8_t> rec_str(int reclen, const std::string& s);
// A record of reclen bytes with a little-endian integer of n bytes at offset off.
void put_int(std::vector<uint8_t>& rec, int off, int n, int64_t v);
int64_t get_int(const std::vector<uint8_t>& rec, int off, int n);
std::string get_str(const std::vector<uint8_t>& rec, int off = 0);

// Raw page n (1-based) of a key file image; page zero with n == 0.
KeyPage key_page(const std::vector<uint8_t>& file, int n);

}  // namespace kdb
