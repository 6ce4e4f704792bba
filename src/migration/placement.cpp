// First-fit placement over a space map held as data (see placement.h). PlanFill walks the
// files as the writer's extent loop does: the extent limit checked before each search, the
// first header on the first extent only, a blank diskette numbered one above the last
// when nothing usable is left, and the space of a file the run gives up handed back.
#include "migration/placement.h"

#include <algorithm>
#include <climits>

#include "migration/layout.h"

namespace place {

namespace {

// The highest disk number a catalog can give (three digits).
constexpr unsigned kLastDiskNum = 999;

}  // namespace

int FirstUsable(std::span<const FreeExtent> free) {
  for (size_t i = 0; i < free.size(); ++i)
    if (free[i].lLength >= migdisk::kMinFreeExtent) return static_cast<int>(i);
  return -1;
}

ExtentCut CutExtent(int64_t lRemaining, int iHeader, int32_t lSpaceAvail) {
  int64_t avail = lSpaceAvail;
  if (lRemaining + iHeader + migdisk::kExtentOverhead <= avail)
    return {static_cast<int32_t>(lRemaining + iHeader + migdisk::kExtentOverhead), lRemaining, false};
  const bool stub = lRemaining + iHeader <= avail;
  if (stub) avail -= migdisk::kStub;
  return {static_cast<int32_t>(avail), avail - iHeader - migdisk::kExtentOverhead, stub};
}

FreeExtent Remainder(FreeExtent from, int64_t lTaken) {
  const int64_t left = int64_t{from.lLength} - lTaken;
  if (left < migdisk::kDropRemainder) return {from.lOffset, 0};
  return {static_cast<int32_t>(from.lOffset + lTaken), static_cast<int32_t>(left)};
}

void GiveBack(SpaceMap& map, int iDiskNum, int32_t lStartPos, int32_t lEndPos) {
  auto disk = std::find_if(map.begin(), map.end(), [&](const DiskFree& d) { return d.iDiskNum == iDiskNum; });
  if (disk == map.end()) return;  // that diskette has gone
  std::vector<FreeExtent>& f = disk->free;
  FreeExtent back{lStartPos, static_cast<int32_t>(int64_t{lEndPos} - lStartPos + 1)};
  f.insert(std::upper_bound(f.begin(), f.end(), back,
                            [](const FreeExtent& a, const FreeExtent& b) { return a.lOffset < b.lOffset; }),
           back);
  for (size_t i = 0; i + 1 < f.size();) {
    if (int64_t{f[i].lOffset} + f[i].lLength == f[i + 1].lOffset) {
      f[i].lLength += f[i + 1].lLength;
      f.erase(f.begin() + static_cast<std::ptrdiff_t>(i) + 1);
    } else {
      ++i;
    }
  }
}

FillPlan PlanFill(const SpaceMap& map, std::span<const FillFile> files, unsigned uNumOfDisks,
                  int32_t lMediumSize) {
  FillPlan plan;
  plan.before = map;
  plan.lMediumSize = lMediumSize;
  SpaceMap now = map;
  const unsigned existing = uNumOfDisks;
  // A blank diskette smaller than this is refused when it is prepared.
  const bool blanks_usable = lMediumSize >= migdisk::kExtentArea + migdisk::kMinFreeExtent;

  for (const FillFile& file : files) {
    PlannedFile pf{file.name, file.lSize, FileOutcome::Placed, {}};
    if (file.lSize < 0) pf.outcome = FileOutcome::Unreadable;
    else if (file.lSize > INT32_MAX) pf.outcome = FileOutcome::TooLarge;
    else if (file.lSize == 0) pf.outcome = FileOutcome::Empty;
    int64_t remaining = pf.outcome == FileOutcome::Placed ? file.lSize : 0;
    bool first = true;
    while (remaining > 0) {
      if (pf.extents.size() == static_cast<size_t>(migdisk::kMaxExtents)) {
        pf.outcome = FileOutcome::TooManyExtents;
        break;
      }
      size_t d = 0;
      int e = -1;
      for (; d < now.size(); ++d)
        if ((e = FirstUsable(now[d].free)) >= 0) break;
      // Space on a diskette whose key names no disk number is no space to the run.
      if (e >= 0 && now[d].iDiskNum <= 0) e = -1;
      if (e < 0) {
        if (uNumOfDisks >= kLastDiskNum || !blanks_usable) {
          pf.outcome = FileOutcome::NoBlankDisk;
          break;
        }
        ++uNumOfDisks;
        now.push_back({static_cast<int>(uNumOfDisks), lMediumSize,
                       {{migdisk::kExtentArea, lMediumSize - migdisk::kExtentArea}}});
        plan.blankDisks.push_back(static_cast<int>(uNumOfDisks));
        d = now.size() - 1;
        e = 0;
      }
      FreeExtent& free = now[d].free[static_cast<size_t>(e)];
      const ExtentCut cut = CutExtent(remaining, first ? file.iFirstHeader : file.iLaterHeader, free.lLength);
      first = false;
      const int disk = now[d].iDiskNum;
      pf.extents.push_back({disk, static_cast<unsigned>(disk) > existing, free.lOffset,
                            static_cast<int32_t>(int64_t{free.lOffset} + cut.lLength - 1), cut.lData});
      free = Remainder(free, cut.lLength);
      if (free.lLength == 0) now[d].free.erase(now[d].free.begin() + e);
      remaining -= std::max<int64_t>(cut.lData, 0);
    }
    if (pf.outcome != FileOutcome::Placed && pf.outcome != FileOutcome::Empty) {
      for (const PlannedExtent& x : pf.extents) GiveBack(now, x.iDiskNum, x.lStartPos, x.lEndPos);
      pf.extents.clear();
    }
    plan.files.push_back(std::move(pf));
  }
  plan.after = std::move(now);
  return plan;
}

}  // namespace place
