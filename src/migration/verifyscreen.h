// Catalogs > Verify diskettes: the current catalog's diskettes listed stalest first with
// the last verify of each; Enter checks the highlighted one, A all of them, stalest first,
// each asked for with the disk prompt; then the results. Nothing is written but the ledger.
#pragma once

void VerifyDiskettes();
