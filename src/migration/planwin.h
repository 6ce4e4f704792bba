// The window every plan and the loss view show their lines in: a string pick list over
// most of the screen, titled, with the keys on its bottom border. Nothing is chosen in it:
// Enter accepts what it shows, Esc leaves.
#pragma once

#include <string>
#include <vector>

// Shows the lines (one longer than the window's 64 columns wrapped at a blank) under help
// category iHelp. 1 on Enter, 0 on Esc or when the window cannot open (then reported).
char ShowPlanLines(const std::string& title, const std::string& keys, const std::vector<std::string>& lines,
                   int iHelp);
// "1,457,664": a byte count with thousands separators.
std::string GroupedNumber(long long n);
