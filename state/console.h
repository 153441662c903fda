#pragma once

#include <cstdio>
#include <string>

// Writes line and a line end to stdout or stderr, at once. A stream that is
// closed, or whose reader has gone, takes nothing and the game goes on.
// C's streams, not iostreams: those would set up the C++ locales (half a
// megabyte of memory) for these few lines.
inline void writeline(std::FILE* stream, const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}
