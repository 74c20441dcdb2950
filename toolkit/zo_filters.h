// The toolkit's filters: ZoFilter with its bypass flag and cutoff; the one-pole pair
// ZoOnePole/ZoLowPass (one stage, or two in series) and the biquad ZoBiquad/ZoHighPass
// (second-order Butterworth high-pass). Coefficients change only in setCutoff; a new
// sampling rate takes effect with the next setCutoff.
#pragma once

#include "zo_audio_part.h"
#include "zo_pair.h"

#include <cmath>
#include <cstdint>

namespace zo {

class ZoFilter : public ZoAudioPart {
public:
    ZoFilter() { bypass = 0; }

    // Processing state.
    virtual void setCutoff(float) {}

    bool bypassed() const { return bypass != 0; }

    float cutoff = 0.0f; // hertz

protected:
    ~ZoFilter() = default;
};

class ZoOnePole : public ZoFilter {
public:
    void reset() override {
        firstState = 0.0f;
        secondState = 0.0f;
    }

    // The coefficients and states as locals of an effect's sample loop (the coefficients
    // widened once, not on every sample).
    struct Kernel {
        double a;
        double b;
        float firstState;
        float secondState;
        bool bypassed;

        // One stage, flushed to 0.0 once it has decayed below 1e-8.
        float oneStage(float x) {
            if (bypassed) return x;
            secondState = static_cast<float>(b * secondState + a * x);
            if (std::fabs(secondState) < 1e-8f) secondState = 0.0f;
            return secondState;
        }
        // Two stages in series, the second fed by the first.
        float twoStage(float x) {
            if (bypassed) return x;
            secondState = static_cast<float>(b * secondState + a * x);
            firstState = static_cast<float>(a * secondState + b * firstState);
            return firstState;
        }
    };
    Kernel kernel() const { return {a, b, firstState, secondState, bypassed()}; }
    void keep(const Kernel& k) {
        firstState = k.firstState;
        secondState = k.secondState;
    }

    // Two filters with the same bypass stepped together, each lane exactly as its own
    // Kernel::oneStage.
    struct KernelPair {
        Pair a;
        Pair b;
        Pair secondState;
        Kernel firstKernel; // the rest of each filter, handed back by lane
        Kernel secondKernel;

        static KernelPair of(const Kernel& first, const Kernel& second) {
            return {pairOf(first.a, second.a), pairOf(first.b, second.b),
                    pairOf(first.secondState, second.secondState), first, second};
        }
        Kernel lane(int n) const {
            Kernel k = n == 0 ? firstKernel : secondKernel;
            k.secondState = static_cast<float>(secondState[n]);
            return k;
        }

        Pair oneStage(Pair x) {
            if (firstKernel.bypassed) return x;
            secondState = stepped(x);
            return secondState;
        }
        // The same for an input held both ways, answering both ways.
        RoundedPair oneStage(const RoundedPair& x) {
            if (firstKernel.bypassed) return x;
            const RoundedPair y = roundedFlushedBelowBeside(b * secondState + a * x.wide, 1e-8f);
            secondState = y.wide;
            return y;
        }
        // The same where `stepping` is set; a lane where it is clear keeps its state.
        Pair oneStageWhere(PairMask stepping, Pair x) {
            if (firstKernel.bypassed) return x;
            secondState = select(stepping, stepped(x), secondState);
            return secondState;
        }
        // The next state, flushed to 0.0 once it has decayed below 1e-8.
        Pair stepped(Pair x) const {
            return storedAsFloatFlushedBelow(b * secondState + a * x, 1e-8f);
        }
    };

    float oneStage(float x) {
        Kernel k = kernel();
        const float y = k.oneStage(x);
        keep(k);
        return y;
    }
    float twoStage(float x) {
        Kernel k = kernel();
        const float y = k.twoStage(x);
        keep(k);
        return y;
    }

    float firstState = 0.0f;
    float a = 0.0f;
    float secondState = 0.0f;
    float b = 0.0f;

protected:
    ~ZoOnePole() = default;
};

class ZoLowPass : public ZoOnePole {
public:
    // Above 9999 Hz the filter passes its input unchanged.
    static bool bypassesAt(float hertz) { return hertz > 9999.0f; }

    void setCutoff(float hertz) override {
        bypass = bypassesAt(hertz) ? -1 : 0;
        cutoff = hertz;
        const double p = std::exp(double(hertz) / getSamplingRate() * -6.28318530718);
        a = static_cast<float>(1.0 - p);
        b = static_cast<float>(p);
    }
};

class ZoBiquad : public ZoFilter {
public:
    void reset() override { x1 = x2 = y1 = y2 = 0.0f; }

    struct Kernel {
        double a0, a1, a2, b1, b2;
        float x1, x2, y1, y2;
        bool bypassed;

        float step(float x) {
            if (bypassed) return x;
            const float y = static_cast<float>(a0 * x + a1 * x1 + a2 * x2 - b1 * y1 - b2 * y2);
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
            return y;
        }
    };
    Kernel kernel() const { return {a0, a1, a2, b1, b2, x1, x2, y1, y2, bypassed()}; }
    void keep(const Kernel& k) {
        x1 = k.x1;
        x2 = k.x2;
        y1 = k.y1;
        y2 = k.y2;
    }

    // Two filters with the same bypass stepped together (a stereo low cut), each lane
    // exactly as its own Kernel::step.
    struct KernelPair {
        Pair a0, a1, a2, b1, b2;
        Pair x1, x2, y1, y2;
        bool bypassed;

        static KernelPair of(const Kernel& first, const Kernel& second) {
            return {pairOf(first.a0, second.a0), pairOf(first.a1, second.a1),
                    pairOf(first.a2, second.a2), pairOf(first.b1, second.b1),
                    pairOf(first.b2, second.b2), pairOf(first.x1, second.x1),
                    pairOf(first.x2, second.x2), pairOf(first.y1, second.y1),
                    pairOf(first.y2, second.y2), first.bypassed};
        }
        Kernel lane(int n) const {
            return {a0[n],
                    a1[n],
                    a2[n],
                    b1[n],
                    b2[n],
                    static_cast<float>(x1[n]),
                    static_cast<float>(x2[n]),
                    static_cast<float>(y1[n]),
                    static_cast<float>(y2[n]),
                    bypassed};
        }

        Pair step(Pair x) {
            if (bypassed) return x;
            const Pair y = storedAsFloat(a0 * x + a1 * x1 + a2 * x2 - b1 * y1 - b2 * y2);
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
            return y;
        }
    };

    float step(float x) {
        Kernel k = kernel();
        const float y = k.step(x);
        keep(k);
        return y;
    }

    float tangent = 0.0f;
    float a0 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    float b1 = 0.0f, b2 = 0.0f;
    float x1 = 0.0f, x2 = 0.0f; // last two inputs
    float y1 = 0.0f, y2 = 0.0f; // last two outputs

protected:
    ~ZoBiquad() = default;
};

class ZoHighPass : public ZoBiquad {
public:
    // Below 60 Hz the filter passes its input unchanged.
    static bool bypassesAt(float hertz) { return hertz < 60.0f; }

    void setCutoff(float hertz) override {
        bypass = bypassesAt(hertz) ? -1 : 0;
        cutoff = hertz;
        tangent = static_cast<float>(std::tan(double(hertz) / getSamplingRate() * 3.14159265359));
        const double c = tangent;
        const double root2 = 1.4142135623730951;
        a0 = static_cast<float>(1.0 / (1.0 + root2 * c + c * c));
        a1 = static_cast<float>(-2.0 * a0);
        a2 = a0;
        b1 = static_cast<float>(2.0 * (c * c - 1.0) * a0);
        b2 = static_cast<float>((1.0 - root2 * c + c * c) * a0);
    }
};

} // namespace zo
