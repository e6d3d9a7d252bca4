// The kanjicode tool run as a user would, for the tests of its modes: arguments,
// standard input, output bytes, messages and exit status, in a scratch directory.
#pragma once

#include "tests/support/run_program.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace kanjicodetooltest {

using Result = testsupport::ProgramResult;

// Standard output goes to a pipe, or to stdoutPath where given.
inline Result RunTool(const std::vector<std::string>& args, std::string_view input = {},
                      const char* stdoutPath = nullptr) {
    testsupport::RunOptions options;
    options.stdoutPath = stdoutPath;
    return testsupport::RunProgram(KANJICODE_TOOL, args, input, options);
}

constexpr std::string_view kHint = "Try 'kanjicode --help'.";

class KanjicodeTool : public ::testing::Test {
protected:
    // The tool may exit without reading all its input; that must not kill the test.
    static void SetUpTestSuite() { std::signal(SIGPIPE, SIG_IGN); }
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "kanjicode.XXXXXX");
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr) << std::strerror(errno);
        dir_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string File(std::string_view name, std::string_view content) const {
        const std::string path = dir_ / name;
        std::ofstream(path, std::ios::binary)
            .write(content.data(), static_cast<std::streamsize>(content.size()));
        return path;
    }
    std::string Path(std::string_view name) const { return dir_ / name; }

private:
    std::filesystem::path dir_;
};

// The content of a file, as bytes.
inline std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

} // namespace kanjicodetooltest
