// The migrated-file tag list: the catalog files tagged on the migrated files screen, and
// the work list of every operation on several migrated files (restore, descriptions,
// deletion; the migration run builds a one-node list to replace a file). Kept in
// ascending order of file name, letter case ignored, a new node before equal names.
// Plain data: nothing here draws, so callers outside the screen can build and walk it.
#pragma once

#include "catalog/schema.h"
#include "engine/dblayout.h"

// One tagged file.
struct rCurrencyList {
  kdb::currency_index rCurrency;  // the file's rCatFile currency
  char acFileName[13];            // its name, NUL-terminated
  rCurrencyList* pNxtCurrency;    // next node, null in the last
};

extern rCurrencyList* pBeginCurrencyList;  // first node, null when nothing is tagged

// Two currencies lead to the same record when they name the same record address: the
// key positions beside it depend on how the record was last reached.
inline bool SameRecord(const kdb::currency_index& a, const kdb::currency_index& b) {
  return a.datadba == b.datadba && static_cast<uint32_t>(a.datadba) != 0;
}

// The node of a currency, null when it is not in the list.
rCurrencyList* FindTaggedNode(const kdb::currency_index& rCurrency);
// Links a new node for a file into the list at its place in name order and counts it
// (lFileSize into lTaggedBytes). Null when no memory: the list and the counters are then
// unchanged.
rCurrencyList* InsertTaggedNode(const kdb::currency_index& rCurrency, const char* acFileName,
                                int32_t lFileSize);
// Unlinks and frees the node of a currency, taking lFileSize off the totals; nothing when
// it is not in the list.
void RemoveTaggedNode(const kdb::currency_index& rCurrency, int32_t lFileSize);
// Frees every node and zeroes the counters; nothing is drawn.
void FreeMigTaggedList();
