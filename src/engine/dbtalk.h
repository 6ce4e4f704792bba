// The KDB engine's interface: the 30 Db* calls and the dispatcher behind them. Every call
// returns an int result: 0 success, 1-13 a condition, -1 a failed file operation (errno
// tells which: EIO short transfer, EILSEQ damaged file contents, or the host's own), -2 an
// unknown operation. One database is open at a time; calls are not reentrant.
#pragma once

#include <string>
#include <vector>

#include "engine/dblayout.h"

namespace kdb {

enum Result : int {
  kOk = 0,
  kNoRecordType = 1,   // a record type name is not in the dictionary
  kNoField = 2,        // a field name is not a field of the record type
  kNoSet = 3,          // the two record types form no set
  kNotKey = 4,         // the field exists but is not a key
  kNotFound = 5,       // key empty; value absent; set has no members
  kNeighbour = 6,      // find by key: positioned on a neighbour
  kNoCurrent = 7,      // a record type that must have a current record has none
  kEnd = 8,            // next past the last entry or member
  kStart = 9,          // previous before the first entry or member
  kNoOwner = 11,       // the current member is connected to no owner (or not to this one)
  kHasMembers = 12,    // delete of a record that still owns members
  kHasOwner = 13,      // delete (or connect) of a record still connected to an owner
  kIoError = -1,
  kBadOp = -2,
};

enum Op : int {
  kOpOpen, kOpClose, kOpFlush, kOpGetCurrency, kOpUpdCurrency,
  kOpFindFirst, kOpFindLast, kOpFindNext, kOpFindPrev, kOpFindByKey,
  kOpGetFirst, kOpGetLast, kOpGetNext, kOpGetPrev, kOpGetByKey, kOpGetCurrent,
  kOpAdd, kOpUpdate, kOpDelete,
  kOpSetFindFirst, kOpSetFindLast, kOpSetFindNext, kOpSetFindPrev,
  kOpSetGetFirst, kOpSetGetLast, kOpSetGetNext, kOpSetGetPrev,
  kOpSetGetOwner, kOpSetAdd, kOpSetDelete,
  kOpCount
};

// Arguments of one call: the first and second name (record type and field, or owner and
// member; for DbOpen the directory and the dictionary file name), the caller's output
// buffer and its input (record data, key value or currency).
struct Args {
  const char* name1 = nullptr;
  const char* name2 = nullptr;
  void* out = nullptr;
  const void* in = nullptr;
};

// Why the last DbOpen failed, for the user: a journal that could not be rolled back or a
// damaged file, named, with what can be done; empty when the open failed otherwise.
const std::string& open_problem();
// Whether that problem is a damaged database file (rather than its journal).
bool open_problem_is_damage();
// Commits that changed the files since the program started (a backup is due when it moved).
unsigned long commit_count();

// The dispatcher: runs the handler of op; any failed file operation inside it ends the
// call with -1 at once, leaving what was already written in place.
int kdb(int op, const Args& args);

}  // namespace kdb

// The calls the application uses. Record buffers hold reclen bytes of the record type; a
// key value holds fldlen bytes of the key field; a currency buffer 36 bytes.
int DbOpen(const char* directory, const char* dictionary);
int DbClose();
int DbFlush();
int DbRecordGetCurrency(const char* rec, kdb::currency_index* out);
int DbRecordUpdCurrency(const char* rec, const kdb::currency_index* in);
int DbRecordFindFirst(const char* rec, const char* field);
int DbRecordFindLast(const char* rec, const char* field);
int DbRecordFindNext(const char* rec, const char* field);
int DbRecordFindPrev(const char* rec, const char* field);
int DbRecordFindByKey(const char* rec, const char* field, const void* key);
int DbRecordGetFirst(const char* rec, const char* field, void* record);
int DbRecordGetLast(const char* rec, const char* field, void* record);
int DbRecordGetNext(const char* rec, const char* field, void* record);
int DbRecordGetPrev(const char* rec, const char* field, void* record);
int DbRecordGetByKey(const char* rec, const char* field, void* record, const void* key);
int DbRecordGetCurrent(const char* rec, void* record);
int DbRecordAdd(const char* rec, const void* record);
int DbRecordUpdate(const char* rec, const void* record);
int DbRecordDelete(const char* rec);
int DbSetFindFirst(const char* owner, const char* member);
int DbSetFindLast(const char* owner, const char* member);
int DbSetFindNext(const char* owner, const char* member);
int DbSetFindPrev(const char* owner, const char* member);
int DbSetGetFirst(const char* owner, const char* member, void* record);
int DbSetGetLast(const char* owner, const char* member, void* record);
int DbSetGetNext(const char* owner, const char* member, void* record);
int DbSetGetPrev(const char* owner, const char* member, void* record);
int DbSetGetOwner(const char* owner, const char* member, void* record);
int DbSetAdd(const char* owner, const char* member);
int DbSetDelete(const char* owner, const char* member);
// What the next DbOpen does first, alone, for a checker that reads the files raw: a hot
// journal of the database in directory rolled back (1), a torn one removed (2); 0 when
// there was none; -1 (errno, open_problem()) when it could not be done, nothing written.
int DbRecover(const char* directory, const char* dictionary_path);
// Every name a file of the database of a dictionary can have: the data and key file of
// each record type, then the journal. Empty when the dictionary cannot be read.
std::vector<std::string> DbFileNames(const char* dictionary_path);
