// The reply pipeline on arbitrary bytes: the header parser, the chunked decoder, the
// content decoders and the charset stage, fed the same reply whole and in pieces of a
// size the input chooses. Besides crashes, reads out of bounds and unbounded growth, it
// checks that where the pieces are cut changes neither the error nor, without one, the
// output.
//
// Input: one byte of options (bit 0 the window's header end, bit 1 no charset stage,
// bits 2-3 the output code, bit 4 HEAD), one byte of piece size, then the reply.
#include "fetch/reply_pipeline.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

class KeepingSink : public Torvane::ReplySink {
public:
    void Body(std::string_view bytes) override {
        Check(!bytes.empty());
        text.append(bytes);
    }
    std::string text;
};

struct Outcome {
    std::string text;
    std::string error;
    bool operator==(const Outcome&) const = default;
};

// A limit on the decoded body that small inputs can pass, so that bombs are reached.
constexpr std::int64_t kMostDecoded = 1 << 16;

Outcome Run(const Torvane::ReplyOptions& options, std::string_view reply, std::size_t piece) {
    KeepingSink sink;
    Torvane::ReplyPipeline pipeline(options, sink);
    Outcome out;
    try {
        for (std::size_t at = 0; at < reply.size(); at += piece)
            if (pipeline.Put(reply.substr(at, piece))) break;
        pipeline.Finish();
    } catch (const std::exception& e) {
        out.error = e.what();
        try {
            pipeline.Finish();
        } catch (const std::exception&) {
        }
    }
    // What the charset stage writes may grow a text (a byte to a reference's worth), but
    // never without bound.
    Check(pipeline.DecodedBytes() <= kMostDecoded);
    out.text = std::move(sink.text);
    Check(out.text.size() <= 16 * static_cast<std::size_t>(kMostDecoded) + 16 * reply.size());
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::uint8_t flags = data[0];
    const std::size_t piece = std::size_t{data[1]} % 64 + 1;
    const std::string_view reply(reinterpret_cast<const char*>(data + 2), size - 2);
    static constexpr int kTargets[] = {7, 5, 4, 2}; // UTF-8, Shift_JIS, EUC-JP, JIS
    Torvane::ReplyOptions options;
    options.headerEnd =
        (flags & 1) != 0 ? Torvane::HeaderEnd::CrLfOnly : Torvane::HeaderEnd::BlankLine;
    options.convert = (flags & 2) == 0;
    options.target = kTargets[(flags >> 2) & 3];
    options.head = (flags & 16) != 0;
    options.maxSize = kMostDecoded;
    // A fault may be found a piece later or sooner, and what came before it differ by
    // that piece; its message may not, nor anything of a reply that has none.
    const Outcome whole = Run(options, reply, reply.size() + 1);
    for (const std::size_t each : {piece, std::size_t{1}}) {
        const Outcome cut = Run(options, reply, each);
        Check(cut.error == whole.error);
        if (whole.error.empty()) Check(cut.text == whole.text);
    }
    return 0;
}
