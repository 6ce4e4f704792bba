// The Db* calls: each packs its arguments and hands them to the dispatcher, nothing more,
// so every call shares the one error exit.
#include "engine/dbtalk.h"

namespace {
// Passes the dispatcher's result back unchanged, so callers see 0, a positive condition or a
// negative failure. The Args only borrows the caller's pointers and lives until the call returns.
// Its fields fill in the order name1, name2, out, in, and those left off the end of a braced list
// stay null.
int call(int op, const kdb::Args& a) { return kdb::kdb(op, a); }
}  // namespace

int DbOpen(const char* directory, const char* dictionary) { return call(kdb::kOpOpen, {directory, dictionary}); }
int DbClose() { return call(kdb::kOpClose, {}); }
int DbFlush() { return call(kdb::kOpFlush, {}); }
// The explicit null for name2 keeps the currency buffer in the out position; shifting it would
// hand the handler the wrong pointer.
int DbRecordGetCurrency(const char* rec, kdb::currency_index* out) {
  return call(kdb::kOpGetCurrency, {rec, nullptr, out, nullptr});
}
int DbRecordUpdCurrency(const char* rec, const kdb::currency_index* in) {
  return call(kdb::kOpUpdCurrency, {rec, nullptr, nullptr, in});
}
int DbRecordFindFirst(const char* rec, const char* field) { return call(kdb::kOpFindFirst, {rec, field}); }
int DbRecordFindLast(const char* rec, const char* field) { return call(kdb::kOpFindLast, {rec, field}); }
int DbRecordFindNext(const char* rec, const char* field) { return call(kdb::kOpFindNext, {rec, field}); }
int DbRecordFindPrev(const char* rec, const char* field) { return call(kdb::kOpFindPrev, {rec, field}); }
// The key travels as input and out stays null. Result 6 is not a plain miss: the call has then
// positioned on a neighbouring entry.
int DbRecordFindByKey(const char* rec, const char* field, const void* key) {
  return call(kdb::kOpFindByKey, {rec, field, nullptr, key});
}
int DbRecordGetFirst(const char* rec, const char* field, void* record) {
  return call(kdb::kOpGetFirst, {rec, field, record});
}
int DbRecordGetLast(const char* rec, const char* field, void* record) {
  return call(kdb::kOpGetLast, {rec, field, record});
}
int DbRecordGetNext(const char* rec, const char* field, void* record) {
  return call(kdb::kOpGetNext, {rec, field, record});
}
int DbRecordGetPrev(const char* rec, const char* field, void* record) {
  return call(kdb::kOpGetPrev, {rec, field, record});
}
int DbRecordGetByKey(const char* rec, const char* field, void* record, const void* key) {
  return call(kdb::kOpGetByKey, {rec, field, record, key});
}
int DbRecordGetCurrent(const char* rec, void* record) { return call(kdb::kOpGetCurrent, {rec, nullptr, record}); }
int DbRecordAdd(const char* rec, const void* record) { return call(kdb::kOpAdd, {rec, nullptr, nullptr, record}); }
// Works on the current record, so a currency must be set first, otherwise the result is 7. With a
// current record, a null buffer ends in -1 with errno EINVAL.
int DbRecordUpdate(const char* rec, const void* record) {
  return call(kdb::kOpUpdate, {rec, nullptr, nullptr, record});
}
// A record that still owns members gives 12 and one still connected to an owner gives 13, so
// disconnect with DbSetDelete first.
int DbRecordDelete(const char* rec) { return call(kdb::kOpDelete, {rec}); }
int DbSetFindFirst(const char* owner, const char* member) { return call(kdb::kOpSetFindFirst, {owner, member}); }
int DbSetFindLast(const char* owner, const char* member) { return call(kdb::kOpSetFindLast, {owner, member}); }
int DbSetFindNext(const char* owner, const char* member) { return call(kdb::kOpSetFindNext, {owner, member}); }
int DbSetFindPrev(const char* owner, const char* member) { return call(kdb::kOpSetFindPrev, {owner, member}); }
// Set calls reuse the two name fields for owner and member. An empty set gives 5, which deletion
// loops can use as their normal end.
int DbSetGetFirst(const char* owner, const char* member, void* record) {
  return call(kdb::kOpSetGetFirst, {owner, member, record});
}
int DbSetGetLast(const char* owner, const char* member, void* record) {
  return call(kdb::kOpSetGetLast, {owner, member, record});
}
int DbSetGetNext(const char* owner, const char* member, void* record) {
  return call(kdb::kOpSetGetNext, {owner, member, record});
}
int DbSetGetPrev(const char* owner, const char* member, void* record) {
  return call(kdb::kOpSetGetPrev, {owner, member, record});
}
// Finding the owner can move the owner type's currency, so a caller that needs the old position
// saves and restores it.
int DbSetGetOwner(const char* owner, const char* member, void* record) {
  return call(kdb::kOpSetGetOwner, {owner, member, record});
}
int DbSetAdd(const char* owner, const char* member) { return call(kdb::kOpSetAdd, {owner, member}); }
int DbSetDelete(const char* owner, const char* member) { return call(kdb::kOpSetDelete, {owner, member}); }
