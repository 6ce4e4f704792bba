// The DOS files screen's file list. Every listing is read afresh, so after a change of
// directory or the refresh key the tag column and the directory's size follow the tag
// list and the disk as they are now.
#include "dosfiles/dosfilelist.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "dosfiles/dosstats.h"
#include "dosfiles/dostags.h"
#include "picklist/wpickfil.h"
#include "shell/dates.h"
#include "shell/prompts.h"
#include "shell/textwin/textwin.h"

namespace {

constexpr char kTagMark = 0x10;

// Pads the name to 13 columns so the fields after it line up. The date is cut into pairs, so
// digits 123199 show as 12-31-99.
std::string line_of(const char* name, const dos::ffblk& ff, const char* last) {
  char time[8], date[9], buf[64];
  IntToTime(ff.ff_ftime, time);
  IntToDate(ff.ff_fdate, date);
  std::snprintf(buf, sizeof buf, "%-13s%s %.2s-%.2s-%.2s %s", name, time, date, date + 2,
                date + 4, last);
  return buf;
}

std::string tagging_file_line(const dos::ffblk& ff) {
  // Adds to a running total as each file is read; a negative size counts as 0, as it does in the
  // line shown.
  lDirSize += static_cast<unsigned long>(ff.ff_fsize > 0 ? ff.ff_fsize : 0);
  return DosFileLine(ff);
}

int tag_line(char* search_path, char* line) {
  int rc = AddDosFileToList(search_path, line);
  if (rc == kTagRefused) {
    BeepNoGo();
    VerifyCR("This file's path is too long to be\nkept in the tag list: it cannot be tagged.");
  }
  return rc;
}

}  // namespace

std::string DosDirLine(const dos::ffblk& ff) {
  char name[16];
  std::snprintf(name, sizeof name, "%s\\", ff.ff_name);
  return line_of(name, ff, "<DIR>");
}

std::string DosFileLine(const dos::ffblk& ff) {
  char size[24];
  std::snprintf(size, sizeof size, "%lu", static_cast<unsigned long>(ff.ff_fsize > 0 ? ff.ff_fsize : 0));
  // The leading blank is the tag column; the marking loop overwrites it and skips it to get at the
  // name.
  return " " + line_of(ff.ff_name, ff, size);
}

void ShowFilesForTagging(int srow, int scol, int erow, int ecol, int btype, int bordattr,
                         int winattr, int barattr, int title, const char* filespec,
                         PickOpenFunc open) {
  rPickDir p;
  int err = PickDirStart(&p, filespec, title, open, 23);
  if (err) return;
  rPickEntries e;
  for (int firstlisting = 1;; firstlisting = 0) {
    lDirSize = 0;
    err = PickDirRead(&p, firstlisting, DosDirLine, tagging_file_line, &e);
    if (err) {
      winfo.werrno = err;
      DisplayDirSize(0);
      return;
    }
    auto files = e.lines.begin() + static_cast<long>(e.ndirs);
    std::sort(e.lines.begin(), files);
    DisplayDirSize(1);
    std::sort(files, e.lines.end());
    for (auto it = files; it != e.lines.end(); ++it) {
      std::string probe = p.search_path + it->substr(1);
      (*it)[0] = DosFileInTagList(probe.c_str()) ? kTagMark : ' ';
    }
    PickEntriesSeal(&e);
    rPickDir* outer = PickDirServe(&p);
    int i = wModPickStr(srow, scol, erow, ecol, btype, bordattr, winattr, barattr,
                        e.ptrs.data(), 0, disp_title, p.search_path, tag_line);
    PickDirServe(outer);
    // The refresh key leaves the error number alone: it is answered before the check.
    if (i == -2) continue;
    if (winfo.werrno != 0 || i < 0) {
      DisplayDirSize(0);
      return;
    }
    // The chosen line is a directory's (a file line never ends the list): its name runs to
    // its backslash, which a full 8.3 name puts straight before the time, with no blank.
    std::string entry = e.lines[static_cast<size_t>(i)];
    entry.resize(std::min(entry.find('\\') + 1, entry.size()));
    PickDirEnter(&p, entry.c_str());
  }
}
