// The fill plan (F8 on the DOS files screen): how a migration run of the tagged files would
// lie on the catalog's diskettes — the free extents it would use, the blank diskettes it
// would ask for, the files that would span diskettes or need more than 24 extents. It is
// computed by the placement the writer itself uses (placement.h), from the catalog and the
// files' sizes alone: no diskette is asked for and nothing is written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "migration/placement.h"

// What a blank diskette in the catalog's drive would hold, and where that figure came from.
struct PlanMedium {
  int32_t lSize;
  std::string source;  // "the medium in A:", "as disk 001-003", "a 1.44 MB diskette"
};

// The tagged files as the run would take them: in list order, each with its size now (-1
// when it cannot be read) and its tracking headers.
std::vector<place::FillFile> TaggedFillFiles();
// The blank diskette's size: the capacity of the medium in the catalog's drive, looked at
// without raising a critical error; with the drive empty, the size of the catalog's last
// diskette; with none, a 1.44 MB diskette.
PlanMedium PlanMediumSize(const place::SpaceMap& map);
// The plan's lines; names lists the tagged files already in the catalog (the run asks
// before replacing them, and a replaced copy's space is freed first, which the plan does
// not count).
std::vector<std::string> FillPlanLines(const place::FillPlan& plan, const PlanMedium& medium,
                                       const std::vector<std::string>& already);
// F8: computes the plan of the tagged files and shows it.
void ShowFillPlan();
