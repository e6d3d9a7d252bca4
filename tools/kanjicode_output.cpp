#include "tools/kanjicode_output.h"

#include "platform/descriptors.h"
#include "tools/kanjicode_failure.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace kanjicodetool {

Output::Output(const std::string* path, bool bom) : bom_(bom) {
    try {
        if (path != nullptr) file_ = std::make_unique<base::OutputFile>(*path);
    } catch (const base::OutputError& e) {
        throw Failure(e.what(), 2);
    }
}

void Output::Write(std::string_view bytes) {
    if (bom_) {
        bom_ = false;
        Write("\xEF\xBB\xBF");
    }
    if (bytes.empty()) return;
    if (file_) {
        try {
            file_->Write(bytes);
        } catch (const base::OutputError& e) {
            throw WriteFailure(e.what(), 1);
        }
        return;
    }
    if (!platform::WriteAll(STDOUT_FILENO, bytes))
        throw WriteFailure(std::string("write error: ") + std::strerror(errno), 1);
}

bool Output::Finish(bool whole) {
    Write({}); // a mark even for no input
    if (!file_ || file_->Direct()) return true;
    if (!whole) return false;
    try {
        file_->Commit(false);
    } catch (const base::OutputError& e) {
        throw WriteFailure(e.what(), 1);
    }
    return true;
}

} // namespace kanjicodetool
