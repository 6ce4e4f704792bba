// Scope guards for the "on every way out" duties of a screen: close its window, pop its
// help category, put the previous hot-key table back. A guard runs its duty when it goes
// out of scope, whichever return was taken.
#pragma once

#include <utility>

#include "shell/hotkeys.h"

template <typename F>
class ScopeExit {
 public:
  explicit ScopeExit(F f) : f_(std::move(f)) {}
  ~ScopeExit() { f_(); }
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;

 private:
  F f_;
};

// Installs a hot-key table and pushes the current help category; on leaving the scope
// pops the category and puts back the table that was in force, so `HelpKey` keeps
// pointing at the F1 table even when a key's function replaced it meanwhile.
class HelpKeyScope {
 public:
  HelpKeyScope();
  ~HelpKeyScope();
  HelpKeyScope(const HelpKeyScope&) = delete;
  HelpKeyScope& operator=(const HelpKeyScope&) = delete;

 private:
  _onkey_t* previous_;
};
