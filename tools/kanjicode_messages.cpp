/*
 * Sends kanjicode's messages to standard error, or, while a CollectedMessages lives on the calling
 * thread, appends them to its text. Collectors nest: each one restores, when it ends, the
 * collector that was current when it was made.
 */
#include "tools/kanjicode_messages.h"

#include <cstdio>
#include <utility>

namespace kanjicodetool {

namespace {

// One per thread, so each worker's collector catches only its own messages.
thread_local std::string* tText = nullptr;

void Say(const std::string& lines) {
    if (tText != nullptr)
        tText->append(lines);
    else
        std::fputs(lines.c_str(), stderr);
}

} // namespace

void Report(const Failure& failure) {
    std::string lines = "kanjicode: ";
    lines.append(failure.what()).append("\n");
    if (failure.Usage()) lines.append("Try 'kanjicode --help'.\n");
    Say(lines);
}

int RemarkOn(const std::string& message, int status) {
    std::string line = "kanjicode: ";
    line.append(message).append("\n");
    Say(line);
    return status;
}

CollectedMessages::CollectedMessages() : outer_(tText) {
    tText = &text_;
}

CollectedMessages::~CollectedMessages() {
    tText = outer_;
}

std::string CollectedMessages::Take() {
    return std::exchange(text_, std::string());
}

} // namespace kanjicodetool
