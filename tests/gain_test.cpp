// The dual flanger, loaded from build/plugins and driven through our host library.
//
// Most signal tests feed a ramp (sample n holds n + 1): a delay line then hands back
// n + 1 - delay, so the delay that each line read at each sample can be read off the
// output exactly.

#include "plugin_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using fxhost::Plugin;

enum Param { kRate, kMin, kMax, kSwap, kPhase };
enum class Path { Process, Replacing };

const char* pathName(Path path) {
    return path == Path::Process ? "process" : "processReplacing";
}

using Stereo = std::vector<std::vector<float>>;
using Settings = std::vector<std::pair<int, float>>;

std::unique_ptr<Plugin> startGain() {
    auto plugin = fxtest::loadPlugin("gain");
    plugin->open();
    plugin->resume();
    return plugin;
}

// Runs both input channels through one path in blocks of `block` and returns the two
// outputs. `process` starts from outputs holding `held`.
Stereo render(Plugin& plugin, const Stereo& input, Path path, int block = 512, float held = 0.0f) {
    const int frames = static_cast<int>(input[0].size());
    Stereo out(2, std::vector<float>(input[0].size(), held));
    for (int done = 0; done < frames; done += block) {
        const int n = std::min(block, frames - done);
        float* ins[] = {const_cast<float*>(input[0].data()) + done,
                        const_cast<float*>(input[1].data()) + done};
        float* outs[] = {out[0].data() + done, out[1].data() + done};
        if (path == Path::Process)
            plugin.process(ins, outs, n);
        else
            plugin.processReplacing(ins, outs, n);
    }
    return out;
}

std::vector<float> ramp(int frames, float sign = 1.0f) {
    std::vector<float> x(static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i)
        x[i] = sign * static_cast<float>(i + 1);
    return x;
}

// The delay each line read at each sample, from the outputs of a ramp on both inputs.
// The replacing path halves wet plus dry; the dry part is taken out again.
Stereo delaysOfRamp(Plugin& plugin, int frames, Path path) {
    const auto x = ramp(frames);
    Stereo out = render(plugin, {x, x}, path);
    for (auto& channel : out)
        for (int i = 0; i < frames; ++i) {
            const float wet = path == Path::Process ? channel[i] : 2.0f * channel[i] - x[i];
            channel[i] = x[i] - wet;
        }
    return out;
}

TEST(Gain, DeclaresItsConfiguration) {
    auto plugin = startGain();
    EXPECT_EQ(plugin->uniqueId(), 0x516D5478);
    EXPECT_EQ(plugin->numPrograms(), 1);
    EXPECT_EQ(plugin->numParams(), 5);
    EXPECT_EQ(plugin->numInputs(), 2);
    EXPECT_EQ(plugin->numOutputs(), 2);
    EXPECT_EQ(plugin->flags(), flagCanMono | flagCanReplacing);
    EXPECT_EQ(plugin->programName(), "Default");
}

TEST(Gain, NamesLabelsAndDefaultDisplays) {
    auto plugin = startGain();
    const struct {
        const char *name, *label, *display;
        float value;
    } expected[] = {
        {"  Rate  ", "   Hz   ", "0.159999", 0.04f}, {"  Min   ", "   Hz   ", "5080.645", 0.03f},
        {"  Max   ", "   Hz   ", "769.3649", 0.22f}, {"Swap chan", " L   R ", " L   R ", 0.0f},
        {"L/R Phase", "degrees", "0.000000", 0.0f},
    };
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(plugin->parameterName(i), expected[i].name);
        EXPECT_EQ(plugin->parameterLabel(i), expected[i].label);
        EXPECT_EQ(plugin->parameterDisplay(i), expected[i].display) << "parameter " << i;
        EXPECT_EQ(plugin->parameter(i), expected[i].value) << "parameter " << i;
    }
}

TEST(Gain, DisplaysAcrossTheRanges) {
    const struct {
        int index;
        float value;
        const char* display;
    } cases[] = {
        {kRate, 1.0f, "4.000000"},
        {kRate, 0.0f, "0.000000"},
        {kRate, 0.5f, "2.000000"},
        {kMin, 0.0f, "44100.00"},
        {kMax, 1.0f, "171.5953"},
        {kMax, 0.0f, "44100.00"},
        {kSwap, 0.5f, " L   R "},
        {kSwap, 0.51f, " R   L "},
        {kSwap, 1.0f, " R   L "},
        {kPhase, 1.0f, "180.0000"},
        {kPhase, 0.5f, "90.00000"},
        // Values a host should not send are shown as the nearest end of the range.
        {kRate, 7.0f, "4.000000"},
        {kRate, NAN, "0.000000"},
        {kMin, -1.0f, "44100.00"},
        {kMax, -0.00390625f, "44100.00"},
        {kMax, INFINITY, "171.5953"},
        {kPhase, -5.0f, "0.000000"},
        {kSwap, NAN, " L   R "},
    };
    for (const auto& c : cases) {
        auto plugin = startGain();
        plugin->setParameter(c.index, c.value);
        EXPECT_EQ(plugin->parameterDisplay(c.index), c.display)
            << "parameter " << c.index << " = " << c.value;
    }
}

TEST(Gain, LimitsStayOrdered) {
    // From the defaults (Min 0.03, Max 0.22), one or two settings, then Min and Max.
    const struct {
        Settings settings;
        float min, max;
    } cases[] = {
        {{{kMin, 0.5f}}, 0.22f, 0.22f},              // Min above Max stops at Max
        {{{kMin, 0.22f}}, 0.22f, 0.22f},             // Min equal to Max is kept
        {{{kMax, 0.01f}}, 0.01f, 0.01f},             // Max below Min takes Min down
        {{{kMax, 0.9f}, {kMin, 0.5f}}, 0.5f, 0.9f},  // raised in the right order
        {{{kMin, 0.5f}, {kMax, 0.9f}}, 0.22f, 0.9f}, // raised in the wrong order
        {{{kMin, NAN}}, 0.22f, 0.22f},               // no number is no lower limit
    };
    for (const auto& c : cases) {
        // Made while resumed, the settings reach processing at the next block; the
        // read-back follows the rule at once. The one program is only a number: making it
        // current brings back nothing the rule refused.
        auto plugin = startGain();
        for (const auto& [index, value] : c.settings)
            plugin->setParameter(index, value);
        plugin->setProgram(0);
        EXPECT_EQ(plugin->parameter(kMin), c.min) << "case with Min " << c.min << ", Max " << c.max;
        EXPECT_EQ(plugin->parameter(kMax), c.max) << "case with Min " << c.min << ", Max " << c.max;

        // Processing applies them in the same order: it sweeps between the same limits as
        // an instance given just the resulting limits.
        auto reference = fxtest::loadPlugin("gain");
        reference->setParameter(kMax, c.max);
        reference->setParameter(kMin, c.min);
        reference->resume();
        const auto x = ramp(4096);
        EXPECT_EQ(render(*plugin, {x, x}, Path::Replacing),
                  render(*reference, {x, x}, Path::Replacing))
            << "case with Min " << c.min << ", Max " << c.max;
    }
}

// A still sweep reads fixed delays: the left line where the sweep started, the right one
// that far ahead into the range.
TEST(Gain, StillSweepReadsFixedDelaysOnBothPaths) {
    const struct {
        Settings settings;
        float left, right;
    } cases[] = {
        {{{kRate, 0.0f}}, 15.0f, 15.0f},                  // trunc(0.03 x 512)
        {{{kRate, 0.0f}, {kPhase, 1.0f}}, 15.0f, 112.0f}, // trunc(0.22 x 512)
        {{{kRate, 0.0f}, {kPhase, 0.25f}}, 15.0f, 39.0f}, // trunc(0.0775 x 512)
        {{{kMax, 0.03f}, {kPhase, 1.0f}}, 15.0f, 15.0f},  // Min = Max: no range
        // Standing still, the sweep stays where it was, even outside new limits; the right
        // position is folded back into them.
        {{{kRate, 0.0f}, {kMax, 0.02f}, {kMin, 0.0f}}, 15.0f, 5.0f},
    };
    for (Path path : {Path::Process, Path::Replacing})
        for (const auto& c : cases) {
            auto plugin = startGain();
            for (const auto& [index, value] : c.settings)
                plugin->setParameter(index, value);
            const Stereo delays = delaysOfRamp(*plugin, 3000, path);
            for (int i = 1024; i < 3000; ++i) {
                ASSERT_EQ(delays[0][i], c.left) << pathName(path) << ", left at " << i;
                ASSERT_EQ(delays[1][i], c.right) << pathName(path) << ", right at " << i;
            }
        }
}

// Rate 1 is a 4 Hz triangle at 44.1 kHz: a cycle of 11025 samples, here over the whole
// range, 0 to 512 samples of delay.
TEST(Gain, DelaySweepsInATriangleBetweenTheLimits) {
    constexpr int kFrames = 40000;
    for (Path path : {Path::Process, Path::Replacing}) {
        auto plugin = startGain();
        plugin->setParameter(kMax, 1.0f);
        plugin->setParameter(kMin, 0.0f);
        plugin->setParameter(kRate, 1.0f);
        const auto delay = delaysOfRamp(*plugin, kFrames, path)[0];
        std::vector<int> peaks, troughs;
        for (int i = 1024; i < kFrames; ++i) {
            // 512 samples of delay in 5512.5 samples: never more than one step at a time.
            ASSERT_LE(std::fabs(delay[i] - delay[i - 1]), 1.0f) << pathName(path) << " at " << i;
            ASSERT_GE(delay[i], 0.0f);
            ASSERT_LE(delay[i], 512.0f);
            if (delay[i] == 511.0f && delay[i - 1] < 511.0f) peaks.push_back(i);
            if (delay[i] == 0.0f && delay[i - 1] > 0.0f) troughs.push_back(i);
        }
        ASSERT_GE(peaks.size(), 3u) << pathName(path);
        ASSERT_GE(troughs.size(), 3u) << pathName(path);
        for (std::size_t k = 1; k < peaks.size(); ++k)
            // Each turn may overshoot by a step, and the positions are rounded as floats.
            EXPECT_NEAR(peaks[k] - peaks[k - 1], 11025, 5) << pathName(path);
        // Half a cycle from the top to the bottom.
        const auto trough = std::upper_bound(troughs.begin(), troughs.end(), peaks[0]);
        ASSERT_NE(trough, troughs.end());
        EXPECT_NEAR(*trough - peaks[0], 5512, 30) << pathName(path);
    }
}

// The right line follows the left one's triangle, ahead by Phase x half a cycle.
TEST(Gain, RightSweepRunsAheadByThePhase) {
    constexpr int kFrames = 40000;
    const struct {
        float phase;
        int lead; // samples, of a 11025-sample cycle
    } cases[] = {{0.0f, 0}, {0.5f, 2756}, {1.0f, 5512}, {0.25f, 1378}};
    for (Path path : {Path::Process, Path::Replacing})
        for (const auto& c : cases) {
            auto plugin = startGain();
            plugin->setParameter(kMax, 0.9f);
            plugin->setParameter(kMin, 0.1f);
            plugin->setParameter(kRate, 1.0f);
            plugin->setParameter(kPhase, c.phase);
            const Stereo delays = delaysOfRamp(*plugin, kFrames, path);
            for (int i = 1024; i + c.lead < kFrames; ++i)
                ASSERT_NEAR(delays[1][i], delays[0][i + c.lead], 2.0f)
                    << pathName(path) << ", phase " << c.phase << ", sample " << i;
            if (c.phase == 0.0f) {
                for (int i = 1024; i < kFrames; ++i)
                    ASSERT_EQ(delays[0][i], delays[1][i]) << i;
            }
            // Half a cycle ahead is the mirror image within the limits.
            if (c.phase == 1.0f) {
                for (int i = 1024; i < kFrames; ++i)
                    ASSERT_NEAR(delays[0][i] + delays[1][i], (0.1f + 0.9f) * 512.0f, 2.0f) << i;
            }
        }
}

TEST(Gain, ReplacingMixesEachDelayWithTheDryChannelSwapAbove05) {
    constexpr int kFrames = 2000;
    constexpr int kDelay = 15;
    const auto left = ramp(kFrames), right = ramp(kFrames, -0.5f);
    for (float swap : {0.0f, 0.5f, 0.51f, 1.0f}) {
        auto plugin = startGain();
        plugin->setParameter(kRate, 0.0f);
        plugin->setParameter(kSwap, swap);
        const Stereo out = render(*plugin, {left, right}, Path::Replacing);
        const bool swapped = swap > 0.5f;
        for (int i = kDelay; i < kFrames; ++i) {
            ASSERT_EQ(out[0][i], (left[i - kDelay] + (swapped ? right[i] : left[i])) / 2)
                << swap << " at " << i;
            ASSERT_EQ(out[1][i], (right[i - kDelay] + (swapped ? left[i] : right[i])) / 2)
                << swap << " at " << i;
        }
    }
}

TEST(Gain, ProcessAddsTheDelaysAloneWhateverSwapSays) {
    const auto left = fxtest::makeSignal(fxtest::Signal::Noise, 5000, 44100.0f, 1);
    const auto right = fxtest::makeSignal(fxtest::Signal::Saw, 5000, 44100.0f);
    Stereo outputs[2];
    for (int swapped = 0; swapped < 2; ++swapped) {
        auto plugin = startGain();
        plugin->setParameter(kSwap, swapped ? 1.0f : 0.0f);
        outputs[swapped] = render(*plugin, {left, right}, Path::Process, 512, 0.25f);
    }
    EXPECT_EQ(outputs[0], outputs[1]);

    // With a still sweep: what the outputs held, plus each channel 15 samples late.
    auto plugin = startGain();
    plugin->setParameter(kRate, 0.0f);
    const Stereo out = render(*plugin, {left, right}, Path::Process, 512, 0.25f);
    for (int i = 0; i < 15; ++i)
        ASSERT_EQ(out[0][i], 0.25f);
    for (int i = 15; i < 5000; ++i) {
        ASSERT_EQ(out[0][i], 0.25f + left[i - 15]) << i;
        ASSERT_EQ(out[1][i], 0.25f + right[i - 15]) << i;
    }
}

TEST(Gain, DelayLinesKeepTheirContentsAcrossSuspendAndResume) {
    auto plugin = startGain();
    plugin->setParameter(kRate, 0.0f);
    std::vector<float> impulse(5, 0.0f);
    impulse[0] = 1.0f;
    render(*plugin, {impulse, impulse}, Path::Process);
    plugin->suspend();
    plugin->resume();
    const std::vector<float> silence(100, 0.0f);
    const Stereo out = render(*plugin, {silence, silence}, Path::Process);
    for (int line = 0; line < 2; ++line)
        for (int i = 0; i < 100; ++i)
            EXPECT_EQ(out[line][i], i == 10 ? 1.0f : 0.0f) << i;
}

// A bad block clears both lines and puts the sweep back where a new instance's starts,
// at the initial lower limit whatever the limits are now; the settings stay.
TEST(Gain, ABadBlockStartsAfreshWithTheSettingsKept) {
    const Settings cases[] = {
        {{kRate, 0.7f}, {kMax, 0.6f}, {kMin, 0.1f}, {kPhase, 0.4f}, {kSwap, 1.0f}},
        // Standing still below the start: a new sweep stays at 0.03, 15 samples back.
        {{kRate, 0.0f}, {kMax, 0.02f}, {kMin, 0.0f}, {kPhase, 1.0f}},
    };
    const auto left = fxtest::makeSignal(fxtest::Signal::Noise, 8000, 44100.0f, 5);
    const auto right = fxtest::makeSignal(fxtest::Signal::Noise, 8000, 44100.0f, 6);
    const std::vector<float> bad(512, NAN);
    for (Path path : {Path::Process, Path::Replacing})
        for (std::size_t n = 0; n < std::size(cases); ++n) {
            auto startWithSettings = [&] {
                auto plugin = startGain();
                for (const auto& [index, value] : cases[n])
                    plugin->setParameter(index, value);
                return plugin;
            };
            const Stereo expected = render(*startWithSettings(), {left, right}, path);
            auto plugin = startWithSettings();
            render(*plugin, {left, right}, path);
            render(*plugin, {bad, bad}, path);
            EXPECT_EQ(render(*plugin, {left, right}, path), expected)
                << pathName(path) << ", case " << n;
        }
}

} // namespace

// Where the processor runs it, gain's loop runs as its copy compiled for the wide target;
// FX_SIMD=baseline chooses the baseline copy. Both paths give the same samples, bit for
// bit, through a sweep at several settings changed between blocks.
TEST(Gain, WideAndBaselineCopiesPlayTheSameSamples) {
    const auto left = fxtest::makeSignal(fxtest::Signal::Noise, 20000, 44100.0f, 7);
    const auto right = fxtest::makeSignal(fxtest::Signal::Noise, 20000, 44100.0f, 8);
    const Settings settings[] = {
        {{kRate, 0.9f}, {kMax, 0.8f}, {kMin, 0.05f}, {kPhase, 0.3f}},
        {{kSwap, 1.0f}, {kPhase, 1.0f}, {kMin, 0.5f}},
        {{kRate, 0.02f}, {kMax, 0.01f}},
    };
    const auto play = [&](bool baseline, Path path) {
        if (baseline) setenv("FX_SIMD", "baseline", 1);
        auto plugin = startGain();
        unsetenv("FX_SIMD");
        Stereo out(2);
        for (const Settings& block : settings) {
            for (const auto& [index, value] : block)
                plugin->setParameter(index, value);
            const Stereo part = render(*plugin, {left, right}, path, 333);
            for (int c = 0; c < 2; ++c)
                out[c].insert(out[c].end(), part[c].begin(), part[c].end());
        }
        return out;
    };
    for (Path path : {Path::Process, Path::Replacing}) {
        const Stereo wide = play(false, path);
        const Stereo baseline = play(true, path);
        for (int c = 0; c < 2; ++c)
            ASSERT_EQ(
                std::memcmp(wide[c].data(), baseline[c].data(), wide[c].size() * sizeof(float)), 0)
                << pathName(path) << ", channel " << c;
    }
}
