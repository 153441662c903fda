#pragma once

#include <optional>
#include <string>

// Whether the game starts as the player logs in, read from the system each
// time (nothing of it is kept in the game's own files). Each platform has a
// file of its own, chosen by the build: an XDG autostart entry
// (autostart_xdg.cpp), a shortcut in the Startup folder (autostart_windows.cpp).
bool startsatlogin();
// Makes the game start at login, or no longer: nothing when done, why not
// otherwise.
std::optional<std::string> startatlogin(bool on);

#ifndef _WIN32
// Where the XDG autostart entry is: autostart/clickerinos.desktop in
// XDG_CONFIG_HOME, or in ~/.config when that is unset or not absolute.
std::string autostartfile();
// The entry's text: program run as the menu entry runs it, in folder (none
// for a launcher that finds its own folder).
std::string autostartentry(const std::string& program, const std::string& folder);
#endif
