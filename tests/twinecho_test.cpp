// The two-tap echo, loaded from build/plugins and driven through our host library.

#include "plugin_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace {

using fxhost::Plugin;

// Indices in the plugin's order, matched one for one by the name table in
// NamesLabelsAndDefaultDisplays.
enum Param {
    kTempo,
    kMeasure,
    kDelay1,
    kDelay2,
    kFeedback1,
    kFeedback2,
    kPan1,
    kPan2,
    kVolume1,
    kVolume2
};
constexpr int kNumParams = 10;
// The defaults, 120 bpm at 1/4 beat with delay settings 2 and 4, give 3 and 5 quarter beats of
// 22050 samples; 16537.5 and 27562.5 come out as 16537 and 27562, cut down rather than rounded.
constexpr int kTap1 = 16537; // 3 x 22050 / 4 samples at 44100 Hz
constexpr int kTap2 = 27562; // 5 x 22050 / 4
// The default gains: tap 1 left of centre, tap 2 right of it, volume 0.75 each. The
// nearer output gets the whole volume, the other less.
constexpr double kNearGain = 0.75;
// Far-side gains: tap 1 reaches the right at 2 x pan x volume, about 2 x 0.1515 x 0.75 = 0.227;
// tap 2 reaches the left at (1 - 2 x (pan - 0.5)) x volume, about 0.283 x 0.75 = 0.212. The
// fractions are rounded to float first, as a float parameter would be.
constexpr double kTap1Right = 2.0 * double(15.0f / 99.0f) * 0.75;
constexpr double kTap2Left = (1.0 - 2.0 * (double(85.0f / 99.0f) - 0.5)) * 0.75;

// SetUp sets no sample rate, so kTap1 and kTap2 expect the instance to start at 44100 Hz.
class TwinEcho : public ::testing::Test {
protected:
    void SetUp() override {
        plugin = fxtest::loadPlugin("twinecho");
        plugin->open();
        plugin->resume();
    }

    // Runs `input` through `process` into cleared outputs, in blocks of `block`.
    std::vector<std::vector<float>> run(const std::vector<float>& input, int block = 512) {
        return fxtest::renderMono(*plugin, input, block);
    }

    static std::vector<float> impulse(int frames) {
        std::vector<float> x(static_cast<std::size_t>(frames), 0.0f);
        x[0] = 1.0f;
        return x;
    }

    // The samples that are not zero, by position.
    static std::vector<std::pair<int, float>> sounds(const std::vector<float>& x) {
        // Keeps the position and value of every sample that is not exactly zero, in order of
        // position, so whole echo patterns can be compared at once.
        std::vector<std::pair<int, float>> found;
        for (int i = 0; i < static_cast<int>(x.size()); ++i)
            if (x[i] != 0.0f) found.emplace_back(i, x[i]);
        return found;
    }

    std::unique_ptr<Plugin> plugin;
};

TEST_F(TwinEcho, DeclaresItsConfiguration) {
    EXPECT_EQ(plugin->uniqueId(), 0x514A5831);
    EXPECT_EQ(plugin->numPrograms(), 16);
    EXPECT_EQ(plugin->numParams(), kNumParams);
    EXPECT_EQ(plugin->numInputs(), 1);
    EXPECT_EQ(plugin->numOutputs(), 2);
    const std::int32_t replacing = sizeof(void*) == 8 ? flagCanReplacing : 0;
    // Unlike trio, only the meter flag and, where pointers are 8 bytes, the replacing flag.
    EXPECT_EQ(plugin->flags(), flagHasVu | replacing);
    EXPECT_EQ(plugin->programName(), "Default");
}

TEST_F(TwinEcho, NamesLabelsAndDefaultDisplays) {
    const struct {
        const char *name, *label, *display;
    } expected[kNumParams] = {
        {"Tempo     ", "bpm     ", "120"}, {"Measure   ", "beat    ", "1/4"},
        {"Delay 1   ", "measures", "2"},   {"Delay 2   ", "measures", "4"},
        {"Feedback 1", "amount  ", "30%"}, {"Feedback 2", "amount  ", "30%"},
        {"Pan 1     ", "L-R     ", "-35"}, {"Pan 2     ", "L-R     ", "35"},
        {"Volume 1  ", "amount  ", "75%"}, {"Volume 2  ", "amount  ", "75%"},
    };
    for (int i = 0; i < kNumParams; ++i) {
        EXPECT_EQ(plugin->parameterName(i), expected[i].name);
        EXPECT_EQ(plugin->parameterLabel(i), expected[i].label);
        EXPECT_EQ(plugin->parameterDisplay(i), expected[i].display) << "parameter " << i;
    }
}

// Rows run in order on one instance; the last four send NaN or values outside 0..1, and each is
// shown as the nearest end of its range, with NaN shown as the bottom.
TEST_F(TwinEcho, DisplaysAtTheEndsOfTheRanges) {
    const struct {
        int index;
        float value;
        const char* display;
    } cases[] = {
        {kTempo, 0.0f, "30"},
        {kTempo, 1.0f, "250"},
        {kMeasure, 0.0f, "1/16"},
        {kMeasure, 1.0f, "1/1"},
        {kDelay1, 0.0f, "0"},
        {kDelay2, 1.0f, "31"},
        {kFeedback1, 0.0f, "0%"},
        {kFeedback2, 1.0f, "100%"},
        {kPan1, 0.0f, "-50"},
        {kPan1, 0.5f, "0"},
        {kPan2, 1.0f, "50"},
        {kVolume1, 1.0f, "100%"},
        {kVolume2, 0.0f, "0%"},
        // Values a host should not send are shown as the nearest end of the range.
        {kTempo, NAN, "30"},
        {kDelay1, 1e30f, "31"},
        {kPan2, -INFINITY, "-50"},
        {kVolume1, 2.0f, "100%"},
    };
    for (const auto& c : cases) {
        plugin->setParameter(c.index, c.value);
        EXPECT_EQ(plugin->parameterDisplay(c.index), c.display)
            << "parameter " << c.index << " = " << c.value;
    }
}

TEST_F(TwinEcho, ImpulseGivesBothTapsAtTheirTimesAndGains) {
    // Blocks of 1000 divide none of the tap positions, so the echoes land in the middle of blocks.
    // 2 x kTap2 + 10 frames reach tap 2's second pass but not tap 1's fourth at 4 x kTap1 = 66148,
    // and no dry sound appears at 0.
    const auto out = run(impulse(2 * kTap2 + 10), 1000);
    // Each tap repeats at its own interval, 0.3 quieter per pass; nothing else sounds.
    const std::vector<std::pair<int, double>> expectedLeft = {{kTap1, kNearGain},
                                                              {kTap2, kTap2Left},
                                                              {2 * kTap1, 0.3 * kNearGain},
                                                              {3 * kTap1, 0.09 * kNearGain},
                                                              {2 * kTap2, 0.3 * kTap2Left}};
    // Sorted by position, as sounds returns them: 16537, 27562, 33074, 49611, 55124; each pass is
    // 0.3 times the one before, the default feedback of 30%.
    const std::vector<std::pair<int, double>> expectedRight = {{kTap1, kTap1Right},
                                                               {kTap2, kNearGain},
                                                               {2 * kTap1, 0.3 * kTap1Right},
                                                               {3 * kTap1, 0.09 * kTap1Right},
                                                               {2 * kTap2, 0.3 * kNearGain}};
    for (const auto& [channel, expected] :
         {std::pair{0, expectedLeft}, std::pair{1, expectedRight}}) {
        const auto heard = sounds(out[channel]);
        ASSERT_EQ(heard.size(), expected.size()) << "channel " << channel;
        for (std::size_t k = 0; k < heard.size(); ++k) {
            EXPECT_EQ(heard[k].first, expected[k].first) << "channel " << channel;
            EXPECT_NEAR(heard[k].second, expected[k].second, 1e-6) << "at " << heard[k].first;
        }
    }
}

// With feedback 1, tap 1 returns on the left every kTap1 samples at the full 0.75, while tap 2
// with feedback 0 sounds once on the right; any cross-feed would add sounds to either channel.
TEST_F(TwinEcho, TapsFeedBackOnlyIntoTheirOwnRing) {
    plugin->setParameter(kFeedback1, 1.0f);
    plugin->setParameter(kFeedback2, 0.0f);
    plugin->setParameter(kPan1, 0.0f); // tap 1 left only
    plugin->setParameter(kPan2, 1.0f); // tap 2 right only
    const auto out = run(impulse(5 * kTap1 + 10), 4096);
    for (int pass = 1; pass <= 5; ++pass)
        EXPECT_FLOAT_EQ(out[0][pass * kTap1], 0.75f);
    const auto right = sounds(out[1]);
    ASSERT_EQ(right.size(), 1u) << "tap 2 sounds once";
    EXPECT_EQ(right[0].first, kTap2);
}

// Equal delay and pan put both taps at kTap1 on the left at twice the single gain, and the second
// pass is still 2 x 0.3 x 0.75, so each ring keeps its own feedback.
TEST_F(TwinEcho, EqualTapsActAsOneWithTwoRings) {
    plugin->setParameter(kDelay2, plugin->parameter(kDelay1));
    plugin->setParameter(kPan2, plugin->parameter(kPan1));
    const auto out = run(impulse(2 * kTap1 + 10));
    EXPECT_EQ(sounds(out[0]).front().first, kTap1);
    EXPECT_NEAR(out[0][kTap1], 2 * kNearGain, 1e-6);
    EXPECT_NEAR(out[0][2 * kTap1], 2 * 0.3 * kNearGain, 1e-6);
}

// 250 bpm is 44100 x 60 / 250 = 10584 samples a beat; 32 divisions would be 338688, beyond the
// ring, so the far tap is held at 88199. A delay setting d gives d + 1 divisions: 0 gives one, and
// 2.5/31 gives three.
TEST_F(TwinEcho, DelaysFollowTempoMeasureAndTheRingLimit) {
    const struct {
        float tempo, measure, delay1, delay2;
        int tap1, tap2;
    } cases[] = {
        // 250 bpm (10584 samples a beat), whole beats, 1 and 32 divisions.
        {1.0f, 1.0f, 0.0f, 1.0f, 10584, 88199},
        // 30 bpm, 1/9 beats: 88200 / 9 = 9800 samples a division.
        {0.0f, 0.5f, 0.0f, 2.5f / 31.0f, 9800, 3 * 9800},
        // Asks for exactly the ring's length: held one sample short of it.
        {0.0f, 1.0f, 0.0f, 0.0f, 88199, 88199},
    };
    for (const auto& c : cases) {
        // Suspending first empties the rings, so no echo from the previous case reaches this
        // case's output.
        plugin->suspend();
        plugin->setParameter(kTempo, c.tempo);
        plugin->setParameter(kMeasure, c.measure);
        plugin->setParameter(kDelay1, c.delay1);
        plugin->setParameter(kDelay2, c.delay2);
        plugin->setParameter(kFeedback1, 0.0f);
        plugin->setParameter(kFeedback2, 0.0f);
        plugin->setParameter(kPan1, 0.0f);
        plugin->setParameter(kPan2, 1.0f);
        // 88300 frames, enough to reach the longest expected tap at 88199.
        const auto out = run(impulse(88300), 4096);
        EXPECT_EQ(sounds(out[0]).at(0).first, c.tap1) << "tempo " << c.tempo;
        EXPECT_EQ(sounds(out[1]).at(0).first, c.tap2) << "tempo " << c.tempo;
    }
}

// An impulse goes into the rings and then suspend is called: its echoes never come out, yet after
// resume a new impulse returns at the same delays.
TEST_F(TwinEcho, SuspendSilencesBothTapsAndKeepsTheDelays) {
    run(impulse(1000));
    plugin->suspend();
    auto out = run(std::vector<float>(kTap2 + 10, 0.0f));
    EXPECT_TRUE(sounds(out[0]).empty());
    EXPECT_TRUE(sounds(out[1]).empty());
    plugin->resume();
    out = run(impulse(kTap2 + 10));
    EXPECT_EQ(sounds(out[0]).at(0).first, kTap1);
    // Index 1, because the right channel first hears tap 1's far-side copy at kTap1.
    EXPECT_EQ(sounds(out[1]).at(1).first, kTap2);
}

// A bad block empties both rings but keeps the delays in use: a rate set since the last
// delay change still waits for the next one, as in a new instance. From then on the
// output is a new instance's, sample for sample.
TEST(TwinEchoBadBlock, LeavesTheDelaysInUseAndStartsTheRestAfresh) {
    // The 48000 Hz cases keep the 44100 Hz taps until a delay is changed; measure 0.5 is 1/9 beat,
    // so at 120 bpm a division is 24000 / 9 samples, and 3 and 5 divisions give 8000 and 13333.
    const struct {
        const char* name;
        float rate;
        std::vector<std::pair<int, float>> settings;
        int tap1, tap2; // where the impulse's echoes come back
    } cases[] = {
        {"defaults", 44100.0f, {}, kTap1, kTap2},
        {"new rate, no delay change", 48000.0f, {}, kTap1, kTap2},
        {"new rate, then a delay change",
         48000.0f,
         {{kMeasure, 0.5f}},
         3 * 24000 / 9,
         5 * 24000 / 9},
        {"long feedback", 44100.0f, {{kFeedback1, 0.95f}, {kFeedback2, 0.9f}}, kTap1, kTap2},
    };
    // Builds an instance at the case's rate with tap 1 panned fully left and tap 2 fully right, so
    // each channel hears only one tap, then applies the case's settings.
    auto start = [](const auto& c) {
        auto plugin = fxtest::loadPlugin("twinecho");
        plugin->setSampleRate(c.rate);
        plugin->resume();
        plugin->setParameter(kPan1, 0.0f); // tap 1 left only
        plugin->setParameter(kPan2, 1.0f); // tap 2 right only
        for (const auto& [index, value] : c.settings)
            plugin->setParameter(index, value);
        return plugin;
    };
    // Index of the first non-zero sample, or -1 for a silent channel.
    auto firstSound = [](const std::vector<float>& x) {
        const auto found = std::find_if(x.begin(), x.end(), [](float s) { return s != 0.0f; });
        return found == x.end() ? -1 : static_cast<int>(found - x.begin());
    };
    std::vector<float> impulse(static_cast<std::size_t>(2 * kTap2), 0.0f);
    impulse[0] = 1.0f;
    for (const auto& c : cases) {
        // The reference: a new instance given the same steps and only the impulse.
        auto fresh = start(c);
        const auto expected = fxtest::renderMono(*fresh, impulse);

        auto plugin = start(c);
        // A count of frames that leaves the rings mid-way.
        fxtest::renderMono(*plugin, fxtest::makeSignal(fxtest::Signal::Noise, 30001, c.rate));
        // The bad block is made of -INFINITY samples; after it, the impulse's output must equal
        // the fresh instance's exactly and echo at the case's taps.
        fxtest::renderMono(*plugin, std::vector<float>(512, -INFINITY));
        const auto out = fxtest::renderMono(*plugin, impulse);
        EXPECT_EQ(out, expected) << c.name;
        EXPECT_EQ(firstSound(out[0]), c.tap1) << c.name;
        EXPECT_EQ(firstSound(out[1]), c.tap2) << c.name;
    }
}

} // namespace
