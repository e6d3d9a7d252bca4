#include "html/parse_arena.h"

#include <cstddef>
#include <sys/mman.h>
#include <vector>

namespace html {

namespace {

// Chunks are aligned to their size, so a block's chunk is its address rounded down.
constexpr std::size_t kChunk = 64 * 1024;
constexpr std::size_t kHeader = 64; // the chunk's header; blocks start after it
constexpr std::size_t kPage = 4096;

// Size classes: 8-byte steps to 256 bytes (gumbo's nodes take 128, most lists of
// children 8), then 64-byte steps to 8 KiB, for text; a larger block has a chunk of its
// own.
constexpr std::size_t kLargest = 8192;

std::size_t ClassOf(std::size_t size) {
    if (size == 0) size = 1;
    if (size <= 256) return (size + 7) / 8 - 1;
    return 32 + (size - 256 + 63) / 64 - 1;
}

std::uint32_t ClassSize(std::size_t index) {
    return static_cast<std::uint32_t>(index < 32 ? (index + 1) * 8 : 256 + (index - 31) * 64);
}

std::uintptr_t Address(const void* p) {
    return reinterpret_cast<std::uintptr_t>(p);
}

} // namespace

struct ParseArena::Chunk {
    Chunk* prev;
    Chunk* next;
    std::size_t bytes;       // mapped, header included
    std::uint32_t blockSize; // 0 for a chunk of one large block
    std::uint32_t live;      // blocks in use
    std::byte* bump;         // where the next new block starts
};

ParseArena::Chunk* ParseArena::ChunkOf(const void* block) {
    static_assert(sizeof(Chunk) <= kHeader);
    return reinterpret_cast<Chunk*>(Address(block) & ~(kChunk - 1));
}

ParseArena::ParseArena(Clock::time_point deadline) : deadline_(deadline) {}

ParseArena::~ParseArena() {
    while (chunks_ != nullptr)
        Unmap(chunks_);
}

GumboOptions ParseArena::Options() {
    GumboOptions options = kGumboDefaultOptions;
    options.allocator = &ParseArena::Allocate;
    options.deallocator = &ParseArena::Deallocate;
    options.userdata = this;
    // The parse errors are of no use here, and a broken page would fill memory with them.
    options.max_errors = 0;
    return options;
}

void* ParseArena::Allocate(void* self, std::size_t size) {
    return static_cast<ParseArena*>(self)->Take(size);
}

void ParseArena::Deallocate(void* self, void* block) {
    static_cast<ParseArena*>(self)->Give(block);
}

// Runs inside gumbo: nothing here may throw, and nothing between gumbo's call and a jump
// out of it has a destructor to run.
ParseArena::Chunk* ParseArena::NewChunk(std::size_t bytes, std::uint32_t blockSize) {
    // Mapped with room to spare, then cut down to an aligned chunk.
    void* mapped =
        ::mmap(nullptr, bytes + kChunk, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) std::longjmp(escape, 2);
    const std::uintptr_t start = Address(mapped);
    const std::uintptr_t base = (start + kChunk - 1) & ~(kChunk - 1);
    if (base > start) ::munmap(mapped, base - start);
    if (const std::uintptr_t tail = start + bytes + kChunk - (base + bytes); tail > 0)
        ::munmap(reinterpret_cast<void*>(base + bytes), tail);
    auto* chunk = reinterpret_cast<Chunk*>(base);
    chunk->prev = nullptr;
    chunk->next = chunks_;
    if (chunks_ != nullptr) chunks_->prev = chunk;
    chunks_ = chunk;
    chunk->bytes = bytes;
    chunk->blockSize = blockSize;
    chunk->live = 0;
    chunk->bump = reinterpret_cast<std::byte*>(base + kHeader);
    return chunk;
}

void ParseArena::Unmap(Chunk* chunk) {
    if (chunk->prev != nullptr)
        chunk->prev->next = chunk->next;
    else
        chunks_ = chunk->next;
    if (chunk->next != nullptr) chunk->next->prev = chunk->prev;
    if (settled_) known_.erase(Address(chunk));
    ::munmap(chunk, chunk->bytes);
}

void* ParseArena::Take(std::size_t size) {
    if (deadline_ != Clock::time_point::max() && ++count_ % 64 == 0 && Clock::now() > deadline_)
        std::longjmp(escape, 1);
    if (size > kLargest) {
        if (size > SIZE_MAX / 2) std::longjmp(escape, 2);
        Chunk* chunk = NewChunk((kHeader + size + kPage - 1) & ~(kPage - 1), 0);
        chunk->live = 1;
        return chunk->bump;
    }
    SizeClass& sizeClass = classes_[ClassOf(size)];
    if (sizeClass.free != nullptr) {
        void* block = sizeClass.free;
        sizeClass.free = *static_cast<void**>(block);
        ++ChunkOf(block)->live;
        return block;
    }
    const std::uint32_t blockSize = ClassSize(ClassOf(size));
    Chunk* chunk = sizeClass.chunk;
    if (chunk == nullptr || Address(chunk->bump) + blockSize > Address(chunk) + kChunk)
        chunk = sizeClass.chunk = NewChunk(kChunk, blockSize);
    void* block = chunk->bump;
    chunk->bump += blockSize;
    ++chunk->live;
    return block;
}

void ParseArena::Give(void* block) {
    if (block == nullptr) return;
    Chunk* chunk = ChunkOf(block);
    if (chunk->blockSize == 0) {
        Unmap(chunk);
        return;
    }
    SizeClass& sizeClass = classes_[ClassOf(chunk->blockSize)];
    *static_cast<void**>(block) = sizeClass.free;
    sizeClass.free = block;
    --chunk->live;
}

void ParseArena::Settle() {
    for (SizeClass& sizeClass : classes_)
        sizeClass = SizeClass{};
    std::vector<Chunk*> empty;
    for (Chunk* chunk = chunks_; chunk != nullptr; chunk = chunk->next) {
        if (chunk->live == 0)
            empty.push_back(chunk);
        else
            known_.insert(Address(chunk));
    }
    for (Chunk* chunk : empty)
        Unmap(chunk);
    settled_ = true;
}

// Only what lies at a block's start in a chunk of this arena counts: the tree also
// points into the page and at gumbo's constants.
void ParseArena::Release(const void* block) {
    if (block == nullptr || known_.count(Address(ChunkOf(block))) == 0) return;
    Chunk* chunk = ChunkOf(block);
    const std::uintptr_t first = Address(chunk) + kHeader;
    if (chunk->blockSize == 0) {
        if (Address(block) == first) Unmap(chunk);
        return;
    }
    const std::uintptr_t offset = Address(block) - first;
    if (Address(block) < first || Address(block) >= Address(chunk->bump) ||
        offset % chunk->blockSize != 0)
        return;
    if (--chunk->live == 0) Unmap(chunk);
}

void ParseArena::ReleaseSubtree(GumboNode* node) {
    stack_.assign(1, node);
    while (!stack_.empty()) {
        GumboNode* top = stack_.back();
        stack_.pop_back();
        if (top == nullptr) continue;
        switch (top->type) {
        case GUMBO_NODE_DOCUMENT:
        case GUMBO_NODE_ELEMENT:
        case GUMBO_NODE_TEMPLATE: {
            GumboVector& children = top->type == GUMBO_NODE_DOCUMENT ? top->v.document.children
                                                                     : top->v.element.children;
            for (unsigned i = 0; i < children.length; ++i)
                stack_.push_back(static_cast<GumboNode*>(children.data[i]));
            Release(children.data);
            children.data = nullptr;
            children.length = 0;
            break;
        }
        case GUMBO_NODE_TEXT:
        case GUMBO_NODE_CDATA:
        case GUMBO_NODE_COMMENT:
        case GUMBO_NODE_WHITESPACE: Release(top->v.text.text); break;
        }
        Release(top);
    }
}

} // namespace html
