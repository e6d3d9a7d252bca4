/*
 * Drives one reply through its stages. Put hands bytes to the header parser until the block ends.
 * HeaderEnded then chooses the framing (none, chunked, Content-Length, or the connection's close)
 * and builds the decoders. Body bytes then pass TransferBody, ContentBody, DecodedBody and
 * TextGate, reaching the sink through the charset stage or Deliver. Finish passes on what the
 * stages still hold when the connection closes. ended_ marks the end by framing; keep_ records
 * whether the sink wants the body.
 */
#include "fetch/reply_pipeline.h"

#include "fetch/ascii.h"
#include "fetch/content_length.h"
#include "fetch/page_text.h"

#include <algorithm>
#include <exception>

namespace Torvane {

namespace {

// Whether a Transfer-Encoding value ends in chunked, the coding that frames the body.
bool EndsChunked(std::string_view value) {
    // Only the coding after the last comma counts: "gzip, chunked" is chunked, "chunked, gzip" is
    // not.
    const std::size_t comma = value.rfind(',');
    const std::string_view last = comma == std::string_view::npos ? value : value.substr(comma + 1);
    return LowerAscii(TrimBlanks(last)) == "chunked";
}

} // namespace

ReplyPipeline::ReplyPipeline(ReplyOptions options, ReplySink& sink)
    : options_(options), sink_(sink),
      header_(options.headerEnd, static_cast<std::size_t>(kMaxHeaderBlock)) {}

ReplyPipeline::~ReplyPipeline() = default;

bool ReplyPipeline::Put(std::string_view bytes) {
    // After the framing has ended, further bytes are ignored.
    if (ended_) return true;
    if (!header_.Done()) {
        const std::size_t used = header_.Put(bytes);
        // Anything but "HTTP/" at the start is no status line, however it goes on: refused
        // at once, not after a blank line that may never come.
        constexpr std::string_view kVersion = "HTTP/";
        // Checked on every piece while the block is incomplete. What has arrived is compared with
        // as much of "HTTP/" as it covers, so "HT" passes and "<html" is refused.
        if (options_.headerEnd == HeaderEnd::BlankLine &&
            !kVersion.starts_with(std::string_view(header_.Block()).substr(0, kVersion.size())))
            throw EReplyRefused("not an HTTP reply", false);
        // Everything was taken into the block, or the limit stopped it; the caller learns which
        // from HeaderTooLarge.
        if (!header_.Done()) return false;
        bytes.remove_prefix(used);
        HeaderEnded();
        if (ended_) return true;
    }
    TransferBody(bytes);
    return ended_;
}

void ReplyPipeline::HeaderEnded() {
    const std::string& block = header_.Block();
    // With keep_ false, the body is still framed and decoded, so the end of the reply is found,
    // but nothing reaches the sink.
    keep_ = sink_.Header(block);
    // CrLfOnly takes no status, length or decoders: the bytes after the block go straight to
    // Deliver as binary.
    if (options_.headerEnd == HeaderEnd::CrLfOnly) {
        if (keep_) sink_.BodyKind(false);
        return;
    }
    const std::int32_t status = StatusCodeOf(block);
    if (status < 0) throw EReplyRefused("not an HTTP reply", false);
    const ContentLength length = ContentLengthOf(block);
    if (length.kind == ContentLength::Invalid)
        throw EReplyRefused("invalid Content-Length '" + length.text + "'", true);
    if (length.kind == ContentLength::Conflicting)
        throw EReplyRefused("conflicting Content-Length values ('" + length.text + "')", true);
    // HEAD, 1xx, 204 and 304 replies have no body, so the reply ends with its block.
    if (options_.head || status / 100 == 1 || status == 204 || status == 304) {
        ended_ = true;
        return;
    }
    if (EndsChunked(FieldOf(block, "Transfer-Encoding").value_or("")))
        chunked_ = std::make_unique<ChunkedDecoder>(); // the length, if any, is no framing then
    else if (length.kind == ContentLength::Valid)
        bodyEnd_ = length.value;
    if (options_.decodeContent)
        content_ = ContentDecoder::For(FieldOf(block, "Content-Encoding").value_or(""),
                                       static_cast<std::size_t>(options_.maxSize));
    const std::string type = FieldOf(block, "Content-Type").value_or("");
    // With a Content-Type, or with convert off, the stage is chosen now. With convert on and no
    // type, TextGate decides from the first body bytes.
    if (!options_.convert || !type.empty()) Open(options_.convert && IsTextReply(type, {}), type);
    // A Content-Length of 0 ends the reply here; -1 never does.
    if (bodyEnd_ == 0) ended_ = true;
}

void ReplyPipeline::TransferBody(std::string_view bytes) {
    if (options_.headerEnd == HeaderEnd::CrLfOnly) {
        wireBody_ += static_cast<std::int64_t>(bytes.size());
        Deliver(bytes);
        return;
    }
    // What comes past the length is no part of the page.
    if (bodyEnd_ >= 0)
        bytes =
            bytes.substr(0, static_cast<std::size_t>(std::min<std::int64_t>(
                                static_cast<std::int64_t>(bytes.size()), bodyEnd_ - wireBody_)));
    wireBody_ += static_cast<std::int64_t>(bytes.size());
    if (chunked_) {
        // Next consumes used bytes and returns the chunk data among them; bytes after the last
        // chunk are dropped.
        while (!bytes.empty() && !chunked_->Done()) {
            std::size_t used = 0;
            const std::string_view data = chunked_->Next(bytes, used);
            bytes.remove_prefix(used);
            if (!data.empty()) ContentBody(data);
        }
        ended_ = chunked_->Done();
        return;
    }
    ContentBody(bytes);
    // Without a length, the reply ends only when Finish is called at the connection's close.
    ended_ = bodyEnd_ >= 0 && wireBody_ >= bodyEnd_;
}

void ReplyPipeline::ContentBody(std::string_view bytes) {
    if (content_)
        content_->Put(bytes, [this](std::string_view decoded) { DecodedBody(decoded); });
    else
        DecodedBody(bytes);
}

void ReplyPipeline::DecodedBody(std::string_view bytes) {
    const auto size = static_cast<std::int64_t>(bytes.size());
    // With maxSize 100, decoded_ 90 and a piece of 30, the first 10 bytes are passed on and then
    // EBodyTooLarge is raised.
    if (!content_ && decoded_ + size > options_.maxSize) {
        // What fits is written; the content decoders count for themselves.
        TextGate(bytes.substr(0, static_cast<std::size_t>(options_.maxSize - decoded_)), false);
        decoded_ = options_.maxSize;
        throw EBodyTooLarge("the body passed the limit of " + std::to_string(options_.maxSize) +
                            " bytes");
    }
    decoded_ += size;
    TextGate(bytes, false);
}

void ReplyPipeline::TextGate(std::string_view bytes, bool end) {
    std::string held;
    // Bytes are held until kDecideBytes have come or the body ends, and the decision is made from
    // them. After that, bytes pass straight through.
    if (!gateOpen_) {
        gateHeld_.append(bytes);
        if (gateHeld_.size() < kDecideBytes && !end) return;
        held = std::move(gateHeld_);
        gateHeld_.clear();
        bytes = held;
        Open(options_.convert && IsTextReply({}, held), {});
    }
    if (charset_)
        charset_->Put(bytes);
    else
        Deliver(bytes);
}

void ReplyPipeline::Open(bool text, const std::string& type) {
    gateOpen_ = true;
    if (keep_) sink_.BodyKind(text);
    if (text)
        charset_ = std::make_unique<CharsetStage>(type, options_.from, options_.target,
                                                  [this](std::string_view b) { Deliver(b); });
}

// Empty pieces, such as the flushing call from Finish, never reach the sink.
void ReplyPipeline::Deliver(std::string_view bytes) {
    if (keep_ && !bytes.empty()) sink_.Body(bytes);
}

void ReplyPipeline::Finish() {
    if (finished_) return;
    finished_ = true;
    if (!header_.Done()) {
        if (options_.headerEnd == HeaderEnd::CrLfOnly) {
            // No header block: the whole reply is the page.
            wireBody_ = static_cast<std::int64_t>(header_.Block().size());
            sink_.BodyKind(false);
            Deliver(header_.Block());
            return;
        }
        // An empty reply raises nothing here and is left to the caller.
        if (header_.Block().empty()) return; // nothing came at all
        throw EReplyRefused("the reply ended inside its header block", false);
    }
    if (options_.headerEnd == HeaderEnd::CrLfOnly) return;
    // What the stages hold goes on before a body cut short is reported.
    std::exception_ptr fault;
    try {
        if (chunked_) chunked_->Finish();
        // A content decoder is finished only once body bytes came, so an encoded reply with an
        // empty body is not reported as a cut-short stream.
        if (content_ && wireBody_ > 0) content_->Finish();
    } catch (const std::exception&) {
        // The fault is held so the text gate and charset stage still flush what they decoded
        // before it is raised.
        fault = std::current_exception();
    }
    TextGate({}, true);
    if (charset_) charset_->Finish();
    if (fault) std::rethrow_exception(fault);
}

std::optional<kanjicode::PageCharset> ReplyPipeline::Charset() const {
    return charset_ ? charset_->Charset() : std::nullopt;
}

std::uint64_t ReplyPipeline::Replaced() const {
    return charset_ ? charset_->Replaced() : 0;
}

} // namespace Torvane
