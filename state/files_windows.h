#pragma once

// What only Windows has of the save's files: a file another program holds
// open for a moment is waited for (files_windows.cpp).

#include <filesystem>
#include <functional>

// Whether a replace that failed with this system error code is worth another
// try: the file is held open by another program for a moment, and not refused
// for good (its read-only attribute is set).
bool worthwaiting(const std::filesystem::path& path, unsigned long code);

// Runs attempt, a change of the file at path that returns 0 or a system error
// code, again every few milliseconds while it fails with a code worth waiting
// for, for a fifth of a second at most: its last code. Every file the game
// replaces or removes goes through it.
unsigned long patiently(const std::filesystem::path& path,
                        const std::function<unsigned long()>& attempt);

// Called each time patiently finds the file held open and is about to wait
// for it, on the thread that writes: a test lets the file go there. Nothing
// by default.
extern std::function<void()> replacewaiting;
