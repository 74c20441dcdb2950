// The toolkit's delays worked out ahead of the signal path, against the blocks' own
// per-sample steps.

#include "zo_swung_delays.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

using namespace zo;

// The delays worked out ahead are those that setFractionalDelay makes from the LFO's
// value sample after sample, bit for bit, however the samples are split into stretches,
// and the LFO ends where as many advances leave it.
TEST(ZoSwungDelays, AreTheLinesDelaysFromTheLFOSampleBySample) {
    const struct {
        std::int32_t shape;
        float rate;
        double centre, swing;
    } cases[] = {
        {ZoWavetable::kTriangle, 0.9f, 529.0, 211.6000061035156}, // trio's defaults
        {ZoWavetable::kTriangle, 10.0f, 2646.0, 2646.0},          // the widest swing
        {ZoWavetable::kSine, 3.7f, 1.0, 0.5},
        {ZoWavetable::kExp1, 0.001f, 100.0, 0.0},
    };
    for (const auto& c : cases) {
        ZoLFO lfo;
        lfo.setSamplingRate(44100.0f);
        lfo.setRate(c.rate);
        lfo.setShape(c.shape);
        ZoModDelayLine expected;
        ZoLFO::Reader reader = lfo.reader();
        std::vector<ZoModDelayLine::ModCursor::Delay> delays(20000);
        for (std::int32_t done = 0, stretch = 1; done < 20000; done += stretch, stretch += 37)
            swungDelays(reader, c.centre, c.swing, delays.data() + done,
                        std::min(stretch, 20000 - done));
        for (int i = 0; i < 20000; ++i) {
            expected.setFractionalDelay(
                static_cast<float>(c.centre + lfo.valueAt(lfo.phase) * c.swing));
            lfo.advance();
            ASSERT_EQ(delays[i].total, expected.delayTotal) << c.rate << " sample " << i;
            ASSERT_EQ(delays[i].whole, expected.delayInSamples) << c.rate << " sample " << i;
            ASSERT_EQ(delays[i].wholeAsFloat, expected.delayWhole) << c.rate << " sample " << i;
        }
        EXPECT_EQ(reader.phase, lfo.phase) << c.rate;
    }
}

} // namespace
