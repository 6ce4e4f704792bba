// The operations the main menu and the hot-key tables lead to. Each takes no argument,
// runs as a modal loop of its own and puts the screen back before it returns. The feature
// libraries declare their own; the program's top adds the DOS shell and Setup.
#pragma once

#include "catalog/catalog.h"       // Add, Select, Update description and Delete catalog
#include "catviews/catviews.h"      // View catalog status, View catalog Map
#include "dosfiles/dosscreen.h"    // Select files; F2, F5 and F6 of the DOS files screen
#include "migfiles/migdesc.h"      // Update description (of a migrated file)
#include "migfiles/migfiles.h"     // View/Search/Restore, Delete a file
#include "migration/compress.h"    // F4
#include "migration/diskheaders.h" // Update disk Headers
#include "migration/dostagged.h"   // F7
#include "migration/fillplan.h"    // F8, the fill plan
#include "migration/migrun.h"      // F3
#include "migration/verifyscreen.h" // Verify diskettes

// The program's top's own.
void DosShell();
// The Setup dialog (F10 in the main menu), in setup.cpp.
void KestraneConfig();
// Validation of a template field of the Setup form: 0 accepts (exactly one "*" and one
// "~", or blank), 1 refuses after telling the user why.
int ValidateParams(char* pParams);
