// The hand-over of changes from the host's threads to the owner of an effect's processing
// state: marks of *what* changed, never the values, which the owner reads from where
// they are stored once it takes the marks. Any number of threads mark at once; each mark
// is one atomic step that never fails and never waits, so nothing can be half handed
// over, no order of two threads can leave processing on a value the host is not shown,
// and no count of changes, however large, can wrap or overflow anything. The owner takes
// every mark made before it looks in one exchange per word.
//
// Word 0 holds the kinds of change that are not parameters and the first parameters;
// further words hold more parameters, so that any number can be marked.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

class ChangeMarks {
public:
    // The kinds of change besides parameters, in the bits below the first parameter.
    enum Kind : std::uint64_t {
        kProgram = 1u << 0,
        kSampleRate = 1u << 1,
        kBlockSize = 1u << 2,
        kSuspendOrResume = 1u << 3,
    };
    static constexpr int kFirstParameterBit = 4;
    static constexpr std::int32_t kMaxWords = 4;
    static constexpr std::int32_t kMaxParameters = 64 * kMaxWords - kFirstParameterBit;

    ChangeMarks() = default;
    ChangeMarks(const ChangeMarks&) = delete;
    ChangeMarks& operator=(const ChangeMarks&) = delete;

    // Construction: room for `parameters` marks (a word's worth until then).
    void resize(std::int32_t parameters) {
        const std::int32_t counted =
            parameters < 0 ? 0 : (parameters > kMaxParameters ? kMaxParameters : parameters);
        const std::int32_t bits = kFirstParameterBit + counted;
        wordCount = (bits + 63) / 64;
    }

    // Any thread, after storing what changed. Release: whoever takes the mark sees it.
    void mark(std::uint64_t kinds) { words[0].fetch_or(kinds, std::memory_order_release); }
    void markParameter(std::int32_t index) {
        if (index < 0 || index >= kMaxParameters) return;
        const std::int32_t bit = kFirstParameterBit + index;
        words[bit / 64].fetch_or(std::uint64_t{1} << (bit % 64), std::memory_order_release);
    }
    // A parameter and the one its store rule tied to it, in one step where they share a
    // word, so that no block takes one without the other.
    void markParameters(std::int32_t index, std::int32_t tied) {
        const std::int32_t bit = kFirstParameterBit + index;
        const std::int32_t tiedBit = kFirstParameterBit + tied;
        if (index >= 0 && index < kMaxParameters && tied >= 0 && tied < kMaxParameters &&
            bit / 64 == tiedBit / 64) {
            words[bit / 64].fetch_or((std::uint64_t{1} << (bit % 64)) |
                                         (std::uint64_t{1} << (tiedBit % 64)),
                                     std::memory_order_release);
            return;
        }
        markParameter(tied);
        markParameter(index);
    }

    // The owner: whether anything is marked (a cheap look, no exchange).
    bool any() const {
        for (std::int32_t w = 0; w < wordCount; ++w)
            if (words[w].load(std::memory_order_relaxed) != 0) return true;
        return false;
    }

    // The owner: takes the marks of word `w`. Acquire: what their makers stored is seen.
    std::uint64_t take(std::int32_t w) {
        if (words[w].load(std::memory_order_relaxed) == 0) return 0;
        return words[w].exchange(0, std::memory_order_acquire);
    }
    std::int32_t size() const { return wordCount; }

    static bool hasParameter(const std::uint64_t* taken, std::int32_t index) {
        const std::int32_t bit = kFirstParameterBit + index;
        return (taken[bit / 64] >> (bit % 64)) & 1u;
    }

private:
    std::int32_t wordCount = 1;
    std::array<std::atomic<std::uint64_t>, kMaxWords> words{};
};
