// The command line. `kestrane` alone is the full-screen program; `kestrane VERB ...` runs
// a verb for scripts: arguments parsed here, results on stdout, errors as "kestrane: ..."
// on stderr, no terminal needed. Each verb is one row of the table in cli.cpp and calls
// the same functions as its screen.
#pragma once

#include <map>
#include <span>
#include <string>
#include <vector>

#include "platform/homelock.h"

// Exit statuses every verb shares; a verb's own 0 and 1 say what it found.
constexpr int kExitUsage = 2;  // bad arguments, or the verb could not run

// One option a verb takes: "--disk" with a value, or a flag.
struct CliOpt {
  const char* name;  // with its dashes: "--catalog"
  bool takes_value;
  bool repeatable;
};

// What CliParse found: each option given (its values in order; a flag has one "") and
// the words that are no option.
struct CliParsed {
  std::map<std::string, std::vector<std::string>> opts;
  std::vector<std::string> words;
  bool has(const std::string& name) const { return opts.count(name) != 0; }
  // The last value of an option, or fallback when it was not given.
  std::string value(const std::string& name, const std::string& fallback = "") const;
};

// Parses a verb's arguments against its options ("--opt value" and "--opt=value"; "--"
// ends the options). 0, or kExitUsage after CliError named the fault.
int CliParse(std::span<const std::string> args, std::span<const CliOpt> opts, CliParsed* out);

// Prints "kestrane: message" on stderr and returns kExitUsage.
int CliError(const std::string& message);

// Makes the home ready for a verb: acKestranePath and the DOS drives set from the home
// (--home or the usual order), the home's lock taken in mode, and, when open_catalog, the
// catalog database opened. 0, or kExitUsage after CliError said why (the home in use by
// another program, no dictionary, a damaged database...). CliCloseHome undoes it.
int CliOpenHome(homelock::Mode mode, bool open_catalog);
void CliCloseHome();

// Runs the command line. Returns -1 when the full-screen program should run (no verb),
// else the exit status.
int CliMain(int argc, char** argv);
