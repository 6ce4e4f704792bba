// The fill plan (see fillplan.h). The only calls that reach a disk read: the catalog, the
// tagged files' status and the floppy drive's size, the last with critical errors failed
// quietly so that an empty drive asks for nothing.
#include "migration/fillplan.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <map>
#include <set>
#include <utility>

#include "catalog/catalog.h"
#include "catalog/schema.h"
#include "dosfiles/dostags.h"
#include "engine/dbtalk.h"
#include "migration/layout.h"
#include "migration/planwin.h"
#include "migration/spacemap.h"
#include "platform/dos/dos.h"
#include "shell/globals.h"
#include "shell/helpcat.h"
#include "shell/hotkeys.h"
#include "shell/prompts.h"
#include "shell/scope.h"

namespace {

// A blank 1.44 MB diskette: 2847 clusters of 512 bytes.
constexpr int32_t kDefaultMedium = 2847 * 512;

// A negative number is taken as 0 before the cast, which would otherwise turn it into a huge
// unsigned one.
std::string disk_key(int n) {
  char key[8];
  MakeCatKey(rCatalog.acCatNum, static_cast<unsigned>(std::max(n, 0)), key);
  return std::string(key, strnlen(key, 7));
}

// Without a backslash rfind gives npos, and npos + 1 wraps to 0, so the whole string comes back.
std::string leaf(const std::string& path) { return path.substr(path.rfind('\\') + 1); }

// name padded to a column, then the text.
std::string column(const std::string& name, size_t width, const std::string& text) {
  // A name that already fills the width still gets one blank, so the two texts never run together.
  std::string s = name;
  if (s.size() < width) s.resize(width, ' ');
  else s += ' ';
  return s + text;
}

// A path that fits the window, its start cut.
std::string fitted(const std::string& path, size_t width) {
  // The result is exactly width long when cut: a 50-character path at width 44 becomes "..." and
  // its last 41 characters. The width must be at least 3, or the subtraction wraps.
  return path.size() <= width ? path : "..." + path.substr(path.size() - (width - 3));
}

// The empty string stands for every outcome that is no failure, an empty file included;
// FillPlanLines tests for it to decide whether a file belongs under "Not migrated".
const char* why_not(place::FileOutcome o) {
  switch (o) {
    case place::FileOutcome::Unreadable: return "cannot be read";
    case place::FileOutcome::TooLarge: return "larger than 2 GB";
    case place::FileOutcome::TooManyExtents: return "would need more than 24 extents";
    case place::FileOutcome::NoBlankDisk: return "needs a blank diskette, none can join";
    default: return "";
  }
}

}  // namespace

// Gives one entry for each tagged file, in list order, even for those that cannot be read, so the
// plan can name them. Such a file keeps the size -1, which the sums in FillPlanLines count as 0.
std::vector<place::FillFile> TaggedFillFiles() {
  std::vector<place::FillFile> out;
  for (const rDosFilesList* e = pBeginDosFiles; e != nullptr; e = e->pNxtFilename) {
    std::string path(e->acPathFilename, strnlen(e->acPathFilename, sizeof e->acPathFilename));
    place::FillFile f{path, -1, 0, 0};
    std::string full;
    dos::FileStat st{};
    // From here on the entry goes by its full DOS path; if that cannot be made, the path as tagged
    // stays and the size remains -1.
    if (dos::canonicalize(path, &full) == 0) {
      f.name = full;
      // A directory is treated like an unreadable file.
      if (dos::stat(full.c_str(), &st) == 0 && (st.attrib & dos::FA_DIREC) == 0) f.lSize = st.size;
    }
    // The headers the writer would write: the record's name and directory as it fills them.
    rCatFileType rec{};
    const size_t slash = f.name.rfind('\\');
    std::snprintf(rec.acFileName, sizeof rec.acFileName, "%s", f.name.substr(slash + 1).c_str());
    std::snprintf(rec.acOrgPath, sizeof rec.acOrgPath, "%s", f.name.substr(0, slash + 1).c_str());
    f.iFirstHeader = migdisk::TrackingHeaderSize(rec, true);
    f.iLaterHeader = migdisk::TrackingHeaderSize(rec, false);
    out.push_back(f);
  }
  return out;
}

// Tries three sources in turn: the medium now in the migration drive, the size recorded for the
// catalog's highest-numbered diskette, and a fixed default. The text returned with the size tells
// the user which one was used.
PlanMedium PlanMediumSize(const place::SpaceMap& map) {
  // Counted from 0 for A:, while getdfree counts from 1, hence the + 1 in the call.
  const int drive = rCatalog.iMigFloppyId;
  const char letter = static_cast<char>('A' + std::clamp(drive, 0, 25));
  // No handler: an empty drive fails the call instead of asking for a diskette.
  dos::CriticalHandler was = dos::set_critical_handler(nullptr);
  dos::dfree df{};
  const int r = dos::getdfree(drive + 1, &df);
  // Put back at once, before any return, so that later disk errors reach the usual handler again.
  dos::set_critical_handler(was);
  if (r == 0) {
    // Clusters times bytes per sector times sectors per cluster, in 64 bits from the first factor
    // on. 2847 clusters of one 512-byte sector give 1,457,664 bytes. A result of 0 falls through
    // to the next source, and one beyond 32 bits is capped.
    const long long bytes = static_cast<long long>(df.df_total) * df.df_bsec * df.df_sclus;
    if (bytes > 0)
      return {static_cast<int32_t>(std::min<long long>(bytes, INT32_MAX)), std::string("the medium in ") + letter + ":"};
  }
  const place::DiskFree* last = nullptr;
  for (const place::DiskFree& d : map)
    if (last == nullptr || d.iDiskNum > last->iDiskNum) last = &d;
  if (last != nullptr && last->lDiskSize > 0) return {last->lDiskSize, "as disk " + disk_key(last->iDiskNum)};
  return {kDefaultMedium, "a 1.44 MB diskette"};
}

// Makes text only and changes nothing. The totals come first and the extents of each file last, so
// the summary is at the top of the window. Disk keys are built from the current catalog, which
// must be the one the plan was made for.
std::vector<std::string> FillPlanLines(const place::FillPlan& plan, const PlanMedium& medium,
                                       const std::vector<std::string>& already) {
  std::vector<std::string> out;
  long long bytes = 0;
  for (const auto& f : plan.files) bytes += std::max<int64_t>(f.lSize, 0);
  out.push_back(" Tagged: " + std::to_string(plan.files.size()) + (plan.files.size() == 1 ? " file, " : " files, ") +
                GroupedNumber(bytes) + " bytes");
  out.push_back(" Blank diskettes: " + GroupedNumber(medium.lSize) + " bytes (" + medium.source + ")");
  out.push_back("");

  // Existing free extents used: each with the bytes the run would take from it.
  std::map<std::pair<int, size_t>, long long> used;
  for (const auto& f : plan.files)
    for (const auto& x : f.extents) {
      // A blank diskette has no earlier free extent to match; it is reported further down.
      if (x.fNewDisk) continue;
      for (const place::DiskFree& d : plan.before) {
        if (d.iDiskNum != x.iDiskNum) continue;
        // The start alone decides which free extent was used. One at offset 1,000 with length 500
        // covers 1,000 to 1,499, so a planned extent from 1,200 to 1,299 falls in it and adds 100
        // bytes.
        for (size_t i = 0; i < d.free.size(); ++i)
          if (x.lStartPos >= d.free[i].lOffset && x.lStartPos < int64_t{d.free[i].lOffset} + d.free[i].lLength)
            used[{x.iDiskNum, i}] += int64_t{x.lEndPos} - x.lStartPos + 1;
      }
    }
  out.push_back(" Free space used on the catalog's diskettes:");
  if (used.empty()) out.push_back("   none");
  for (const auto& [at, taken] : used) {
    // Always found, because the keys of used were taken from plan.before above; the pointer is
    // therefore used without a test.
    const place::DiskFree* d = nullptr;
    for (const place::DiskFree& x : plan.before)
      if (x.iDiskNum == at.first) d = &x;
    const place::FreeExtent& fx = d->free[at.second];
    out.push_back("   " + disk_key(at.first) + " at " + GroupedNumber(fx.lOffset) + ": " + GroupedNumber(taken) +
                  " of " + GroupedNumber(fx.lLength) + " bytes");
  }

  std::string blanks;
  for (int n : plan.blankDisks) blanks += (blanks.empty() ? "" : ", ") + disk_key(n);
  out.push_back(" Blank diskettes asked for: " + std::to_string(plan.blankDisks.size()) +
                (blanks.empty() ? "" : " (" + fitted(blanks, 40) + ")"));

  std::vector<std::string> spans, not_migrated;
  for (const auto& f : plan.files) {
    // Drops only repeats that follow each other, which keeps the order of the data: extents on
    // disks 3, 3, 4, 3 are shown as 3, 4, 3. The set below counts the distinct ones, here 2, so
    // two extents on a single diskette are no span.
    std::vector<int> disks;
    for (const auto& x : f.extents)
      if (disks.empty() || disks.back() != x.iDiskNum) disks.push_back(x.iDiskNum);
    if (std::set<int>(disks.begin(), disks.end()).size() > 1) {
      std::string on;
      for (int d : disks) on += (on.empty() ? "" : ", ") + disk_key(d);
      spans.push_back("   " + column(leaf(f.name), 13, fitted(on, 48)));
    }
    if (*why_not(f.outcome) != '\0') not_migrated.push_back("   " + column(leaf(f.name), 13, why_not(f.outcome)));
  }
  // Collected beforehand because the count is printed above the lines it counts.
  out.push_back(" Files spanning diskettes: " + std::to_string(spans.size()));
  out.insert(out.end(), spans.begin(), spans.end());
  if (!not_migrated.empty()) {
    out.push_back(" Not migrated (the run would fail on them):");
    out.insert(out.end(), not_migrated.begin(), not_migrated.end());
  }
  // These files are still planned in full, as if each were a new one.
  if (!already.empty()) {
    out.push_back(" Already in the catalog (the run asks first; a replaced");
    out.push_back(" copy's space comes free, which this plan does not count):");
    for (const std::string& a : already) out.push_back("   " + fitted(a, 60));
  }

  out.push_back("");
  out.push_back(" Extent by extent:");
  for (const auto& f : plan.files) {
    out.push_back("   " + fitted(f.name, 44) + "  " + GroupedNumber(std::max<int64_t>(f.lSize, 0)) + " bytes");
    for (const auto& x : f.extents)
      out.push_back("     " + disk_key(x.iDiskNum) + (x.fNewDisk ? " (blank) " : "         ") +
                    GroupedNumber(x.lStartPos) + " - " + GroupedNumber(x.lEndPos) + "  " + GroupedNumber(x.lData) +
                    " bytes");
    // A file without extents is either empty, which is no failure, or could not be placed, and
    // then the reason is repeated here.
    if (f.extents.empty())
      out.push_back(std::string("     ") + (f.outcome == place::FileOutcome::Empty ? "empty: no diskette needed" : why_not(f.outcome)));
  }
  return out;
}

// Loads the free space, then the tagged files, then computes and shows the plan; the migration
// itself is not started. The tag list must not be empty, and the key scope lasts until the window
// is closed.
void ShowFillPlan() {
  HelpKeyScope keys;
  if (!pBeginDosFiles) {
    AttentionBeep();
    VerifyCR("You do not have any files tagged");
    return;
  }
  OpenNotice("Computing the fill plan ...");
  place::SpaceMap map;
  KDB_errno = LoadSpaceMap(&map);
  std::vector<place::FillFile> files;
  std::vector<std::string> already;
  // The files are looked at only if the space map was read; otherwise both lists stay empty and
  // the error is reported below.
  if (KDB_errno == kdb::kOk) {
    files = TaggedFillFiles();
    for (const place::FillFile& f : files)
      if (CatFileExists(f.name.c_str())) already.push_back(f.name);
  }
  // Closed before the error is tested, so the notice is gone on both ways out.
  CloseNotice();
  if (KDB_errno != kdb::kOk) {
    ReportKDBError();
    return;
  }
  // Asked for after the map is loaded, since the map supplies the size when the drive gives none.
  const PlanMedium medium = PlanMediumSize(map);
  const place::FillPlan plan = place::PlanFill(map, files, rCatalog.uNumOfDisks, medium.lSize);
  ShowPlanLines("Fill Plan (F8) for " + std::string(FieldText(rCatalog.acCatName)), "Esc to close",
                FillPlanLines(plan, medium, already), help::SelectFiles);
}
