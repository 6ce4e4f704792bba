// The help compiler's core: help source text in, compiled help file bytes out (layout in
// shell/textwin/whelpfile.h). Either the whole source compiles or nothing is produced and
// every fault is listed with the line it stands on.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace khelpc {

// Compiles source (named `name` in messages). Returns the number of errors; with 0, out
// holds the compiled file. Each error reads "name:line: message".
int compile(std::string_view source, std::string_view name, std::vector<uint8_t>& out,
            std::vector<std::string>& errors);

// The CP437 byte for a Unicode code point, or -1 when CP437 has no such character.
int to_cp437(char32_t cp);

}  // namespace khelpc
