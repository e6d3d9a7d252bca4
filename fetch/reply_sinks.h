// The places a reply's body is written to as it arrives: a string, a descriptor such as
// standard output, and a file by the output-path policy.
#pragma once

#include "base/output_file.h"
#include "fetch/reply_pipeline.h"

#include <string>
#include <string_view>

namespace Torvane {

class StringSink : public ReplySink {
public:
    void Body(std::string_view bytes) override { text.append(bytes); }
    std::string text;
};

// A write that fails ends the fetch: the reader has gone (EPIPE) or the disk is full.
class EOutputFailed : public platform::Exception {
    using Exception::Exception;
};

class DescriptorSink : public ReplySink {
public:
    explicit DescriptorSink(int fd) : fd_(fd) {}
    // Raises EOutputFailed, "write error: " and the system's reason.
    void Body(std::string_view bytes) override;
    std::uint64_t Written() const { return written_; }

private:
    int fd_;
    std::uint64_t written_ = 0;
};

// Into file, which its owner commits once the page has come whole; a device or FIFO has
// what was written whatever happens.
class OutputFileSink : public ReplySink {
public:
    explicit OutputFileSink(base::OutputFile& file) : file_(file) {}
    void Body(std::string_view bytes) override { file_.Write(bytes); }

private:
    base::OutputFile& file_;
};

} // namespace Torvane
