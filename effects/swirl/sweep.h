// The sweep of swirl's delay: a position that moves between a bottom and a top, either
// as a triangle or as a raised cosine read from CosTable. A position p means a delay of
// 333 x p samples. The sweep moves on every second sample only, once `countdown` has
// run out; `tapsAhead` works out where a stretch of samples reads the delay ring before
// the effect's sample loop runs over them.
#pragma once

#include "cos_table.h"
#include "simd.h"

#include <algorithm>
#include <cmath>

namespace swirl {

struct Sweep {
    // Samples of delay per unit of position.
    static constexpr double kSamplesPerPosition = 333.0;
    // Per-update step sizes for a full sweep from bottom to top in `sweepTime` x 20 s
    // (triangle) and a raised-cosine pass in about twice that, at 44100 Hz.
    static constexpr double kTriangleRatePerRange = 2.267e-06;
    static constexpr double kSineRate = 0.0005792185;
    // Where the raised-cosine phase turns, in table entries. The whole-sample path walks
    // one entry further than the interpolating one, which reads the entry after.
    static constexpr float kPhaseBottom = 1.0f;
    static constexpr float kPhaseTopInterpolated = 510.0f;
    static constexpr float kPhaseTopWhole = 511.0f;

    static constexpr int kFirstMoveAfter = 100; // samples, from the start

    int countdown = kFirstMoveAfter; // samples until the next move; then 1 and 0 in turn
    float triangleStep = 0.0f;
    float sineStep = 0.0f;
    float position = 0.0f;
    float sinePhase = 0.0f; // in table entries
    float minPosition = 0.0f;
    float maxPosition = 0.0f;
    float triangleRate = 0.0f;
    float sineRate = 0.0f;

    // Back to where a sweep starts, once the parameters have set its bounds, rates,
    // position and phase: the first move comes after 100 samples, and each step is one
    // rate upward, so that a triangle starting mid-sweep moves up by one step rather than
    // leaping above the sweep.
    void restart() {
        countdown = kFirstMoveAfter;
        triangleStep = triangleRate;
        sineStep = sineRate;
    }

    // Processing state, as a parameter is applied. `sweepTime` is at least 0.015.
    void setRates(float sweepTime) {
        triangleRate = static_cast<float>((double(maxPosition) - double(minPosition)) *
                                          kTriangleRatePerRange / double(sweepTime));
        sineRate = static_cast<float>(kSineRate / double(sweepTime));
    }

    // How the sweep moves: a triangle, or a raised cosine read between table entries or
    // at whole entries.
    enum class Shape { kTriangle, kCosineInterpolated, kCosineWhole };

    static double delayAt(float position) { return kSamplesPerPosition * double(position); }

    // One move in the given shape.
    template <Shape kShape> void step(const CosTable& table) {
        if constexpr (kShape == Shape::kTriangle)
            stepTriangle();
        else
            stepCosine<kShape == Shape::kCosineWhole>(table);
    }

    // The delays of the next `frames` samples, one per sample, each in the form its read
    // takes (the row's Entry::at makes one from a delay in samples). Worked out ahead of
    // the audio, the taps are ready when the samples need them, instead of each read
    // waiting on the table read and arithmetic of the move before it. The countdown runs
    // out first; from then on the sweep moves on every second sample, so the samples go in
    // pairs: move, sample, sample. Rows that take two moves' taps at once get them four
    // samples at a time: the two moves' walks one after the other, then their positions
    // and taps together; the walks skip the test for a turn while no turn can come.
    template <Shape kShape, class Row>
    void tapsAhead(Row& taps, int frames, const CosTable& table) {
        using Tap = typename Row::Entry;
        Sweep moving = *this; // in locals, which the stores to `taps` cannot touch
        taps.start(moving.countdown);
        Tap tap = Tap::at(delayAt(moving.position));
        int n = 0;
        for (; n < frames && moving.countdown > 0; ++n) {
            --moving.countdown;
            taps.set(n, tap);
        }
        if constexpr (Row::kTakesTwoMoves) {
            const int turnFreeEnd =
                n + 2 * std::min(moving.movesWithoutTurn<kShape>(), (frames - n) / 2);
            n = taps.setTwoMovesUpTo(n, turnFreeEnd,
                                     [&] { return moving.twoMoves<kShape, false>(table); });
            n = taps.setTwoMovesUpTo(n, frames,
                                     [&] { return moving.twoMoves<kShape, true>(table); });
        }
        for (; n + 2 <= frames; n += 2) {
            moving.step<kShape>(table);
            tap = Tap::at(delayAt(moving.position));
            taps.set(n, tap);
            taps.set(n + 1, tap);
        }
        if (n < frames) {
            moving.step<kShape>(table);
            moving.countdown = 1;
            taps.set(n, Tap::at(delayAt(moving.position)));
        }
        *this = moving;
    }

    // The first half of a move: the triangle's position, or the raised cosine's phase.
    // Without `kMayTurn`, the move skips the test for a turn, where movesWithoutTurn has
    // said that it cannot turn.
    template <Shape kShape, bool kMayTurn = true> float walk() {
        if constexpr (kShape == Shape::kTriangle) {
            if constexpr (kMayTurn) turnTriangle();
            position += triangleStep;
            return position;
        } else {
            if constexpr (kMayTurn) turnPhase<kShape == Shape::kCosineWhole>();
            sinePhase += sineStep;
            return sinePhase;
        }
    }

    // How many moves from here on cannot turn, at least: each of them starts strictly
    // between the bounds. Each float sum is taken as off by up to `slack` (more than half
    // a unit in the last place of any position or phase), so that rounding cannot bring
    // a move nearer a bound than counted. 0 where a turn may come next.
    template <Shape kShape> int movesWithoutTurn() const {
        constexpr bool kTriangle = kShape == Shape::kTriangle;
        const double at = kTriangle ? position : sinePhase;
        const double step = kTriangle ? triangleStep : sineStep;
        const double bottom = kTriangle ? minPosition : kPhaseBottom;
        const double top = kTriangle                              ? maxPosition
                           : kShape == Shape::kCosineInterpolated ? kPhaseTopInterpolated
                                                                  : kPhaseTopWhole;
        const double slack = kTriangle ? 0x1p-22 : 0x1p-13; // positions below 2, phases 1024
        if (!(at > bottom && at < top)) return 0;
        const double room = step > 0.0 ? top - at : at - bottom;
        const double moves = room / (std::fabs(step) + slack);
        constexpr int kMany = 1 << 30;
        return moves < kMany ? static_cast<int>(moves) : kMany;
    }

    // Two moves, the first half of each in turn, then their second halves together: the
    // delays of the two positions.
    template <Shape kShape, bool kMayTurn> simd::Double2 twoMoves(const CosTable& table) {
        const float first = walk<kShape, kMayTurn>();
        const float second = walk<kShape, kMayTurn>();
        return kSamplesPerPosition * positionsAt<kShape>(first, second, table);
    }

    // The second half of two moves at once, from what `walk` gave for each: the positions,
    // as `step` leaves them, widened exactly; `position` is left at the second.
    template <Shape kShape>
    simd::Double2 positionsAt(float first, float second, const CosTable& table) {
        if constexpr (kShape == Shape::kTriangle) {
            return simd::Double2{first, second};
        } else {
            static_assert(kShape == Shape::kCosineInterpolated);
            const simd::Double2 phases = {first, second};
            const auto entries = __builtin_convertvector(phases, simd::Int2);
            const simd::Double2 fraction = phases - __builtin_convertvector(entries, simd::Double2);
            simd::Double2 at, next;
            simd::widenedInterleaved(
                simd::loadFloats(table.from(static_cast<std::ptrdiff_t>(first))),
                simd::loadFloats(table.from(static_cast<std::ptrdiff_t>(second))), at, next);
            const simd::Double2 shape = (1.0 - fraction) * at + fraction * next;
            const simd::Floats positions =
                simd::narrowed(double(minPosition) + (double(maxPosition) - minPosition) * shape);
            position = simd::secondOf(positions);
            return simd::widened(positions);
        }
    }

    void stepTriangle() {
        turnTriangle();
        position += triangleStep;
    }

    // Turns at the bounds, each tested on the position before the step, the top last;
    // in between the step keeps its direction, so the position overshoots a bound by
    // less than one step before it turns. (Turns are rare: a branch, rather than a
    // select that every step would wait for.)
    void turnTriangle() {
        if (position <= minPosition || position >= maxPosition) [[unlikely]] {
            if (position <= minPosition) triangleStep = triangleRate;
            if (position >= maxPosition) triangleStep = -triangleRate;
        }
    }

    // The phase walks back and forth across the table; each pass is one raised-cosine
    // period, bottom to top and back. `kWholeEntries` reads the entry below the phase;
    // otherwise the two entries around it are interpolated.
    template <bool kWholeEntries> void stepCosine(const CosTable& table) {
        turnPhase<kWholeEntries>();
        sinePhase += sineStep;
        const int entry = static_cast<int>(sinePhase); // the phase is never negative
        double shape;
        if constexpr (kWholeEntries) {
            shape = table[entry];
        } else {
            const double fraction = double(sinePhase) - entry;
            shape = (1.0 - fraction) * table[entry] + fraction * table[entry + 1];
        }
        position = static_cast<float>(minPosition + (double(maxPosition) - minPosition) * shape);
    }

    // The phase turns at the ends of its walk, tested on the phase before the step, the
    // top last.
    template <bool kWholeEntries> void turnPhase() {
        constexpr float kTop = kWholeEntries ? kPhaseTopWhole : kPhaseTopInterpolated;
        if (sinePhase <= kPhaseBottom || sinePhase >= kTop) [[unlikely]] {
            if (sinePhase <= kPhaseBottom) sineStep = sineRate;
            if (sinePhase >= kTop) sineStep = -sineRate;
        }
    }
};

} // namespace swirl
