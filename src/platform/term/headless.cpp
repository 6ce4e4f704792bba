// The headless backend of the screen tests (placeholder until it lands).
#include "platform/term/headless.h"

namespace headless {
namespace { std::string g_none; }
void start(const kclock::DateTime*) {}
void stop() {}
void key(uint16_t) {}
void keys(std::initializer_list<uint16_t>) {}
void type(std::string_view) {}
void mouse(int, int, uint8_t) {}
void click(int, int, uint8_t) {}
void ctrl_c() {}
size_t pending() { return 0; }
void then(Step) {}
void steps(std::initializer_list<Step>) {}
size_t steps_left() { return 0; }
int waits() { return 0; }
void set_poll_patience(int) {}
bool failed() { return false; }
const std::string& failure() { return g_none; }
std::string screen() { return {}; }
std::string line(int) { return {}; }
std::string text(int, int, int) { return {}; }
uint8_t ch(int, int) { return 0; }
uint8_t attr(int, int) { return 0; }
std::string attrs() { return {}; }
std::string attrs(int, int, int) { return {}; }
std::string dump() { return {}; }
std::pair<int, int> find(std::string_view) { return {-1, -1}; }
int cursor_row() { return 0; }
int cursor_col() { return 0; }
bool cursor_visible() { return false; }
bool suspended() { return false; }
int shows() { return 0; }
std::vector<std::vector<Tone>> beeps() { return {}; }
void clear_beeps() {}
}  // namespace headless
