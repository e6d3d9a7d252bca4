// gumbo's memory for one parse. A page's tree takes some five times the page, most of it
// in nodes of one size, so blocks of each size class are cut from chunks of their own with
// no header per block. The walk hands each subtree back once it has read it, and a chunk
// with nothing left in use goes back to the system at once: the tree shrinks while the
// document grows. Whatever is left goes when the arena does, also after an abandoned
// parse.
#pragma once

#include <chrono>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <gumbo.h>
#include <unordered_set>
#include <vector>

namespace html {

class ParseArena {
public:
    using Clock = std::chrono::steady_clock;

    // A parse that allocates past deadline jumps to escape, as does one the system
    // refuses memory (escape's value is then 2).
    explicit ParseArena(Clock::time_point deadline);
    ParseArena(const ParseArena&) = delete;
    ParseArena& operator=(const ParseArena&) = delete;
    ~ParseArena();

    std::jmp_buf escape;

    GumboOptions Options();

    // After the parse: what gumbo freed itself is given up, and from here on a chunk goes
    // as soon as its last block is released.
    void Settle();

    // Releases node and all its subtree still linked to it (null children are skipped):
    // the nodes, their text and their lists of children. Only after Settle.
    void ReleaseSubtree(GumboNode* node);

private:
    struct Chunk;
    static Chunk* ChunkOf(const void* block);

    static void* Allocate(void* self, std::size_t size);
    static void Deallocate(void* self, void* block);
    void* Take(std::size_t size);
    void Give(void* block);
    void Release(const void* block);
    Chunk* NewChunk(std::size_t bytes, std::uint32_t blockSize);
    void Unmap(Chunk* chunk);

    static constexpr std::size_t kClasses = 32 + 124;
    struct SizeClass {
        Chunk* chunk = nullptr; // the chunk blocks are cut from
        void* free = nullptr;   // blocks given back during the parse, each holding the next
    };

    Clock::time_point deadline_;
    unsigned count_ = 0;
    bool settled_ = false;
    Chunk* chunks_ = nullptr; // every chunk, linked both ways
    SizeClass classes_[kClasses];
    std::unordered_set<std::uintptr_t> known_; // the chunks' addresses, once settled
    std::vector<GumboNode*> stack_;
};

} // namespace html
