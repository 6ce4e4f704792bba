// String helpers. In-place growth is bounded by the caller's buffer capacity.
#include "shell/textwin/wstr.h"

#include <cctype>
#include <cstring>

namespace {
// Counts, searches, edits and wraps C strings and text. The case-blind functions compare through
// one helper, whose unsigned char cast keeps negative chars valid for tolower. The replace
// function finds its place with the search function, and both in-place editors check the capacity
// before they move a byte.
int lower(int c) { return std::tolower(static_cast<unsigned char>(c)); }
}  // namespace

int strocc(const char* str, int ch) {
  int n = 0;
  for (; str && *str; ++str) n += (*str == static_cast<char>(ch));
  return n;
}

int striocc(const char* str, int ch) {
  int n = 0;
  for (; str && *str; ++str) n += (lower(*str) == lower(ch));
  return n;
}

char* strins(char* str, size_t cap, const char* ins, size_t pos) {
  if (!str || !ins) return nullptr;
  size_t len = std::strlen(str), n = std::strlen(ins);
  if (len + n + 1 > cap) return nullptr;
  if (pos > len) pos = len;
  // The tail moves first, with its terminator (the + 1); memmove is needed because the ranges can
  // overlap.
  std::memmove(str + pos + n, str + pos, len - pos + 1);
  std::memcpy(str + pos, ins, n);
  return str;
}

const char* striinc(const char* find, const char* str) {
  if (!find || !str) return nullptr;
  size_t n = std::strlen(find);
  for (const char* p = str;; ++p) {
    size_t i = 0;
    while (i < n && p[i] && lower(p[i]) == lower(find[i])) ++i;
    // Tested before the end of str, so an empty find matches at once, even in an empty str.
    if (i == n) return p;
    if (!*p) return nullptr;
  }
}

char* strisrep(char* str, size_t cap, const char* find, const char* rep) {
  if (!str || !find || !rep || !*find) return nullptr;
  const char* at = striinc(find, str);
  if (!at) return nullptr;
  size_t len = std::strlen(str), nf = std::strlen(find), nr = std::strlen(rep);
  // Replacing ".txt" by ".c" in "a.TXT" needs 5 - 4 + 2 + 1 = 4 bytes.
  if (len - nf + nr + 1 > cap) return nullptr;
  char* p = str + (at - str);
  std::memmove(p + nr, p + nf, len - static_cast<size_t>(p - str) - nf + 1);
  std::memcpy(p, rep, nr);
  return str;
}

int strblank(const char* str) {
  for (; str && *str; ++str)
    if (*str != ' ') return 0;
  return 1;
}

std::vector<std::string> wordwrap(const std::string& text, size_t width) {
  std::vector<std::string> out;
  std::string line;
  size_t i = 0;
  while (i < text.size()) {
    size_t sp = text.find(' ', i);
    std::string word = text.substr(i, sp == std::string::npos ? std::string::npos : sp - i);
    i = sp == std::string::npos ? text.size() : sp + 1;
    // With width 5, "ab cdefghij k" gives "ab", "cdefg" and "hij k": the pending line goes out
    // before a long word is cut, and the remainder starts the next line.
    while (word.size() > width) {
      if (!line.empty()) out.push_back(line), line.clear();
      out.push_back(word.substr(0, width));
      word.erase(0, width);
    }
    if (!line.empty() && line.size() + 1 + word.size() > width) out.push_back(line), line.clear();
    if (!line.empty()) line += ' ';
    line += word;
  }
  if (!line.empty()) out.push_back(line);
  return out;
}
