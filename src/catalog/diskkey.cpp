// Disk keys: catalog number, '-', three-digit disk number.
#include <cstdio>
#include <cstring>

#include "catalog/schema.h"

void MakeCatKey(const char* acCatNum, unsigned uDiskNum, char* acCatKey) {
  char digits[4] = "000";
  char num[12];
  int n = std::snprintf(num, sizeof num, "%u", uDiskNum);
  // One digit goes to the last position, two to the last two, three fill all three.
  if (n > 3) n = 3;
  std::memcpy(digits + 3 - n, num + (std::strlen(num) - static_cast<std::size_t>(n)),
              static_cast<std::size_t>(n));
  std::snprintf(acCatKey, 8, "%.3s-%s", acCatNum, digits);
}

int ParseDiskNum(const char* acDiskKey) {
  if (strnlen(acDiskKey, 8) != 7) return -1;
  int v = 0;
  for (int i = 4; i < 7; ++i) {
    char c = acDiskKey[i];
    if (c < '0' || c > '9') break;  // the decimal value of what follows the dash
    v = v * 10 + (c - '0');
  }
  return v;
}
