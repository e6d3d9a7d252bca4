// Runs a built program as a user would: arguments, standard input, output bytes,
// messages and exit status.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

struct ProgramResult {
    int status = -1; // the exit status, or 128 + signal
    std::string out;
    std::string err;
};

struct RunOptions {
    const char* stdoutPath = nullptr; // standard output to this file instead of a pipe
    bool stderrTerminal = false;      // standard error on a pseudo-terminal, in raw mode
    int deadlineMs = 20000;           // then the program is killed: a hang fails, not stalls
};

// Runs the program at path with input on a pipe as standard input; standard output and
// standard error are collected. The caller ignores SIGPIPE if the program may exit
// without reading all its input; the program gets the default.
ProgramResult RunProgram(const std::string& path, const std::vector<std::string>& args,
                         std::string_view input = {}, const RunOptions& options = {});

} // namespace testsupport
