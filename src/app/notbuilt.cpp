// Operations of the menus that this version of Kestrane does not have yet. Each says so
// plainly instead of pretending; each one leaves this file when it is built.
#include <string>

#include "app/operations.h"
#include "shell/prompts.h"

namespace {

void not_built(const char* what) {
  BeepNoGo();
  VerifyCR((std::string("\"") + what + "\" is not built yet in this version of Kestrane.").c_str());
}

}  // namespace

void ViewCatalogStatus() { not_built("View catalog status"); }
void ViewCatalogMap() { not_built("View catalog Map"); }
void UpdateAFileDescription() { not_built("Update description"); }
void UpdateDiskHeaders() { not_built("Update disk Headers"); }
void StartMigration() { not_built("Migrate"); }
void PerformCompress() { not_built("Compress"); }
void DeleteDosTaggedFiles() { not_built("Delete tagged files"); }
