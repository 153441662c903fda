/*
 * Runs shell commands through popen, gathering their stdout, and quotes strings for use in them.
 */
#include "harness/shell.h"

#include <cstdio>

std::string output(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[4096];
        std::size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    return out;
}

std::string quote(const std::string& s) {
    std::string q = "'";
    // Nothing can be escaped within single quotes, so a quote closes them, stands escaped and
    // reopens them: it's becomes 'it'\''s'.
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}
