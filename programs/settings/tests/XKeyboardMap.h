#pragma once

#include <string>

namespace sivo::testing {

// Gives every character of `text` outside the X server's keyboard map a spare key
// code of its own, before the program under test starts. Otherwise xdotool swaps
// one spare key's symbol per character while typing, and a program that reads the
// new map late takes the previous character or none. False when the display cannot
// be opened or no spare key code is left.
bool mapCharacters(const std::string& display, const std::string& text);

}  // namespace sivo::testing
