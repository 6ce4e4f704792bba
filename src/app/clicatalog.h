// The command-line verbs over the catalog database as a whole: rebuilding a lost catalog
// from its diskettes, finding a migrated file, exporting the catalogs. Rows of the verb
// table in cli.cpp; each takes the arguments after its name and returns the exit status.
#pragma once

#include <span>
#include <string>

int CliRebuild(std::span<const std::string> args);
int CliWhere(std::span<const std::string> args);
int CliExport(std::span<const std::string> args);
