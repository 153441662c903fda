#pragma once

// Shell commands, for the tools that the tests run as a player or an
// administrator would (xdotool, xrandr, ImageMagick).

#include <string>

// What a shell command printed on stdout.
std::string output(const std::string& command);

// s as one word of a shell command, quoted.
std::string quote(const std::string& s);
