// Catalogs > Verify diskettes (verifyscreen.h): the list of the current catalog's
// diskettes, stalest first, and the runs started from it. The check itself is verify.h's;
// this file asks for the diskettes, shows the meter and the results, and keeps the ledger.
// Esc is taken between diskettes only: the check never writes, but a diskette half read
// would be judged on half its files.
#include "migration/verifyscreen.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "catalog/ledger.h"
#include "migration/migdisk.h"
#include "migration/migwrite.h"
#include "migration/verify.h"
#include "shell/helpcat.h"
#include "shell/prompts.h"
#include "shell/scope.h"
#include "shell/textwin/textwin.h"
#include "shell/textwin/whelp.h"

namespace {

// The outer width of the list and meter windows. The borders take two columns, so a list row has
// 60 cells, and a row of the results window (78 wide) has 76.
constexpr int kWidth = 62, kMostRows = 14;
constexpr int kResultWidth = 78, kResultRows = 17;
constexpr int kListAttr = 0x31, kBarAttr = 0x1F, kBorderAttr = 0x30;

// Makes one list row, padded to the full inner width so that the bar's colour covers the whole row
// and a redraw leaves nothing of the row that stood there before. A diskette with no ledger entry
// shows "-" and "never".
std::string DiskLine(unsigned d, const Ledger& ledger) {
  char key[8], line[80];
  MakeCatKey(rCatalog.acCatNum, d, key);
  const LedgerEntry* e = LedgerFind(ledger, d);
  std::string when = e != nullptr ? LedgerWhen(e->date, e->time) : "never";
  if (e != nullptr && e->crc_date != 0) when += "  CRC failure on restore";
  // The field widths match the heading in VerifyDiskettes: with a seven-character key the verdict
  // starts at column 10, the bad count ends at column 25 and the date starts at column 28.
  std::snprintf(line, sizeof line, " %s  %-10s %5s  %s", key, e != nullptr ? e->verdict.c_str() : "-",
                e != nullptr ? std::to_string(e->bad_files).c_str() : "", when.c_str());
  std::string s = line;
  s.resize(kWidth - 2, ' ');
  return s;
}

// Esc seen while a diskette is read: the run stops before the next one.
bool g_stop = false;

// Reads away every waiting key, so keys typed during a check do not go on to answer the next
// prompt. Esc sets the flag and nothing more: the check runs to its end, and RunPlan looks at the
// flag before the next diskette.
void PollStop() {
  while (kbmhit()) {
    if (getxch() == key::Esc) {
      g_stop = true;
      wprints(4, 2, 0x3E, "Stopping after this diskette.");
    }
  }
}

// The diskette now in the drive checked, with its meter window.
void CheckWithMeter(VerifyRun* run, unsigned d, DisketteCheck* c) {
  // A meter window that cannot be opened costs the display alone; the diskette is checked all the
  // same.
  const bool shown = wCopen(kWidth, 7, BT_DOUBLE, kBorderAttr, kListAttr) != 0;
  if (shown) {
    AddShadow();
    wtitle("Verifying", TT_CENTER, kBorderAttr);
    char line[64];
    std::snprintf(line, sizeof line, "Reading archive disk #%u", d);
    wprints(0, 2, kListAttr, line);
    wprints(2, 2, kListAttr, "Checked:");
    wprints(2, 17, 0x71, std::string(kMeterWidth, '.').c_str());
  }
  // No cell count equals -1, so the first report draws the meter even at 0 cells. After that it is
  // redrawn when the count changes, not at each report.
  int cells = -1;
  VerifyDiskette(run, d, c, [&](unsigned long long done, unsigned long long total) {
    const int n = MeterCells(static_cast<long>(done), static_cast<long>(total));
    if (shown && n != cells) ShowMeter(2, n);
    cells = n;
    // Esc is polled from the progress reports, since VerifyDiskette does not return until the
    // diskette is done.
    PollStop();
  });
  if (shown) wclose();
}

// What a run found, a screen of lines at a time: every diskette, then the files and
// diskette faults that are not sound.
void ShowResults(const std::vector<DisketteCheck>& checks, const VerifyRun& run, const std::vector<size_t>& late) {
  std::vector<std::string> lines;
  for (const DisketteCheck& c : checks) {
    char key[8], line[96];
    MakeCatKey(rCatalog.acCatNum, c.disk, key);
    std::snprintf(line, sizeof line, "%s %s, %u files, %llu bytes read", key, VerdictWord(c.verdict), c.files, c.bytes);
    lines.push_back(line);
    for (const std::string& f : c.faults) lines.push_back("  " + f);
    for (size_t i : c.judged)
      if (run.files[i].verdict != Verdict::kSound)
        lines.push_back("  " + std::string(VerdictWord(run.files[i].verdict)) + " " + VerifyFilePath(run.files[i]) +
                        " " + run.files[i].what);
  }
  // Files that VerifyFinish judged at the end belong to no single diskette's list, so they follow
  // all of the diskettes.
  for (size_t i : late)
    lines.push_back("  " + std::string(VerdictWord(run.files[i].verdict)) + " " + VerifyFilePath(run.files[i]) + " " +
                    run.files[i].what);
  // The sound message can stand below lines for files "not checked", because VerifyAllSound does
  // not count those against the run.
  lines.push_back(VerifyAllSound(run, checks) ? "Every diskette and file checked is sound."
                                              : "Damaged files stay in the catalog: tag them on the migrated files screen.");
  // A line wider than the window goes on below, indented.
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i].size() > static_cast<size_t>(kResultWidth - 2)) {
      // The tail goes in as the next element, so the loop meets it next and splits it again if
      // need be. A line of 200 characters becomes rows of 76, 76 and 60: the first tail is 124
      // plus 6 of indent, the second 54 plus 6. The tail must be copied before the resize below
      // cuts it off.
      lines.insert(lines.begin() + static_cast<long>(i) + 1, "      " + lines[i].substr(kResultWidth - 2));
      lines[i].resize(kResultWidth - 2);
    }
  const int rows = std::min<int>(kResultRows, static_cast<int>(lines.size()));
  if (wCopen(kResultWidth, rows + 2, BT_DOUBLE, kBorderAttr, kListAttr) == 0) {
    ReportCXLError();
    return;
  }
  AddShadow();
  wtitle("Verify Results", TT_CENTER, kBorderAttr);
  wmessage(lines.size() > static_cast<size_t>(rows) ? "PgUp/PgDn  Esc=Done" : "Press a key ...", WB_BOTTOM, 2,
           kBorderAttr);
  size_t top = 0;
  for (;;) {
    for (int r = 0; r < rows; ++r) {
      // Rows past the last line are drawn blank to wipe the page before. With 20 lines and 17
      // rows, PgDn shows 3 lines and 14 blanks, and a second PgDn does nothing.
      std::string s = top + r < lines.size() ? lines[top + r] : "";
      s.resize(kResultWidth - 2, ' ');
      wprints(r, 0, kListAttr, s.c_str());
    }
    unsigned k = getxch();
    // When everything fits on one page, whatever key is pressed closes the window; otherwise Esc
    // or Enter does.
    if (lines.size() <= static_cast<size_t>(rows) || k == key::Esc || k == key::Enter) break;
    if (k == key::PgDn && top + rows < lines.size()) top += rows;
    if (k == key::PgUp) top = top >= static_cast<size_t>(rows) ? top - rows : 0;
  }
  wclose();
}

// Checks the diskettes of plan in turn, each asked for with the disk prompt, and records
// each in the ledger.
void RunPlan(const std::vector<unsigned>& plan) {
  VerifyRun run;
  std::string problem;
  if (!VerifyLoad(plan, &run, &problem)) {
    VerifyCR(problem.c_str());
    return;
  }
  // The ledger as it stood before the run. VerifyLedgerEntry takes a missing diskette's earlier
  // date from it, so it is not refreshed as entries are stored.
  Ledger ledger;
  ReadLedger(rCatalog.acCatNum, &ledger, &problem);
  acDiskKeyLoaded[0] = '\0';
  // An Esc left over from an earlier run would otherwise end this one before its first diskette.
  g_stop = false;
  std::vector<DisketteCheck> checks;
  for (unsigned d : plan) {
    if (g_stop) break;
    DisketteCheck c;
    if (PromptForDisk(static_cast<int>(d))) {
      CheckWithMeter(&run, d, &c);
      MakeCatKey(rCatalog.acCatNum, d, acDiskKeyLoaded);
    } else {
      char ask[120];
      std::snprintf(ask, sizeof ask, "Archive disk #%u was not supplied.\nCount it as missing and go on?", d);
      // With a single diskette there is nothing to go on to, so no question is asked, no entry is
      // stored and no results appear. In a longer plan, No ends the run but keeps the results so
      // far.
      if (plan.size() == 1 || !VerifyYN(0, ask)) break;
      VerifyMissing(&run, d, &c);
    }
    // Stored after each diskette, so a run that is stopped keeps what it has found. A failed write
    // is reported and the run goes on, with the result still in checks.
    LedgerEntry e = VerifyLedgerEntry(c, ledger);
    if (!StoreLedgerEntries(rCatalog.acCatNum, std::span(&e, 1), &problem))
      VerifyCR(("The volume ledger was not written:\n" + problem).c_str());
    checks.push_back(c);
  }
  // Needed before the results even after a stop: it settles the files whose other diskettes were
  // not reached.
  const std::vector<size_t> late = VerifyFinish(&run);
  if (!checks.empty()) ShowResults(checks, run, late);
}

}  // namespace

void VerifyDiskettes() {
  if (!fCatalogPicked) DoPickCatalog();
  // The user may have left the catalog list without picking one.
  if (!fCatalogPicked) return;
  const unsigned disks = std::min<unsigned>(rCatalog.uNumOfDisks, kMaxCatalogs);
  // An empty list must not reach the loop below, where order.size() - 1 would wrap round to a huge
  // index.
  if (disks == 0) {
    VerifyCR("This catalog has no diskettes yet.");
    return;
  }
  const int rows = std::min<int>(kMostRows, static_cast<int>(disks));
  // Two rows for the borders and one for the heading, on top of the list rows.
  if (wCopen(kWidth, rows + 3, BT_DOUBLE, kBorderAttr, kListAttr) == 0) {
    ReportCXLError();
    return;
  }
  ScopeExit close([] { wclose(); });
  whelppcat(help::VerifyDiskettes);
  ScopeExit pop_help([] { whelpop(); });
  AddShadow();
  wtitle(("Verify Diskettes of " + std::string(FieldText(rCatalog.acCatName)) + " ").c_str(), TT_LEFT, kBorderAttr);
  wmessage("Enter=Verify  A=All, stalest first  Esc=Done", WB_BOTTOM, 2, kBorderAttr);
  wprints(0, 0, 0x3E, " Disk     Verdict      Bad  Last verified");
  // Kept so that this window can be made the active one again after a run has opened and closed
  // its own.
  const int window = whandle();

  size_t cur = 0, top = 0;
  // The outer loop reads the ledger and sorts anew after each run; the inner one handles keys. The
  // bar keeps its position, not its diskette: with disks 1, 2, 3 never verified, Enter on 1
  // reorders them to 2, 3, 1 and the bar at the top is now on 2.
  for (;;) {
    Ledger ledger;
    std::string problem;
    if (ReadLedger(rCatalog.acCatNum, &ledger, &problem) != 1) VerifyCR(problem.c_str());
    const std::vector<unsigned> order = StalestFirst(ledger, disks);
    for (;;) {
      cur = std::min(cur, order.size() - 1);
      // Scrolls just far enough to keep the bar in view: with 14 rows and top at 0, moving to
      // entry 14 makes top 1. As rows is no more than the number of diskettes, top + r stays
      // inside order.
      if (cur < top) top = cur;
      if (cur >= top + rows) top = cur - rows + 1;
      for (int r = 0; r < rows; ++r) {
        const size_t i = top + r;
        wprints(r + 1, 0, i == cur ? kBarAttr : kListAttr, DiskLine(order[i], ledger).c_str());
      }
      const unsigned k = getxch();
      if (k == key::Esc) return;
      if (k == key::Up && cur > 0) --cur;
      else if (k == key::Down && cur + 1 < order.size()) ++cur;
      else if (k == key::Home) cur = 0;
      else if (k == key::End) cur = order.size() - 1;
      else if (k == key::PgUp) cur = cur >= static_cast<size_t>(rows) ? cur - rows : 0;
      else if (k == key::PgDn) cur = std::min(order.size() - 1, cur + rows);
      else if (k == key::Enter || (k & 0xFF) == 'a' || (k & 0xFF) == 'A') {
        RunPlan(k == key::Enter ? std::vector<unsigned>{order[cur]} : order);
        wactiv(window);
        break;  // the ledger has changed: the list again, stalest first
      }
    }
  }
}
