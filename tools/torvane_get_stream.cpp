/*
 * StreamSink writes a reply to the -o file or to standard output as the fetch pipeline delivers
 * it. The pipeline first calls Header for each reply in a chain, then BodyKind and the Body
 * chunks. Header decides for each reply whether it is refused because a retry is pending, held
 * back because -L will follow a redirection, or written. Flush then writes a held redirection body
 * when the chain ends on it.
 */
#include "tools/torvane_get_stream.h"

#include "base/descriptors.h"
#include "fetch/ascii.h"
#include "fetch/reply_sinks.h"
#include "fetch/retry_policy.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <unistd.h>

namespace torvane_get {

namespace {

// The status code of a header block's first line; 0 for none.
int StatusOf(std::string_view block) {
    // The status is the three digits after the first space: "HTTP/1.1 404 Not Found" gives 404,
    // while a block with fewer than three digits there gives 0.
    const std::size_t blank = block.find(' ');
    if (blank == std::string_view::npos || block.size() < blank + 4) return 0;
    int code = 0;
    for (std::size_t i = blank + 1; i < blank + 4; ++i) {
        if (block[i] < '0' || block[i] > '9') return 0;
        code = code * 10 + (block[i] - '0');
    }
    return code;
}

bool IsRedirection(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

} // namespace

StreamSink::StreamSink(const Options& options, base::OutputFile* file, int retriesLeft)
    : options_(options), file_(file), retriesLeft_(retriesLeft) {}

void StreamSink::Write(std::string_view bytes) {
    if (file_ != nullptr) {
        file_->Write(bytes);
        return;
    }
    // Standard output's write errors are thrown with errno's text; a file's writes are left to
    // OutputFile.
    if (!base::WriteAll(STDOUT_FILENO, bytes))
        throw Torvane::EOutputFailed(std::string("write error: ") + std::strerror(errno));
}

bool StreamSink::Header(std::string_view block) {
    // A new reply: the redirection held before it was followed.
    held_.clear();
    const int status = StatusOf(block);
    // A reply that --retry will ask for again while retries remain is refused (false), and its
    // header block is not written.
    dropping_ = retriesLeft_ > 0 && Torvane::Retryable(false, status);
    // Lowercasing matches the Location name in any case, and the leading "\n" requires it to start
    // a line after the status line.
    holding_ = options_.follow && IsRedirection(status) &&
               Torvane::LowerAscii(block).find("\nlocation:") != std::string::npos;
    if ((options_.include || options_.head) && !dropping_) Write(block);
    return !dropping_;
}

void StreamSink::BodyKind(bool text) {
    // This refuses only when there is no -o at all, since "-o -" makes output non-empty and lets
    // binary through to the terminal.
    if (!text && file_ == nullptr && options_.output.empty() && ::isatty(STDOUT_FILENO) == 1)
        throw std::runtime_error(
            "binary output to a terminal is refused: -o FILE saves it, and -o - writes it here");
}

void StreamSink::Body(std::string_view bytes) {
    if (holding_)
        held_.append(bytes);
    else
        Write(bytes);
}

bool StreamSink::Flush() {
    if (held_.empty()) return true;
    try {
        Write(held_);
    } catch (const std::exception&) {
        // On a failed write held_ is kept, and the caller gets false.
        return false;
    }
    held_.clear();
    return true;
}

} // namespace torvane_get
