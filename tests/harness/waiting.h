#pragma once

// Waiting for a state: every wait of the tests has a deadline, and ends as
// soon as what it waits for holds.

#include <chrono>
#include <functional>

// Polls check until it holds or timeout passes; the result of the last check.
bool eventually(const std::function<bool()>& check,
                std::chrono::milliseconds timeout = std::chrono::seconds(10));
