// The plans' window (planwin.h): the string pick list with every line padded to the full
// width, so each takes a row of its own whatever its length.
#include "migration/planwin.h"

#include <algorithm>

#include "picklist/wpickstr.h"
#include "shell/prompts.h"
#include "shell/textwin/textwin.h"
#include "shell/textwin/whelp.h"

namespace {

constexpr int kTop = 3, kLeft = 6, kBottom = 21, kRight = 73;
constexpr size_t kWidth = 64;  // the inside is 66 columns; the list keeps one blank each side
constexpr int kBorderAttr = 0x1E;

// The pick list's open function takes no argument: the texts wait here.
std::string sTitle, sKeys;

void plan_frame() {
  wtitle(sTitle.c_str(), TT_LEFT, kBorderAttr);
  wmessage(sKeys.c_str(), WB_BOTTOM, 2, kBorderAttr);
  AddShadow();
}

}  // namespace

std::string GroupedNumber(long long n) {
  std::string digits = std::to_string(n < 0 ? -n : n);
  for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) digits.insert(static_cast<size_t>(i), ",");
  return n < 0 ? "-" + digits : digits;
}

char ShowPlanLines(const std::string& title, const std::string& keys, const std::vector<std::string>& lines,
                   int iHelp) {
  std::vector<std::string> rows;
  rows.reserve(lines.size());
  for (const std::string& l : lines) {
    // A long line goes on under its own indent, four further in, broken at a blank.
    const size_t first = l.find_first_not_of(' ');
    const std::string indent(std::min<size_t>(first == std::string::npos ? 0 : first, 20) + 4, ' ');
    std::string rest = l;
    for (;;) {
      std::string row = rest;
      if (row.size() > kWidth) {
        size_t cut = row.rfind(' ', kWidth);
        if (cut == std::string::npos || cut <= indent.size()) cut = kWidth;
        row = rest.substr(0, cut);
        const size_t next = rest.find_first_not_of(' ', cut);
        rest = next == std::string::npos ? "" : indent + rest.substr(next);
      } else {
        rest.clear();
      }
      row.resize(kWidth, ' ');
      rows.push_back(row);
      if (rest.empty()) break;
    }
  }
  std::vector<char*> ptrs;
  for (std::string& r : rows) ptrs.push_back(r.data());
  ptrs.push_back(nullptr);
  sTitle = title;
  sKeys = keys;
  whelpush();
  whelpcat(iHelp);
  const int r = wpickstr(kTop, kLeft, kBottom, kRight, BT_DOUBLE, kBorderAttr, 0x1F, 0x3E, ptrs.data(), 0,
                         plan_frame);
  const int err = winfo.werrno;
  whelpop();
  if (r >= 0) return 1;
  if (err != W_ESCPRESS) {
    winfo.werrno = err;
    ReportCXLError();
  }
  return 0;
}
