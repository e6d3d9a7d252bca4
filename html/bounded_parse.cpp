#include "html/bounded_parse.h"

#include <algorithm>
#include <chrono>
#include <csetjmp>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace html {

namespace {

using Clock = std::chrono::steady_clock;

// The bound: a second, and a second for every 4 MiB (gumbo parses some 20 MB a second).
Clock::duration Bound(std::size_t bytes) {
    return std::chrono::seconds(1) + std::chrono::microseconds(bytes / 4);
}

constexpr std::size_t kSlice = 4 * 1024;

// gumbo's memory, each block on a list so that an abandoned parse frees all of it. The
// clock is read every few allocations: a parse that nests deep still allocates a node
// for each element it opens.
class Allocator {
public:
    explicit Allocator(Clock::time_point deadline) : deadline_(deadline) {}
    Allocator(const Allocator&) = delete;
    Allocator& operator=(const Allocator&) = delete;
    ~Allocator() { FreeAll(); }

    std::jmp_buf escape;

    static void* Allocate(void* self, std::size_t size) {
        return static_cast<Allocator*>(self)->Take(size);
    }
    static void Deallocate(void* self, void* block) { static_cast<Allocator*>(self)->Give(block); }
    void FreeAll() {
        while (head_.next != &head_)
            Give(head_.next + 1);
    }

private:
    struct alignas(std::max_align_t) Header {
        Header* prev;
        Header* next;
    };

    void* Take(std::size_t size) {
        if (deadline_ != Clock::time_point::max() && ++count_ % 64 == 0 && Clock::now() > deadline_)
            std::longjmp(escape, 1);
        auto* header = static_cast<Header*>(std::malloc(sizeof(Header) + size));
        if (header == nullptr) std::longjmp(escape, 2);
        header->prev = &head_;
        header->next = head_.next;
        head_.next->prev = header;
        head_.next = header;
        return header + 1;
    }
    void Give(void* block) {
        if (block == nullptr) return;
        Header* header = static_cast<Header*>(block) - 1;
        header->prev->next = header->next;
        header->next->prev = header->prev;
        std::free(header);
    }

    Clock::time_point deadline_;
    unsigned count_ = 0;
    Header head_{&head_, &head_};
};

// The tree of utf8, or null when the parse was abandoned (its time ran out, or memory);
// nothing in between the jump and its landing here has a destructor to run.
GumboOutput* ParseOrGiveUp(std::string_view utf8, Allocator& allocator, GumboOptions& options) {
    if (setjmp(allocator.escape) != 0) return nullptr;
    return gumbo_parse_with_options(&options, utf8.data(), utf8.size());
}

GumboOptions OptionsFor(Allocator& allocator) {
    GumboOptions options = kGumboDefaultOptions;
    options.allocator = &Allocator::Allocate;
    options.deallocator = &Allocator::Deallocate;
    options.userdata = &allocator;
    // The parse errors are of no use here, and a broken page would fill memory with them.
    options.max_errors = 0;
    return options;
}

// Where the slice from `from` ends: before the first '<' after kSlice bytes, so that
// most tags stay whole, else between two characters.
std::size_t SliceEnd(std::string_view utf8, std::size_t from) {
    if (utf8.size() - from <= kSlice) return utf8.size();
    const std::size_t limit = std::min(utf8.size(), from + 4 * kSlice);
    const std::size_t lt = utf8.substr(0, limit).find('<', from + kSlice);
    if (lt != std::string_view::npos) return lt;
    std::size_t end = from + kSlice;
    while (end > from + 1 && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80)
        --end;
    return end;
}

} // namespace

void ParseBounded(std::string_view utf8,
                  const std::function<void(const GumboNode* document, bool first)>& visit) {
    {
        Allocator allocator(Clock::now() + Bound(utf8.size()));
        GumboOptions options = OptionsFor(allocator);
        if (GumboOutput* output = ParseOrGiveUp(utf8, allocator, options)) {
            visit(output->document, true);
            return; // the allocator frees the tree
        }
    }
    for (std::size_t from = 0; from < utf8.size();) {
        const std::size_t end = SliceEnd(utf8, from);
        Allocator allocator(Clock::time_point::max());
        GumboOptions options = OptionsFor(allocator);
        if (GumboOutput* output = ParseOrGiveUp(utf8.substr(from, end - from), allocator, options))
            visit(output->document, from == 0);
        else
            throw std::bad_alloc();
        from = end;
    }
}

} // namespace html
