// strtrunc: trailing blanks only; tabs and other white space stay.
#include "shell/strtrunc.h"

#include <cstring>

void strtrunc(char* s) {
  std::size_t n = std::strlen(s);
  while (n > 0 && s[n - 1] == ' ') --n;
  s[n] = '\0';
}

