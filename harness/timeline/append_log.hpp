// An append-only list that one thread writes while any thread may read it,
// without a lock: entries live in fixed chunks that never move, and each
// append is published by a release store of the count, which a reader loads
// with acquire before it looks at the entries below that count.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <utility>

namespace harness {

template <class T, std::size_t ChunkSize = 32>
class AppendLog {
public:
    AppendLog() = default;
    AppendLog(const AppendLog&) = delete;
    AppendLog& operator=(const AppendLog&) = delete;
    ~AppendLog() {
        Chunk* chunk = head_.next.load();
        while (chunk != nullptr) {
            Chunk* const next = chunk->next.load();
            delete chunk;
            chunk = next;
        }
    }

    // By the one writing thread only.
    void append(T value) {
        const std::size_t slot = size_ % ChunkSize;
        if (slot == 0 && size_ > 0) {
            auto* const chunk = new Chunk;
            tail_->next.store(chunk, std::memory_order_release);
            tail_ = chunk;
        }
        tail_->items[slot] = std::move(value);
        ++size_;
        published_.store(size_, std::memory_order_release);
    }

    // From any thread: calls `visit` on each entry published so far, in order.
    template <class Visit>
    void for_each(Visit&& visit) const {
        const std::size_t count = published_.load(std::memory_order_acquire);
        const Chunk* chunk = &head_;
        for (std::size_t i = 0; i < count; ++i) {
            if (i > 0 && i % ChunkSize == 0) {
                chunk = chunk->next.load(std::memory_order_acquire);
            }
            visit(chunk->items[i % ChunkSize]);
        }
    }

private:
    struct Chunk {
        std::array<T, ChunkSize> items{};
        std::atomic<Chunk*> next{nullptr};
    };

    Chunk head_;
    Chunk* tail_ = &head_;  // the writer's
    std::size_t size_ = 0;  // the writer's
    std::atomic<std::size_t> published_{0};
};

}  // namespace harness
