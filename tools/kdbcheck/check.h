// The database check: reads a database's data and key files raw, through the engine's layout
// structs but never through its calls, and reports every broken invariant of page zero, file
// lengths, key chains, released pages and slots, and set links. Damage is reported, never
// followed blindly: every walk is bounded by the size of its file.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace kdbcheck {

// Exit statuses of the tool and results of check().
inline constexpr int kSound = 0;
inline constexpr int kUnsound = 1;
inline constexpr int kUnreadable = 2;

// One broken invariant: the record type it concerns ("" for the database as a whole), the
// place ("slot 7", "key acFileName page 3", "data file page zero", "key file"), the field
// at fault ("nextmem", "keycount", "" when none) and what is wrong.
struct Violation {
  std::string rectype;
  std::string where;
  std::string field;
  std::string message;
};

// "rectype: where: field: message", leaving out empty parts.
std::string format(const Violation& v);

struct Options {
  // Called with one line of JSON per live record, in record-number then slot order:
  // {"record":"rCatFile","slot":3,"fields":{"acFileName":"A.TXT",...}}
  std::function<void(const std::string&)> dump;
  // Violations kept in the result; more are counted, and the last one kept says how many.
  std::size_t max_violations = 1000;
  // A journal left by a crash is first dealt with as the next open of the database would
  // (rolled back, or removed when torn), so the files checked are those the program will
  // see; note hears what was done. With recover false the files are checked as they lie.
  bool recover = true;
  std::function<void(const std::string&)> note;
};

// Checks the database in directory dir (with or without its trailing '/') against the
// dictionary file dict_path. Returns kSound, kUnsound (violations filled) or kUnreadable
// (err says why: dictionary missing or refused, a file that cannot be opened or read).
int check(const std::string& dir, const std::string& dict_path, std::vector<Violation>& violations,
          std::string& err, const Options& options = {});

}  // namespace kdbcheck
