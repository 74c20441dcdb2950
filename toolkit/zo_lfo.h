// ZoLFO: a low-frequency oscillator that reads one of four stored shapes (SINE, TRI,
// EXP1, EXP2) from a module-wide wavetable, with linear interpolation, a rate in hertz
// and a phase offset in degrees for a second reader.
#pragma once

#include "zo_audio_part.h"
#include "zo_delay_line.h"
#include "zo_oscillator.h"
#include "zo_pair.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace zo {

// Four shapes of 32768 entries, each followed by a guard entry that makes the entry after
// the last one readable by the interpolation.
struct ZoWavetable {
    static constexpr std::int32_t kLength = 32768;
    static constexpr std::int32_t kSection = kLength + 1;
    static constexpr std::int32_t kShapes = 4;
    enum Shape { kSine, kTriangle, kExp1, kExp2 };

    std::array<float, kShapes * kSection> entries;

    ZoWavetable() {
        ZoSineOscillator sine;
        ZoTriangleOscillator triangle;
        for (ZoOscillator* oscillator :
             {static_cast<ZoOscillator*>(&sine), static_cast<ZoOscillator*>(&triangle)}) {
            oscillator->setFrequency(1.0f);
            oscillator->setSamplingRate(float(kLength));
            oscillator->reset();
        }
        float* sineSection = &entries[kSine * kSection];
        float* triangleSection = &entries[kTriangle * kSection];
        float* exp1Section = &entries[kExp1 * kSection];
        float* exp2Section = &entries[kExp2 * kSection];
        // A parabola over v from -sqrt(2) to sqrt(2), v stepped in single precision.
        float v = -1.41421354f;
        const float step = 2.8284270763397217f / float(kLength);
        for (std::int32_t i = 0; i < kLength; ++i) {
            sineSection[i] = sine.next();
            triangleSection[i] = triangle.next();
            const double square = double(v) * double(v);
            exp1Section[i] = static_cast<float>(1.0 - square);
            exp2Section[i] = static_cast<float>(square - 1.0);
            v += step;
        }
        sineSection[kLength] = 0.0f;
        triangleSection[kLength] = 0.0f;
        exp1Section[kLength] = -0.99999988f;
        exp2Section[kLength] = 0.99999988f;
    }

    // Built by the first LFO of the module, safely when instances are created on several
    // threads at once, and kept until the module is unloaded (zo_wavetable.cpp).
    static const ZoWavetable& instance();
};

class ZoLFO : public ZoAudioPart {
public:
    // Construction.
    ZoLFO() {
        buildTables();
        setRate(1.0f);
        reset();
        recalc();
    }

    // Construction and the effect's processing state, like all set-up below.
    void reset() override {
        phase = 0.0;
        recalc();
    }
    void recalc() override {
        // Reduced modulo the table: the same positions, without a rate faster than the
        // table ever carrying phase beyond one wrap per sample.
        const double entries = double(rate) * double(samplePeriod) * 32768.0;
        increment = std::fmod(entries, 32768.0);
        if (!(increment >= 0.0)) increment = 0.0; // a rate or period that is no number
        phaseOffset = static_cast<float>(double(phaseDegrees) * 32768.0 * 0.0027777);
    }
    virtual float getRate() { return rate; }
    virtual void setRate(float hertz) {
        rate = hertz >= 0.001f ? hertz : 0.001f; // NaN too
        recalc();
    }

    // Selects shape n (0 SINE, 1 TRI, 2 EXP1, 3 EXP2); other values are held to 0..3.
    void setShape(std::int32_t n) {
        shape = n < 0 ? 0 : (n >= shapeCount ? shapeCount - 1 : n);
        table = ZoWavetable::instance().entries.data() + shape * ZoWavetable::kSection;
    }

    // The wave at a position in table entries (anywhere inside the int32 range),
    // interpolated between neighbouring entries; it repeats every 32768 entries.
    float valueAt(double position) const { return readAt(table, mask, position); }
    static float readAt(const float* table, std::int32_t mask, double position) {
        const std::int32_t i = floorToInt(position);
        const double f = position - i;
        const std::int32_t k = i & mask;
        return static_cast<float>(table[k] * (1.0 - f) + table[k + 1] * f);
    }
    void advance() { phase = nextPhase(phase, increment); }
    // phase stays within one table length: the same table positions as an ever-growing
    // phase, without its loss of precision over long sessions.
    static double nextPhase(double phase, double increment) {
        phase += increment;
        return phase >= 32768.0 ? phase - 32768.0 : phase;
    }

    // The oscillator as locals of an effect's sample loop.
    struct Reader {
        const float* table;
        std::int32_t mask;
        double phase;
        double increment;
        double offset;

        void advance() { phase = nextPhase(phase, increment); }
    };
    Reader reader() const { return {table, mask, phase, increment, double(phaseOffset)}; }
    void keep(const Reader& r) { phase = r.phase; }

    // The wave at the phase and at the phase shifted by phaseOffset, in one pair (valueAt
    // of both positions), the phase carried in both lanes and moved on in both as advance
    // moves it. For an offset that is not negative: the positions' truncation is then
    // their floor.
    struct PairReader {
        const float* table;
        std::int32_t mask;
        Pair phases;
        Pair increments;
        Pair offsets; // 0 for the first reader

        Pair values() const {
            const Pair positions = phases + offsets;
            const IntPair entries = truncated(positions);
            const Pair between = positions - asPair(entries);
            std::int32_t firstEntry, secondEntry;
            lanesOf(entries, firstEntry, secondEntry);
            const auto last = static_cast<std::uint32_t>(mask);
            Pair at, next;
            neighbourPairs(table + (static_cast<std::uint32_t>(firstEntry) & last),
                           table + (static_cast<std::uint32_t>(secondEntry) & last), at, next);
            return storedAsFloat(at * (1.0 - between) + next * between);
        }
        void advance() {
            phases += increments;
            if (phases[0] >= 32768.0) phases -= both(32768.0);
        }

        // The delays of two modulated lines for the next `frames` samples, worked out
        // ahead: in each lane the centre swung by the wave times the swing, split as
        // DelayPair::ofRounded splits it; the reader moves on once per sample. Two samples
        // are split together, and the steps that cannot reach the table's end skip the
        // test for it.
        void sweepDelays(Pair centre, Pair swing, ZoModDelayLine::DelayPair* delays,
                         std::int32_t frames) {
            PairReader r = *this; // in registers, whatever the delays' stores may touch
            std::int32_t k = 0;
            while (k < frames) {
                const std::int32_t clear = k + std::min(frames - k, r.stepsClearOfTheEnd());
                for (; k + 2 <= clear; k += 2) {
                    const Pair first = centre + r.values() * swing;
                    r.phases += r.increments;
                    const Pair second = centre + r.values() * swing;
                    r.phases += r.increments;
                    ZoModDelayLine::DelayPair::ofRoundedBoth(first, second, delays[k],
                                                             delays[k + 1]);
                }
                if (k < clear) {
                    delays[k++] = ZoModDelayLine::DelayPair::ofRounded(centre + r.values() * swing);
                    r.phases += r.increments;
                }
                if (k < frames) { // a step that may reach the end
                    delays[k++] = ZoModDelayLine::DelayPair::ofRounded(centre + r.values() * swing);
                    r.advance();
                }
            }
            phases = r.phases;
        }

        // How many steps certainly leave the phase below the table's end: each adds the
        // increment and rounds by at most half a unit in the last place of a phase below
        // 32768, 2^-38.
        std::int32_t stepsClearOfTheEnd() const {
            const double steps = (32768.0 - phases[0]) / (increments[0] + 0x1p-37) - 1.0;
            if (!(steps > 0.0)) return 0;
            return steps < 1073741824.0 ? static_cast<std::int32_t>(steps) : 1073741824;
        }
    };
    PairReader pairReader() const {
        return {table, mask, both(phase), both(increment), pairOf(0.0, double(phaseOffset))};
    }
    void keep(const PairReader& r) { phase = r.phases[0]; }

    float rate = 1.0f;      // hertz, never below 0.001
    double phase = 0.0;     // position in table entries, 0 to 32768
    double increment = 0.0; // entries per sample
    const float* table = nullptr;
    std::int32_t mask = ZoWavetable::kLength - 1;
    std::int32_t shapeCount = ZoWavetable::kShapes;
    std::int32_t tableLength = ZoWavetable::kLength;
    float tableLengthFloat = float(ZoWavetable::kLength);
    std::int32_t shape = 0;
    float phaseDegrees = 0.0f; // offset of the second reader
    float phaseOffset = 0.0f;  // the same in table entries

private:
    void buildTables() { setShape(0); }
};

} // namespace zo
