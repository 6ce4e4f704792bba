// The text-window library in one include: video, windows, keys, mouse and strings.
// Menus, input forms and help have their own headers beside these.
#pragma once

#include "shell/textwin/wkeys.h"
#include "shell/textwin/wmouse.h"
#include "shell/textwin/wstr.h"
#include "shell/textwin/wvideo.h"
#include "shell/textwin/wwin.h"
