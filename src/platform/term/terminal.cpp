// The ncursesw backend (placeholder until it lands).
#include "platform/term/terminal.h"

namespace kterm {
int start() { return -1; }
void stop() {}
bool running() { return false; }
}  // namespace kterm
