// The page written as it arrives: the sink torvane-get hands the fetch unit's reply
// pipeline in its default mode and with --raw, to standard output or the file of -o.
#pragma once

#include "base/output_file.h"
#include "fetch/reply_pipeline.h"
#include "tools/torvane_get_options.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace torvane_get {

class StreamSink : public Torvane::ReplySink {
public:
    // file: the -o file's output, or nullptr for standard output. retriesLeft: a reply
    // --retry will ask for again is left unwritten.
    StreamSink(const Options& options, base::OutputFile* file, int retriesLeft);

    bool Header(std::string_view block) override;
    void BodyKind(bool text) override;
    void Body(std::string_view bytes) override;

    // The body of a redirection held back, -L meaning to follow it: written when the
    // chain ends there (a redirection that cannot be followed). False on a write error.
    bool Flush();

private:
    void Write(std::string_view bytes);

    const Options& options_;
    base::OutputFile* file_;
    int retriesLeft_;
    bool holding_ = false; // the body is a redirection's, held in held_
    bool dropping_ = false;
    std::string held_;
};

} // namespace torvane_get
