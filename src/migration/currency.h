// A record type's database currency held for the length of a scope: looks that must not
// move the position of the operation around them save it here, and it comes back on every
// way out.
#pragma once

#include "engine/dbtalk.h"

struct HeldCurrency {
  const char* rec;
  kdb::currency_index c{};
  bool saved;
  explicit HeldCurrency(const char* r) : rec(r), saved(DbRecordGetCurrency(r, &c) == kdb::kOk) {}
  ~HeldCurrency() {
    if (saved) DbRecordUpdCurrency(rec, &c);
  }
  HeldCurrency(const HeldCurrency&) = delete;
  HeldCurrency& operator=(const HeldCurrency&) = delete;
};
