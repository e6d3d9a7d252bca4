// The content codings a reply's body may come in (gzip and deflate through zlib, br
// through libbrotli, zstd through libzstd), decoded as the body arrives in pieces.
#pragma once

#include "platform/exceptions.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace Torvane {

// A body that is no valid stream of its coding, one cut short, or one that decodes past
// its limit.
class EContentDecoding : public platform::Exception {
    using Exception::Exception;
};

class ContentDecoder {
public:
    // The decoder for a Content-Encoding value (gzip, x-gzip, deflate, br, zstd, in any
    // case), nullptr for identity or none; raises EContentDecoding for another coding.
    // most: the most bytes the decoded body may take.
    static std::unique_ptr<ContentDecoder> For(std::string_view coding, std::size_t most);

    virtual ~ContentDecoder() = default;
    // Hands what piece decodes to out, at most 64 KiB at a time, wherever the pieces are
    // cut: a small piece may decode to gigabytes, which are never held at once.
    using Output = std::function<void(std::string_view)>;
    void Put(std::string_view piece, const Output& out) { Decode(piece, out); }
    // The same, appended to out.
    void Put(std::string_view piece, std::string& out);
    // The body has ended: raises when its stream did not.
    virtual void Finish() = 0;

protected:
    explicit ContentDecoder(std::size_t most) : most_(most) {}
    virtual void Decode(std::string_view piece, const Output& out) = 0;
    // Hands decoded bytes to out up to the limit, and raises past it.
    void Emit(std::string_view decoded, const Output& out);

private:
    std::size_t most_;
    std::size_t decoded_ = 0;
};

// The whole body decoded for coding; the body itself for identity or none.
std::string DecodeContent(std::string_view coding, std::string_view body, std::size_t most);

} // namespace Torvane
