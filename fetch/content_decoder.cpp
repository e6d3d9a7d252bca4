/*
 * Decodes Content-Encoding in pieces through one ContentDecoder subclass per coding, as For picks
 * it: zlib for gzip and deflate, Brotli for br, and zstd for zstd. Each subclass gives its library
 * 64 KiB of output room at a time and hands every run produced to Emit. Emit counts the run
 * against the limit before passing it to the caller's output. Finish tells a cut-short stream from
 * a complete one, and DecodeContent does the whole job for a body held in one string.
 */
#include "fetch/content_decoder.h"

#include "fetch/ascii.h"

#include <array>
#include <brotli/decode.h>
#include <zlib.h>
#include <zstd.h>

namespace Torvane {

namespace {

constexpr std::size_t kDecodedPiece = 64 * 1024;

// gzip and deflate. A deflate body with no zlib header is read as raw deflate, as
// browsers read what some servers send.
class ZlibDecoder : public ContentDecoder {
public:
    ZlibDecoder(bool gzip, std::size_t most) : ContentDecoder(most), gzip_(gzip) {}
    ~ZlibDecoder() override {
        // inflateEnd runs only when inflateInit2 succeeded, which is the only place started_ is
        // set.
        if (started_) inflateEnd(&stream_);
    }
    ZlibDecoder(const ZlibDecoder&) = delete;
    ZlibDecoder& operator=(const ZlibDecoder&) = delete;

    void Decode(std::string_view piece, const Output& out) override {
        if (piece.empty()) return;
        // Deflate needs two bytes to choose its header, while gzip starts on the first nonempty
        // piece. Until then the bytes wait in head_.
        if (!started_) {
            // A deflate body's first two bytes tell a zlib header from raw deflate.
            head_.append(piece);
            if (!gzip_ && head_.size() < 2) return;
            Start();
            const std::string held = std::move(head_);
            Inflate(held, out);
            return;
        }
        Inflate(piece, out);
    }

    void Finish() override {
        if (!ended_) throw EContentDecoding("the compressed body (gzip or deflate) is cut short");
    }

private:
    void Start() {
        int bits = 15 + 32; // a gzip or zlib header, told apart by zlib
        if (!gzip_) {
            const auto cmf = static_cast<unsigned char>(head_[0]);
            const auto flg = static_cast<unsigned char>(head_[1]);
            // A zlib header has compression method 8 in the low nibble of CMF, and CMF*256+FLG
            // divisible by 31. For example, 78 9C gives 0x789C = 30876 = 31*996.
            const bool zlibHeader = (cmf & 0x0F) == 8 && (cmf * 256 + flg) % 31 == 0;
            // 15 selects zlib-wrapped and -15 raw deflate, both with the largest window.
            bits = zlibHeader ? 15 : -15;
        }
        if (inflateInit2(&stream_, bits) != Z_OK) throw EContentDecoding("zlib: out of memory");
        started_ = true;
    }

    void Inflate(std::string_view piece, const Output& out) {
        if (ended_) return; // what follows the stream's end is no part of it
        stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
        stream_.avail_in = static_cast<uInt>(piece.size());
        std::array<char, kDecodedPiece> room;
        do {
            stream_.next_out = reinterpret_cast<Bytef*>(room.data());
            stream_.avail_out = static_cast<uInt>(room.size());
            const int rc = inflate(&stream_, Z_NO_FLUSH);
            // What came before a fault goes on, as it would have in smaller pieces.
            const std::size_t made = room.size() - stream_.avail_out;
            Emit({room.data(), made}, out);
            if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
                throw EContentDecoding(std::string("the compressed body is corrupt (zlib: ") +
                                       (stream_.msg != nullptr ? stream_.msg : "error") + ")");
            if (rc == Z_STREAM_END) {
                ended_ = true;
                return;
            }
            // Z_BUF_ERROR means no progress was possible. With no input left it only waits for the
            // next piece.
            if (rc == Z_BUF_ERROR && stream_.avail_in == 0) return;
        } while (stream_.avail_in > 0 || stream_.avail_out == 0);
    }

    bool gzip_;
    bool started_ = false;
    bool ended_ = false;
    std::string head_;
    z_stream stream_{};
};

class BrotliDecoder : public ContentDecoder {
public:
    explicit BrotliDecoder(std::size_t most)
        : ContentDecoder(most), state_(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr)) {
        if (state_ == nullptr) throw EContentDecoding("brotli: out of memory");
    }
    ~BrotliDecoder() override { BrotliDecoderDestroyInstance(state_); }
    BrotliDecoder(const BrotliDecoder&) = delete;
    BrotliDecoder& operator=(const BrotliDecoder&) = delete;

    void Decode(std::string_view piece, const Output& out) override {
        // Input after the stream's end is ignored, as in the zlib decoder.
        if (ended_ || piece.empty()) return;
        auto next = reinterpret_cast<const std::uint8_t*>(piece.data());
        std::size_t available = piece.size();
        std::array<std::uint8_t, kDecodedPiece> room;
        while (true) {
            std::uint8_t* into = room.data();
            std::size_t left = room.size();
            const BrotliDecoderResult rc =
                BrotliDecoderDecompressStream(state_, &available, &next, &left, &into, nullptr);
            const std::size_t made = room.size() - left;
            Emit({reinterpret_cast<const char*>(room.data()), made}, out);
            if (rc == BROTLI_DECODER_RESULT_ERROR)
                throw EContentDecoding(std::string("the compressed body is corrupt (brotli: ") +
                                       BrotliDecoderErrorString(BrotliDecoderGetErrorCode(state_)) +
                                       ")");
            if (rc == BROTLI_DECODER_RESULT_SUCCESS) {
                ended_ = true;
                return;
            }
            // NEEDS_MORE_INPUT returns to wait for the next piece, while NEEDS_MORE_OUTPUT loops
            // again with fresh room.
            if (rc == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) return;
        }
    }

    void Finish() override {
        if (!ended_) throw EContentDecoding("the compressed body (br) is cut short");
    }

private:
    BrotliDecoderState* state_;
    bool ended_ = false;
};

class ZstdDecoder : public ContentDecoder {
public:
    explicit ZstdDecoder(std::size_t most) : ContentDecoder(most), stream_(ZSTD_createDStream()) {
        if (stream_ == nullptr) throw EContentDecoding("zstd: out of memory");
    }
    ~ZstdDecoder() override { ZSTD_freeDStream(stream_); }
    ZstdDecoder(const ZstdDecoder&) = delete;
    ZstdDecoder& operator=(const ZstdDecoder&) = delete;

    void Decode(std::string_view piece, const Output& out) override {
        if (piece.empty()) return;
        ZSTD_inBuffer in{piece.data(), piece.size(), 0};
        std::array<char, kDecodedPiece> room;
        while (true) {
            ZSTD_outBuffer into{room.data(), room.size(), 0};
            const std::size_t taken = in.pos;
            const std::size_t rc = ZSTD_decompressStream(stream_, &into, &in);
            if (ZSTD_isError(rc) != 0)
                throw EContentDecoding(std::string("the compressed body is corrupt (zstd: ") +
                                       ZSTD_getErrorName(rc) + ")");
            Emit({room.data(), into.pos}, out);
            // A call that only found the room empty after a frame's end starts no new frame.
            if (rc == 0)
                frameOpen_ = false;
            else if (in.pos != taken || into.pos != 0)
                frameOpen_ = true;
            // zstd is drained once all input is taken and the room was not filled, since a full
            // room may hide more output.
            if (in.pos == in.size && into.pos < into.size) return;
        }
    }

    void Finish() override {
        if (frameOpen_) throw EContentDecoding("the compressed body (zstd) is cut short");
    }

private:
    ZSTD_DStream* stream_;
    // It is true from the start, so a body with no bytes at all counts as cut short.
    bool frameOpen_ = true; // until a frame has ended
};

} // namespace

void ContentDecoder::Put(std::string_view piece, std::string& out) {
    Put(piece, [&out](std::string_view decoded) { out.append(decoded); });
}

void ContentDecoder::Emit(std::string_view decoded, const Output& out) {
    // Emit keeps decoded_ at or below most_, so the subtraction cannot wrap.
    const std::size_t room = most_ - decoded_;
    if (decoded.size() > room) {
        // What fits goes on, wherever the pieces were cut.
        if (room != 0) out(decoded.substr(0, room));
        // decoded_ is set to most_ so that any later call finds no room and throws as well.
        decoded_ = most_;
        throw EContentDecoding("the decoded body passed the limit of " + std::to_string(most_) +
                               " bytes");
    }
    decoded_ += decoded.size();
    if (!decoded.empty()) out(decoded);
}

std::unique_ptr<ContentDecoder> ContentDecoder::For(std::string_view coding, std::size_t most) {
    const std::string name = LowerAscii(TrimBlanks(coding));
    // No coding, or identity, gives no decoder, and DecodeContent then returns the body as it is.
    if (name.empty() || name == "identity") return nullptr;
    if (name == "gzip" || name == "x-gzip") return std::make_unique<ZlibDecoder>(true, most);
    if (name == "deflate") return std::make_unique<ZlibDecoder>(false, most);
    if (name == "br") return std::make_unique<BrotliDecoder>(most);
    if (name == "zstd") return std::make_unique<ZstdDecoder>(most);
    // An unknown coding raises rather than passing the coded bytes on as text.
    throw EContentDecoding("the body's Content-Encoding '" + std::string(coding) +
                           "' is not one torvane-get decodes");
}

std::string DecodeContent(std::string_view coding, std::string_view body, std::size_t most) {
    const std::unique_ptr<ContentDecoder> decoder = ContentDecoder::For(coding, most);
    // An empty body with a coding returns empty without calling Finish, so it is never reported as
    // cut short.
    if (!decoder || body.empty()) return std::string(body);
    std::string out;
    decoder->Put(body, out);
    decoder->Finish();
    return out;
}

} // namespace Torvane
