// Ctrl-Break. SIGINT, or Ctrl-C read by the terminal backend, only marks a break as
// pending; the installed handler runs at the next point where DOS would have noticed it:
// a key wait or a DOS call, each of which calls poll().
#pragma once

namespace kbreak {

// The handler answers 1 to resume the interrupted operation, 0 to abort the program.
// On 0 the program ends with exit status kAbortStatus (the handler has already shut down
// what it needed to).
using Handler = int (*)();
inline constexpr int kAbortStatus = 3;

// Installs the SIGINT catcher (idempotent).
void install_signal();
// Installs h and returns the handler it replaces; null means "abort at once".
Handler set_handler(Handler h);
// Marks a break as pending (the key reader calls this when it reads Ctrl-C).
void raise();
bool pending();
// When a break is pending: clears it and runs the handler (once; a break raised while
// the handler runs is held until the next poll). Returns 1 when the program goes on.
int poll();
// For a wait that must put things right before the program ends (a child program
// running): when a break is pending, runs the handler as poll() does but hands its answer
// back, 1 go on or 0 abort, instead of ending the program. After 0 the abort is owed: the
// next poll() ends the program at once without asking again.
int ask();
// Where a typed Ctrl-C can be seen while nothing reads the keyboard (the terminal backend's
// key reader, which raises a break when it meets one); watch() runs it.
void set_watch(void (*fn)());
void watch();

}  // namespace kbreak
