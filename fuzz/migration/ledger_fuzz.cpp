// A volume ledger file with any contents: the lines taken are in disk order, each disk once,
// every field in range; written out again they read back as the same ledger.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "catalog/ledger.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Ledger l;
  std::string problem;
  ParseLedger(std::string_view(reinterpret_cast<const char*>(data), size), &l, &problem, "ledger");
  for (size_t i = 0; i < l.size(); ++i) {
    if (l[i].disk < 1 || l[i].disk > 999 || (i > 0 && l[i - 1].disk >= l[i].disk)) std::abort();
    if (l[i].bad_files > 65535 || l[i].bytes > 0x7FFFFFFFull) std::abort();
  }
  Ledger again;
  if (ParseLedger(FormatLedger(l), &again, &problem, "ledger") != 1 || again.size() != l.size()) std::abort();
  for (size_t i = 0; i < l.size(); ++i)
    if (again[i].disk != l[i].disk || again[i].verdict != l[i].verdict || again[i].date != l[i].date ||
        again[i].time != l[i].time || again[i].crc_date != l[i].crc_date || again[i].bytes != l[i].bytes)
      std::abort();
  return 0;
}
