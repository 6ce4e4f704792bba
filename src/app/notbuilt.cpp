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

void StartMigration() { not_built("Migrate"); }
