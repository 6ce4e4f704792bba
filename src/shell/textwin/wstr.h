// String family of the text-window library. Functions that grow a string in place take
// the buffer's capacity and refuse (null) rather than write past it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Occurrences of ch in str; striocc ignores case.
int strocc(const char* str, int ch);
int striocc(const char* str, int ch);
// Inserts ins into str (buffer of cap bytes) before position pos (0 = front; past the
// end appends). Returns str, or null when the result would not fit.
char* strins(char* str, size_t cap, const char* ins, size_t pos);
// First occurrence of find in str, ignoring case; null when none.
const char* striinc(const char* find, const char* str);
// Replaces the first occurrence of find in str (ignoring case) by rep, in place in a
// buffer of cap bytes. Returns str, or null when find does not occur or the result would
// not fit (str then unchanged).
char* strisrep(char* str, size_t cap, const char* find, const char* rep);
// 1 when str is empty or only blanks (0x20), else 0.
int strblank(const char* str);

// Breaks text into lines of at most width characters at blanks; a word longer than a line
// is cut. The one word wrap of the program (help messages, notices of any length).
std::vector<std::string> wordwrap(const std::string& text, size_t width);
