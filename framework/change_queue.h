// The hand-over of state changes from the host's threads to the thread that owns an
// effect's processing state: a bounded queue that any number of threads may fill at
// once and one thread at a time empties, in the order the changes were made. Nothing
// in it waits, locks or allocates; a full queue refuses the change and says so, and the
// caller keeps what it needs to catch up (see AudioEffect).
//
// Each slot carries a sequence number: a producer claims a position with one
// compare-and-swap and publishes its slot by advancing that number; the consumer takes
// a slot only once it is published. A producer interrupted between claim and publish
// holds back the slots behind it until it resumes, never longer: the consumer then
// simply finds nothing more this time.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

struct StateChange {
    enum Kind : std::int32_t { kParameter, kProgram, kSampleRate, kBlockSize, kSuspend, kResume };

    Kind kind;
    std::int32_t index; // the parameter, the program or the block size
    float value;        // the parameter's value or the sample rate
};

template <std::size_t Capacity> class ChangeQueue {
    static_assert(Capacity >= 2 && (Capacity & (Capacity - 1)) == 0,
                  "the capacity is a power of two, so that positions wrap with a mask");

public:
    ChangeQueue() {
        for (std::uint32_t i = 0; i < Capacity; ++i)
            slots[i].sequence.store(i, std::memory_order_relaxed);
    }

    ChangeQueue(const ChangeQueue&) = delete;
    ChangeQueue& operator=(const ChangeQueue&) = delete;

    // Any thread. False when the queue is full: the change was not taken.
    bool push(const StateChange& change) {
        std::uint32_t position = tail.load(std::memory_order_relaxed);
        for (;;) {
            Slot& slot = slots[position & kMask];
            const std::uint32_t sequence = slot.sequence.load(std::memory_order_acquire);
            const std::int32_t lag = static_cast<std::int32_t>(sequence - position);
            if (lag == 0) {
                // Release: whatever the caller stored before the change (the values the
                // host's questions see) is visible to whoever sees the claim.
                if (tail.compare_exchange_weak(position, position + 1, std::memory_order_release,
                                               std::memory_order_relaxed)) {
                    slot.change = change;
                    slot.sequence.store(position + 1, std::memory_order_release);
                    return true;
                }
            } else if (lag < 0) {
                return false; // the slot still holds a change from one lap before
            } else {
                position = tail.load(std::memory_order_relaxed);
            }
        }
    }

    // The consuming thread only. False when no published change is waiting; else the
    // change and the position it was claimed at.
    bool pop(StateChange& change, std::uint32_t& position) {
        position = head.load(std::memory_order_relaxed);
        Slot& slot = slots[position & kMask];
        const std::uint32_t sequence = slot.sequence.load(std::memory_order_acquire);
        if (sequence != position + 1) return false;
        change = slot.change;
        slot.sequence.store(position + Capacity, std::memory_order_release);
        head.store(position + 1, std::memory_order_release);
        return true;
    }

    // Any thread: the position the next claim gets. Every change claimed before it, and
    // whatever its maker stored before claiming, is visible once this is read.
    std::uint32_t claimed() const { return tail.load(std::memory_order_acquire); }

    // Any thread: whether changes were pushed that the consumer has not taken yet.
    bool mayHoldChanges() const {
        return tail.load(std::memory_order_acquire) != head.load(std::memory_order_acquire);
    }

private:
    static constexpr std::uint32_t kMask = Capacity - 1;

    struct Slot {
        std::atomic<std::uint32_t> sequence;
        StateChange change;
    };

    std::array<Slot, Capacity> slots;
    alignas(64) std::atomic<std::uint32_t> tail{0};
    // Written by the consumer only; read by others to see whether anything waits.
    alignas(64) std::atomic<std::uint32_t> head{0};
};
