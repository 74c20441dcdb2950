// trio's phaser: four all-pass stages in series on one coefficient, with feedback from
// the last stage's output into the first stage's input, and the exponential sweep that
// moves their coefficient between two frequencies.
#pragma once

#include "zo_pair.h"

#include <array>
#include <cmath>
#include <cstdint>

namespace trio {

class Phaser {
public:
    static constexpr int kStages = 4;

    // The stages' coefficient for one sample, as the coefficient field keeps it, and its
    // square for two stages taken in one step (both in double precision).
    struct Coefficient {
        double c1;
        double c2;
        float stored;

        static Coefficient at(float sweepPosition) {
            const float coef = static_cast<float>((1.0 - sweepPosition) / (1.0 + sweepPosition));
            const double c1 = coef;
            return {c1, c1 * c1, coef};
        }
    };

    // Processing state, like everything below. Feedback from -1 to 1.
    void setFeedback(float bipolar) { feedback = bipolar; }

    // The sweep rises from 160 Hz to 160 x 2^(10 x depth) Hz and falls back,
    // exponentially in frequency, one cycle taking 1 / (5 x rate) seconds. It goes on
    // from where it stands, heading upward; a sweep not yet started starts at its lowest.
    void setSweep(double sampleRate, float depth, float rate) {
        const double cyclesPerSecond = 5.0 * rate;
        sweepOctaves = static_cast<float>(10.0 * depth);
        sweepBase = 160.0f;
        sweepLow = static_cast<float>(502.6548245744 / sampleRate);
        sweepRange = static_cast<float>(std::pow(2.0, double(sweepOctaves)));
        sweepHigh = static_cast<float>(double(sweepRange) * sweepBase * 3.14159265359 / sampleRate);
        sweepStep =
            static_cast<float>(std::pow(double(sweepRange), cyclesPerSecond / (0.5 * sampleRate)));
        if (sweepStarted == 0) {
            sweepPosition = sweepLow;
            sweepStarted = 1;
        }
        sweepDirection = sweepStep;
    }

    // The stages silent; the sweep starts again from its lowest frequency with the next
    // setSweep.
    void reset() {
        stageIn.fill(0.0f);
        stageOut.fill(0.0f);
        phaserOut = 0.0f;
        allpassCoef = 0.0f;
        sweepStarted = 0;
    }
    // As constructed: also no sweep at all until the next setSweep.
    void restart() {
        reset();
        sweepPosition = sweepDirection = sweepStep = 0.0f;
        sweepLow = sweepHigh = 0.0f;
        sweepOctaves = sweepRange = sweepBase = 0.0f;
    }
    // The phaser switched off: no output; stages and sweep stand still.
    void silence() { phaserOut = 0.0f; }

    // Work done ahead of the signal path: the coefficients of the next n samples, the
    // sweep moving on by one step for each. The sweep depends on nothing but itself, so
    // the stages find each coefficient ready instead of waiting for its division.
    void sweepAhead(Coefficient* coefficients, std::int32_t n) {
        float position = sweepPosition;
        float direction = sweepDirection;
        const float low = sweepLow, high = sweepHigh;
        const double stepUp = sweepStep;
        const double stepDown = 1.0 / stepUp;
        for (std::int32_t k = 0; k < n; ++k) {
            coefficients[k] = Coefficient::at(position);
            if (high <= position)
                direction = static_cast<float>(stepDown);
            else if (low >= position)
                direction = static_cast<float>(stepUp);
            position = position * direction;
        }
        sweepPosition = position;
        sweepDirection = direction;
    }

    // The stages as locals of an effect's sample loop. Each stage's previous input is the
    // previous output of the stage before it (the same value, kept the same way), so five
    // memories serve the four stages: memory k is stage k's previous input and stage
    // k - 1's previous output (stages counted from 0). Values that no field keeps stay in
    // double precision from step to step; the memories hold them as float fields would.
    struct Stages {
        double feedback;
        double memory0, memory1, memory2, memory3, memory4;
        float out;
        float coef;

        // The phased signal for input x: the four stages, fed x and the last output
        // through the feedback. An input sum that has died away below 1e-8 clears the
        // stages to exact silence instead, which keeps subnormals out of the loop.
        float step(double x, const Coefficient& c) {
            const double s = x + feedback * memory4;
            if (std::fabs(s) < 1e-8f) [[unlikely]] {
                memory0 = memory1 = memory2 = memory3 = memory4 = 0.0;
                out = 0.0f;
                return out;
            }
            coef = c.stored;
            const double second = stagePair(s, c, memory0, memory1, memory2);
            const double fourth = stagePair(second, c, memory2, memory3, memory4);
            memory4 = static_cast<float>(fourth);
            out = static_cast<float>(memory4);
            return out;
        }
    };
    Stages stages() const {
        return {double(feedback), stageIn[0],  stageOut[0], stageOut[1],
                stageOut[2],      stageOut[3], phaserOut,   allpassCoef};
    }
    void keep(const Stages& s) {
        stageIn = {float(s.memory0), float(s.memory1), float(s.memory2), float(s.memory3)};
        stageOut = {float(s.memory1), float(s.memory2), float(s.memory3), float(s.memory4)};
        phaserOut = s.out;
        allpassCoef = s.coef;
    }

    // One stage for input u, y = c x (u + previous output) - previous input, with the
    // sum distributed: y = c x u + d, d = c x previousOut - previousIn. Keeps u as its
    // previous input; its output becomes a memory when the next stage keeps it as its
    // input (or, for the last stage, when step keeps it).
    static double stage(double u, const Coefficient& c, double& previousIn, double previousOut) {
        const double y = c.c1 * u + (c.c1 * previousOut - previousIn);
        previousIn = static_cast<float>(u);
        return y;
    }

    // Two stages in series in one step, as two calls of `stage` would give them but for
    // a rounding tie (a chance near 1e-8 per value; the test compares them): `between` is
    // the first stage's previous output and the second's previous input. The stages form
    // one dependent chain per sample, closed by the feedback, and this grouping shortens
    // it: with the second stage written out,
    //     y2 = c^2 x u + (c x d1 + d2),
    // u reaches it through one multiplication and one addition instead of two of each,
    // since the d terms depend only on the previous sample's memories. Returns the second
    // output; the first stage's input and output are kept, rounded together in one
    // vector instruction.
    static double stagePair(double u, const Coefficient& c, double& previousIn, double& between,
                            double previousOut) {
        const double d1 = c.c1 * between - previousIn;
        const double d2 = c.c1 * previousOut - between;
        const double y1 = c.c1 * u + d1;
        const double y2 = c.c2 * u + (c.c1 * d1 + d2);
        const zo::Pair kept = zo::storedAsFloat(zo::pairOf(u, y1));
        previousIn = kept[0];
        between = kept[1];
        return y2;
    }

    float feedback = 0.0f; // -1 to 1
    // Each stage's previous input and output.
    std::array<float, kStages> stageIn{};
    std::array<float, kStages> stageOut{};
    float phaserOut = 0.0f;
    float allpassCoef = 0.0f;
    float sweepPosition = 0.0f; // pi x frequency / sample rate
    float sweepDirection = 0.0f;
    float sweepStep = 0.0f;
    float sweepLow = 0.0f, sweepHigh = 0.0f;
    float sweepOctaves = 0.0f, sweepRange = 0.0f, sweepBase = 0.0f;
    std::int32_t sweepStarted = 0;
};

} // namespace trio
