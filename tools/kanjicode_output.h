// Where kanjicode writes: standard output, or the file -o names, by the output-path
// policy every tool shares (base::OutputFile).
#pragma once

#include "base/output_file.h"
#include "tools/kanjicode_input.h"

#include <memory>
#include <string>
#include <string_view>

namespace kanjicodetool {

class Output {
public:
    // path: none for standard output. mark: the byte order mark the output starts with.
    // scratch: the output goes to an unnamed temporary file instead, to be compared
    // (SameAs) and dropped.
    Output(const std::string* path, std::string_view mark, bool scratch = false);
    // Throws WriteFailure: no later input could be written either.
    void Write(std::string_view bytes);
    // Puts a file in place once the output is whole; false where it is left as it was.
    // sync: flushed to the disk first.
    bool Finish(bool whole, bool sync = false);
    // Whether what was written to the temporary file is the content of the file at path.
    bool SameAs(const std::string& path) const;

private:
    int Descriptor() const;

    std::unique_ptr<base::OutputFile> file_;
    std::unique_ptr<FileDescriptor> scratch_;
    std::string mark_;
};

} // namespace kanjicodetool
