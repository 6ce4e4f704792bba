// The verbs of the command line, one function each, run by cli.cpp's table with the
// arguments after the verb's name; each returns the exit status.
#pragma once

#include <span>
#include <string>

// kestrane verify [--catalog NAME|NUMBER] [--disk N]... [--stalest K] [--no-prompt]
int RunVerify(std::span<const std::string> args);
