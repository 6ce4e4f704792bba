// Currency: copying a record type's 36-byte currency_index out and back in. The copy in is
// taken as given; every later use of its addresses and pages is checked where it is made.
#include <cerrno>
#include <cstring>

#include "engine/dbint.h"

namespace kdb {

int getcurrency(int, const Args& a) {
  if (getrecname(a.name1)) return kNoRecordType;
  if (!a.out) fail(EINVAL);
  std::memcpy(a.out, pcurrency, sizeof(currency_index));
  return kOk;
}

int updatecurrency(int, const Args& a) {
  if (getrecname(a.name1)) return kNoRecordType;
  if (!a.in) fail(EINVAL);
  std::memcpy(pcurrency, a.in, sizeof(currency_index));
  return kOk;
}

}  // namespace kdb
