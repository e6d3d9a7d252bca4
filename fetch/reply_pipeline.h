// A reply as it arrives, through its stages: the header parser, the transfer decoding
// (chunked), the content decoding (gzip, deflate, br, zstd), the charset decoder, and a
// sink that takes the result. Holds no more than a few chunks, whatever the page's size.
#pragma once

#include "fetch/charset_stage.h"
#include "fetch/chunked_decoder.h"
#include "fetch/content_decoder.h"
#include "fetch/reply_header_parser.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace Torvane {

// Where a reply's body goes: standard output, a file, a buffer (reply_sinks.h).
class ReplySink {
public:
    virtual ~ReplySink() = default;
    // The header block has come, as it arrived. False drops the body (a redirection's).
    virtual bool Header(std::string_view /*block*/) { return true; }
    // Before the first body bytes: whether the body goes through the charset stage (a
    // text reply), or as it came (any other, or all with convert off). A sink that
    // raises here ends the fetch (binary output refused on a terminal).
    virtual void BodyKind(bool /*text*/) {}
    virtual void Body(std::string_view bytes) = 0;
};

struct ReplyOptions {
    HeaderEnd headerEnd = HeaderEnd::BlankLine;
    // With CrLfOnly, the body goes on unchanged: no transfer or content decoding, no end
    // at a length, no charset stage.
    bool head = false;                 // a reply to HEAD: the header block only
    bool decodeContent = true;         // undo the Content-Encoding
    bool convert = true;               // a text reply through the charset stage
    std::optional<int> from{};         // the page's code over every label and guess
    int target = 7;                    // the output code: kanjicode::jcUtf8 and the rest
    // The body after content decoding; none by default, as nothing of it is held.
    std::int64_t maxSize = std::numeric_limits<std::int64_t>::max();
};

// HTTP's rules refuse the reply's header block: no status line, or a Content-Length that
// is invalid or conflicts (lengthFault).
class EReplyRefused : public platform::Exception {
public:
    EReplyRefused(std::string message, bool lengthFault)
        : Exception(std::move(message)), lengthFault_(lengthFault) {}
    bool LengthFault() const { return lengthFault_; }

private:
    bool lengthFault_;
};

// The body passed ReplyOptions::maxSize, with no content coding to count it.
class EBodyTooLarge : public platform::Exception {
    using Exception::Exception;
};

class ReplyPipeline {
public:
    ReplyPipeline(ReplyOptions options, ReplySink& sink);
    ~ReplyPipeline();
    ReplyPipeline(const ReplyPipeline&) = delete;
    ReplyPipeline& operator=(const ReplyPipeline&) = delete;

    // The next bytes from the socket; raises where a stage finds the reply broken or past
    // its limit, after handing the sink what came before. True once the reply has ended
    // by its own framing (a length, the last chunk, a body-less reply).
    bool Put(std::string_view bytes);
    // The connection closed, or a stage raised: what the stages hold is handed on, then
    // it raises when the body was cut short of its framing or of its compressed stream.
    // Does nothing the second time.
    void Finish();

    bool HeaderDone() const { return header_.Done(); }
    bool HeaderTooLarge() const { return header_.TooLarge(); }
    const std::string& Header() const { return header_.Block(); }
    bool Ended() const { return ended_; }
    // Body bytes on the wire, after the header block; and after transfer and content
    // decoding, before the charset's.
    std::int64_t WireBodyBytes() const { return wireBody_; }
    std::int64_t DecodedBytes() const { return decoded_; }
    std::int64_t MaxSize() const { return options_.maxSize; }
    // Whether the body went through the charset stage, and what it decided.
    bool IsText() const { return charset_ != nullptr; }
    std::optional<kanjicode::PageCharset> Charset() const;
    std::uint64_t Replaced() const;

private:
    void HeaderEnded();
    void TransferBody(std::string_view bytes);
    void ContentBody(std::string_view bytes);
    void DecodedBody(std::string_view bytes);
    void TextGate(std::string_view bytes, bool end);
    void Deliver(std::string_view bytes);
    // The text gate has decided: the charset stage is made for a text.
    void Open(bool text, const std::string& type);

    ReplyOptions options_;
    ReplySink& sink_;
    ReplyHeaderParser header_;
    bool keep_ = true;
    bool ended_ = false;
    bool finished_ = false;
    std::int64_t bodyEnd_ = -1; // by Content-Length; -1 for the connection's close
    std::int64_t wireBody_ = 0;
    std::int64_t decoded_ = 0;
    std::unique_ptr<ChunkedDecoder> chunked_;
    std::unique_ptr<ContentDecoder> content_;
    // Without a Content-Type, the first bytes tell text from binary.
    bool gateOpen_ = false;
    std::string gateHeld_;
    std::unique_ptr<CharsetStage> charset_;
};

} // namespace Torvane
