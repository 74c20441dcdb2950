// A larger ring made on a host thread, for the processing state's owner to take up
// without allocating: a rate change grows a delay line's ring on the thread that makes
// it, and the next block swaps it in. The ring it replaces goes back the same way and is
// freed on a host thread (the next offer, or the destructor), never on the audio thread.
// Nothing here waits: every step is one atomic exchange.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>

namespace zo {

class GrownRing {
public:
    struct Ring {
        float* samples;
        std::int32_t size; // slots
    };

    GrownRing() = default;
    ~GrownRing() {
        release(offered.exchange(nullptr, std::memory_order_acquire));
        release(returned.exchange(nullptr, std::memory_order_acquire));
    }
    GrownRing(const GrownRing&) = delete;
    GrownRing& operator=(const GrownRing&) = delete;

    // Construction: the ring the line has, so that no smaller one is offered.
    void haveRing(std::int32_t size) {
        if (size > promised.load(std::memory_order_relaxed))
            promised.store(size, std::memory_order_relaxed);
    }

    // A host thread: a cleared ring of `size` slots in `floats` floats, unless the line
    // has or was offered one at least that large. When memory runs out nothing is offered
    // and the line keeps its ring.
    void offer(std::int32_t size, std::size_t floats) {
        release(returned.exchange(nullptr, std::memory_order_acquire));
        std::int32_t largest = promised.load(std::memory_order_relaxed);
        do {
            if (size <= largest) return;
        } while (!promised.compare_exchange_weak(largest, size, std::memory_order_relaxed));
        float* samples = new (std::nothrow) float[floats];
        Ring* ring = samples ? new (std::nothrow) Ring{samples, size} : nullptr;
        if (!ring) {
            delete[] samples;
            return;
        }
        std::fill(samples, samples + floats, 0.0f);
        // An earlier offer the owner has not taken is never seen by it now.
        release(offered.exchange(ring, std::memory_order_acq_rel));
    }

    // The owner: swaps the offered ring in where it is larger than the line's, handing the
    // line's back. Only while the ring handed back last has been collected, so that the
    // owner never has to free one.
    void takeInto(float*& samples, std::int32_t& size) {
        if (returned.load(std::memory_order_acquire) != nullptr) return;
        if (offered.load(std::memory_order_relaxed) == nullptr) return;
        Ring* ring = offered.exchange(nullptr, std::memory_order_acquire);
        if (!ring) return;
        if (ring->size > size) {
            std::swap(samples, ring->samples);
            std::swap(size, ring->size);
        }
        returned.store(ring, std::memory_order_release);
    }

private:
    static void release(Ring* ring) {
        if (!ring) return;
        delete[] ring->samples;
        delete ring;
    }

    std::atomic<Ring*> offered{nullptr};
    std::atomic<Ring*> returned{nullptr};
    std::atomic<std::int32_t> promised{0};
};

} // namespace zo
