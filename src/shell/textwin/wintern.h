// Internal links between the text-window library's own modules (not for callers).
#pragma once

#include "platform/term/video.h"

namespace twin {

// Moves every ready backend event into the key reader: keys to the keyboard buffer,
// breaks to kbreak, mouse reports to the mouse state (and, when convert is set and the
// in-menu flag is clear, clicks to Enter / Esc keys).
void pump(bool convert);
// Mouse report from the backend; returns the key a click stands for (0 none).
unsigned mouse_event(const kvideo::Event& ev);
// Resets of each module's private state (textwin_reset).
void reset_keys();
void reset_mouse();
void reset_video();

}  // namespace twin
