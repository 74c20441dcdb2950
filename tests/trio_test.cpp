// The phaser, delay and chorus chain, loaded from build/plugins and driven through our
// host library. Its notices are checked in trio_notices_test.cpp.

#include "plugin_test_support.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace {

using fxhost::Plugin;

// Indices in the plugin's own parameter order, passed straight to setParameter and parameter;
// NamesLabelsAndDefaultDisplays walks all 13 in this order, so a reordering shows there first.
enum Param {
    kPhaser,
    kPhaserDepth,
    kPhaserFeedback,
    kPhaserRate,
    kDelay,
    kDelayFeedback,
    kDelayCutoff,
    kDelayLevel,
    kChorus,
    kChorusDelay,
    kChorusDepth,
    kChorusRate,
    kChorusFeedback
};
using Channels = std::vector<std::vector<float>>;

// Each test gets its own instance, opened, set to 44100 Hz and resumed before the test body runs,
// so every delay in samples below is worked out at that rate.
class Trio : public ::testing::Test {
protected:
    void SetUp() override { plugin = start(); }

    // Static so that a test can swap in a fresh instance part-way through, as
    // ThePhaserFollowsItsStagesOneAfterTheOther does for each case; the sample rate is set between
    // open and resume.
    static std::unique_ptr<Plugin> start() {
        auto p = fxtest::loadPlugin("trio");
        p->open();
        p->setSampleRate(44100.0f);
        p->resume();
        return p;
    }

    // Sends the values in list order, which matters where a section switch sits among them: in
    // ASwitchedOffSectionIgnoresItsParameters a chorus delay sent before the chorus is switched
    // off is kept, and the one sent after it is not.
    void set(std::initializer_list<std::pair<Param, float>> values) {
        for (auto [index, value] : values)
            plugin->setParameter(index, value);
    }

    // Runs the input through `process` in blocks of 512, adding into `held` (zeros by
    // default), and returns both outputs.
    Channels run(const std::vector<float>& input, Channels held = {}) {
        // The Accumulating path adds into what held contains, so a test can tell whether the
        // plugin adds to its outputs or writes over them.
        return fxtest::renderMono(*plugin, input, 512, fxtest::Path::Accumulating, std::move(held));
    }

    // One unit sample at index 0, then silence; frames must be at least 1.
    static std::vector<float> impulse(int frames) {
        std::vector<float> x(static_cast<std::size_t>(frames), 0.0f);
        x[0] = 1.0f;
        return x;
    }

    // Every sample index where the output is not silent.
    static std::vector<int> soundAt(const std::vector<float>& x) {
        // Compares with exact zero, so these tests demand true silence, not merely a small value,
        // everywhere except the expected echoes.
        std::vector<int> at;
        for (std::size_t i = 0; i < x.size(); ++i)
            if (x[i] != 0.0f) at.push_back(static_cast<int>(i));
        return at;
    }

    // Only the delay: phaser and chorus off, the echo at full level in a bypassed loop.
    void delayOnly(float delay, float feedback) {
        set({{kPhaser, 0.0f},
             {kChorus, 0.0f},
             {kDelayLevel, 1.0f},
             {kDelayCutoff, 1.0f},
             {kDelayFeedback, feedback},
             {kDelay, delay}});
    }

    std::unique_ptr<Plugin> plugin;
};

TEST_F(Trio, DeclaresItsConfiguration) {
    EXPECT_EQ(plugin->uniqueId(), 0x54726E31); // Trn1
    EXPECT_EQ(plugin->numPrograms(), 99);
    EXPECT_EQ(plugin->numParams(), 13);
    EXPECT_EQ(plugin->numInputs(), 1);
    EXPECT_EQ(plugin->numOutputs(), 2);
    // The replacing flag is expected only where pointers are 8 bytes wide.
    const std::int32_t replacing = sizeof(void*) == 8 ? flagCanReplacing : 0;
    EXPECT_EQ(plugin->flags(), flagHasVu | flagHasClip | flagCanMono | replacing);
    // The first and last of the 99 programs carry the same name.
    for (int p : {0, 98}) {
        plugin->setProgram(p);
        EXPECT_EQ(plugin->programName(), "Trinity");
    }
    // No audio has run yet, so the meter reads zero.
    EXPECT_EQ(plugin->vu(), 0);
}

// Strings are compared exactly, padding included, so the spaces in this table are part of what the
// plugin must return.
TEST_F(Trio, NamesLabelsAndDefaultDisplays) {
    const struct {
        const char *name, *label, *display;
    } expected[] = {
        {"  Phaser ", "  On/Off ", "   On  "},  {"Phs Dep ", "    Amt ", "   40%"},
        {"Phs FdBk ", "    Amt ", "   20%"},    {"Phs Rate ", "    Hz ", "  0.40"},
        {"   Delay ", "    mSec ", "  250.00"}, {"Dly FdBk ", "    Amt ", "   25%"},
        {"Dly Cutoff", "    Hz ", "   2875"},   {" Dly Level ", "    Amt ", "   80%"},
        {"Chorus ", "    On/Off ", "   On  "},  {"Cho Dly ", "    mSec ", "  12.00"},
        {"Cho Depth ", "    % ", "   40%"},     {"Cho Rate", "    Hz ", "  0.90"},
        {"Cho Fdbk ", "    Amt ", "   0%"},
    };
    for (int i = 0; i < 13; ++i) {
        EXPECT_EQ(plugin->parameterName(i), expected[i].name) << i;
        EXPECT_EQ(plugin->parameterLabel(i), expected[i].label) << i;
        EXPECT_EQ(plugin->parameterDisplay(i), expected[i].display) << i;
    }
    // Indices outside 0..12 on both sides: a value sent there is dropped, reads back as 0, and
    // each text query gives no answer at all.
    for (int index : {-1, 13, 14, 100}) {
        plugin->setParameter(index, 0.3f);
        EXPECT_EQ(plugin->parameter(index), 0.0f);
        EXPECT_FALSE(plugin->queryText(opGetParamName, index).has_value());
        EXPECT_FALSE(plugin->queryText(opGetParamLabel, index).has_value());
        EXPECT_FALSE(plugin->queryText(opGetParamDisplay, index).has_value());
    }
}

// The rows run in order on one instance and each value stays set, so the switch rows come last:
// once a section is off, its other parameters show Off. A NaN delay shows as 0, and 1e30 shows as
// the top of the range, 1000 ms.
TEST_F(Trio, DisplaysAcrossTheRanges) {
    const struct {
        int index;
        float value;
        const char* display;
    } cases[] = {
        {kPhaser, 0.01f, "   On  "},
        {kDelay, 1.0f, "  1000.00"},
        {kDelay, 0.0f, "  0.00"},
        {kDelayCutoff, 1.0f, "    Off  "},
        {kDelayCutoff, 0.0f, "    500"},
        {kPhaserRate, 1.0f, "  10.00"},
        {kChorusFeedback, 0.0f, "   -100%"},
        {kChorusFeedback, 1.0f, "   100%"},
        {kPhaserFeedback, 1.0f, "   100%"},
        {kChorusDelay, 1.0f, "  60.00"},
        {kChorusRate, 1.0f, "  10.00"},
        {kDelayLevel, 0.5f, "   50%"},
        {kPhaserDepth, 1.0f, "   100%"},
        {kDelay, NAN, "  0.00"},
        {kDelay, 1e30f, "  1000.00"},
        {kPhaser, 0.0f, "  Off  "},
        {kChorus, -1.0f, "  Off  "},
    };
    for (const auto& c : cases) {
        plugin->setParameter(c.index, c.value);
        EXPECT_EQ(plugin->parameterDisplay(c.index), c.display)
            << "parameter " << c.index << " = " << c.value;
    }
}

TEST_F(Trio, ASwitchedOffSectionIgnoresItsParameters) {
    set({{kPhaser, 0.0f}, {kPhaserDepth, 0.9f}, {kPhaserRate, 0.7f}});
    // Still the default 40%: the 0.9 sent while the phaser was off was dropped, not held back for
    // later.
    EXPECT_FLOAT_EQ(plugin->parameter(kPhaserDepth), 0.4f);
    EXPECT_EQ(plugin->parameterDisplay(kPhaserDepth), "  Off  ");
    EXPECT_EQ(plugin->parameterDisplay(kPhaserFeedback), "  Off  ");
    EXPECT_EQ(plugin->parameterDisplay(kPhaserRate), "  Off  ");
    set({{kPhaser, 1.0f}});
    EXPECT_FLOAT_EQ(plugin->parameter(kPhaserDepth), 0.4f);
    EXPECT_EQ(plugin->parameterDisplay(kPhaserRate), "  0.40");
    // Going to program 1 and back reloads program 0, and depth is still 0.4, so the dropped value
    // never reached the program either.
    plugin->setProgram(1);
    plugin->setProgram(0);
    EXPECT_FLOAT_EQ(plugin->parameter(kPhaserDepth), 0.4f) << "nor stored in the program";

    set({{kChorusDelay, 0.5f}, {kChorus, 0.0f}, {kChorusDelay, 0.9f}, {kChorusFeedback, 1.0f}});
    EXPECT_EQ(plugin->parameterDisplay(kChorusDelay), "  Off  ");
    set({{kChorus, 1.0f}});
    // 0.5 of the 60 ms top seen in DisplaysAcrossTheRanges; the feedback keeps its default, shown
    // as 0%.
    EXPECT_EQ(plugin->parameterDisplay(kChorusDelay), "  30.00");
    EXPECT_EQ(plugin->parameterDisplay(kChorusFeedback), "   0%");
}

// Program 2 gets its own depth and chorus rate; program 5 is then switched to both sections off.
// Reloading 2 and then 5 shows that loading 5 kept the values 2 had set, while the display still
// says Off.
TEST_F(Trio, AProgramWithASectionOffKeepsThePreviousProgramsValuesForIt) {
    plugin->setProgram(2);
    set({{kPhaserDepth, 0.7f}, {kChorusRate, 0.6f}});
    plugin->setProgram(5);
    set({{kPhaser, 0.0f}, {kChorus, 0.0f}});
    plugin->setProgram(2);
    plugin->setProgram(5);
    EXPECT_EQ(plugin->parameter(kPhaserDepth), 0.7f);
    EXPECT_EQ(plugin->parameter(kChorusRate), 0.6f);
    EXPECT_EQ(plugin->parameterDisplay(kPhaserDepth), "  Off  ");
}

// With every section out, each output is what it held plus half the input, so the plugin adds into
// its outputs rather than writing over them.
TEST_F(Trio, WithPhaserChorusAndEchoOffBothOutputsGetHalfTheInput) {
    set({{kPhaser, 0.0f}, {kChorus, 0.0f}, {kDelayLevel, 0.0f}});
    const auto input = fxtest::makeSignal(fxtest::Signal::Noise, 4096, 44100.0f, 2);
    const auto held = fxtest::makeSignal(fxtest::Signal::Saw, 4096, 44100.0f);
    const auto out = run(input, {held, held});
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 4096; ++i)
            ASSERT_FLOAT_EQ(out[ch][i], held[i] + 0.5f * input[i]) << ch << " " << i;
}

// The two halves are (x + phased) / 4 and (x - phased) / 4, as the reference below forms them, so
// their sum is x / 2 whatever the phaser does; the summed distance between them shows that the
// phaser changed something.
TEST_F(Trio, ThePhasersHalvesAddUpToTheInput) {
    set({{kChorus, 0.0f}, {kDelayLevel, 0.0f}});
    const auto input = fxtest::makeSignal(fxtest::Signal::Noise, 44100, 44100.0f, 6);
    const auto out = run(input);
    double apart = 0.0;
    for (int i = 0; i < 44100; ++i) {
        ASSERT_NEAR(out[0][i] + out[1][i], 0.5f * input[i], 1e-6f) << i;
        apart += std::fabs(out[0][i] - out[1][i]);
    }
    EXPECT_GT(apart, 100.0) << "the phaser does change the signal";
}

// kDelay 1.0 stands for 1000 ms, so 0.01 is 10 ms, or 441 samples at 44100 Hz. The echo comes back
// at the same 0.5 as the dry path, with its sign flipped on the right.
TEST_F(Trio, TheEchoComesAfterItsDelayInPhaseLeftAndOppositeRight) {
    delayOnly(0.01f, 0.0f); // 10 ms: 441 samples
    const auto out = run(impulse(2000));
    EXPECT_EQ(soundAt(out[0]), (std::vector<int>{0, 441}));
    EXPECT_EQ(out[0][0], 0.5f);
    EXPECT_EQ(out[1][0], 0.5f);
    EXPECT_EQ(out[0][441], 0.5f);
    EXPECT_EQ(out[1][441], -0.5f);

    // A delay setting of 0 still delays by one sample, so the echo lands right after the dry
    // sample.
    delayOnly(0.0f, 0.0f); // the shortest delay, one sample
    const auto shortest = run(impulse(100));
    EXPECT_EQ(soundAt(shortest[1]), (std::vector<int>{0, 1}));
}

TEST_F(Trio, FullFeedbackInABypassedLoopRepeatsWithoutEnd) {
    delayOnly(0.01f, 1.0f);
    // The loop feeds back the echo of the sample before: a pass takes 441 + 1 samples.
    const auto out = run(impulse(441 + 442 * 40));
    for (int repeat = 0; repeat < 40; ++repeat)
        ASSERT_EQ(out[0][441 + 442 * repeat], 0.5f) << repeat;
    EXPECT_EQ(soundAt(out[0]).size(), 41u);
}

// The delay is changed in program 0 and program 9 is chosen before the rate changes: the plugin
// goes back to program 0 with the changed 10 ms, which is now 480 samples at 48000 Hz.
TEST_F(Trio, ASampleRateChangeReappliesProgramZeroAtTheNewRate) {
    plugin->setProgram(0);
    delayOnly(0.01f, 0.0f);
    plugin->setProgram(9);
    plugin->setSampleRate(48000.0f);
    EXPECT_EQ(plugin->program(), 0);
    EXPECT_EQ(soundAt(run(impulse(1000))[0]), (std::vector<int>{0, 480}));
    EXPECT_EQ(plugin->parameterDisplay(kDelay), "  10.00");
}

TEST_F(Trio, ARateRaisedWhileRunningHoldsTheEchoToItsRingUntilSetWhileSuspended) {
    delayOnly(1.0f, 0.0f);           // one second, in a ring of 65536 samples at 44100 Hz
    plugin->setSampleRate(96000.0f); // applied by the next block: the ring cannot grow there
    // One second at 96000 Hz is held to 65535, one short of the 65536-sample ring, until the rate
    // is set again between suspend and resume.
    EXPECT_EQ(soundAt(run(impulse(70000))[0]), (std::vector<int>{0, 65535}));
    plugin->suspend();
    plugin->setSampleRate(96000.0f);
    plugin->resume();
    EXPECT_EQ(soundAt(run(impulse(100000))[0]), (std::vector<int>{0, 96000}));
}

// Half a second of noise, then silence with phaser feedback at 0.9: the last second must be
// exactly 0, as the reference's clearing below its 1e-8 threshold produces.
TEST_F(Trio, SilenceClearsThePhaserToExactZero) {
    set({{kChorus, 0.0f}, {kDelayLevel, 0.0f}, {kDelayFeedback, 0.0f}, {kPhaserFeedback, 0.9f}});
    std::vector<float> input = fxtest::makeSignal(fxtest::Signal::Noise, 22050, 44100.0f, 8);
    input.resize(3 * 44100, 0.0f);
    const auto out = run(input);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 2 * 44100; i < 3 * 44100; ++i)
            ASSERT_EQ(out[ch][i], 0.0f) << ch << " " << i;
}

// The phaser alone (chorus off, echo silent), worked out here stage after stage as the
// four allpass stages are described, each stage's output rounded to single precision as
// its memory; the effect groups the same double-precision sums for speed, so its outputs
// may differ from these by a rounding, never by more than one unit in the last place.
class PhaserReference {
public:
    // Mirrors how the parameters map: feedback 0..1 to -1..1, depth to 0..10 octaves. low has the
    // form of high with a range of one, and each sample multiplies position by stepUp or stepDown,
    // so a climb from low to high takes sampleRate / (10 x rate) samples: 22050 at rate 0.2 and
    // 44100 Hz, or one cycle a second. Depth 0 or rate 0 makes the step 1 and freezes the sweep at
    // low.
    PhaserReference(double sampleRate, float depth, float feedback, float rate)
        : fb(static_cast<float>(2.0 * feedback - 1.0)) {
        const float octaves = static_cast<float>(10.0 * depth);
        const float range = static_cast<float>(std::pow(2.0, double(octaves)));
        low = static_cast<float>(502.6548245744 / sampleRate);
        high = static_cast<float>(double(range) * 160.0 * 3.14159265359 / sampleRate);
        stepUp = static_cast<float>(std::pow(double(range), 5.0 * rate / (0.5 * sampleRate)));
        stepDown = 1.0 / stepUp;
        position = low;
        direction = stepUp;
    }

    // The phased signal for input x; the sweep then moves on.
    float step(float x) {
        // The fed-back term is the last stage's output from the sample before.
        const double s = x + double(fb) * stageOut[3];
        // Below 1e-8 every memory is set to exact zero and the stages are skipped, so silence ends
        // in true zeros rather than a decaying tail.
        if (std::fabs(s) < 1e-8f) {
            stageIn.fill(0.0f);
            stageOut.fill(0.0f);
        } else {
            // The coefficient comes from the position before this sample's sweep step and is
            // rounded to single precision; position 0 gives 1, and the coefficient falls as the
            // position grows.
            const double coef = static_cast<float>((1.0 - position) / (1.0 + position));
            double u = s;
            for (int k = 0; k < 4; ++k) {
                // A first-order allpass per stage: y = coef x (input + last output) - last input,
                // with both memories rounded to single precision before the next stage takes y.
                const double y = coef * (u + stageOut[k]) - stageIn[k];
                stageIn[k] = static_cast<float>(u);
                stageOut[k] = static_cast<float>(y);
                u = y;
            }
        }
        // The turn is decided on the position before it moves, so the position can pass high or
        // low by up to one step before heading back.
        if (high <= position)
            direction = static_cast<float>(stepDown);
        else if (low >= position)
            direction = stepUp;
        position *= direction;
        // The phased output is the fourth stage's rounded memory, which is zero after a clear.
        return stageOut[3];
    }

private:
    // fb is the feedback in -1..1; low and high bound the position, which the sweep moves by
    // multiplying it by direction.
    float fb, low, high, stepUp, position, direction;
    double stepDown;
    std::array<float, 4> stageIn{}, stageOut{};
};

TEST_F(Trio, ThePhaserFollowsItsStagesOneAfterTheOther) {
    const auto input = fxtest::makeSignal(fxtest::Signal::Noise, 5 * 44100, 44100.0f, 11);
    const struct {
        float depth, feedback, rate;
    } cases[] = {{0.4f, 0.6f, 0.2f}, {1.0f, 0.95f, 1.0f}, {0.7f, 0.05f, 0.5f}, {0.0f, 0.5f, 0.0f}};
    for (const auto& c : cases) {
        plugin = start();
        set({{kChorus, 0.0f},
             {kDelayLevel, 0.0f},
             {kPhaserDepth, c.depth},
             {kPhaserFeedback, c.feedback},
             {kPhaserRate, c.rate}});
        const auto out = run(input);
        PhaserReference phaser(44100.0, c.depth, c.feedback, c.rate);
        for (std::size_t i = 0; i < input.size(); ++i) {
            const double x = input[i];
            const double phased = phaser.step(input[i]);
            // Each half is (x ± phased) x 0.25, worked out in double precision and rounded once,
            // to compare with the effect's outputs.
            const float left = static_cast<float>((x + phased) * 0.5 * 0.5);
            const float right = static_cast<float>((x - phased) * 0.5 * 0.5);
            // The gap from |v| to the next float up: the one unit in the last place that the
            // reference allows.
            const auto ulp = [](float v) {
                return std::nextafter(std::fabs(v), INFINITY) - std::fabs(v);
            };
            ASSERT_LE(std::fabs(out[0][i] - left), ulp(left)) << c.depth << " " << i;
            ASSERT_LE(std::fabs(out[1][i] - right), ulp(right)) << c.depth << " " << i;
        }
    }
}

// Traced: chorus(n) = c(n - 264) and c(n) = 0.5 + 0.5 x chorus(n - 1). Until 264 the chorus is
// silent and c is 0.5; at 265, c becomes 0.5 + 0.5 x 0.5 = 0.75; at 529 the chorus carries c(265)
// = 0.75, and at 530, c is 0.5 + 0.5 x 0.75 = 0.875. Left is chorus + c, right is chorus - c.
TEST_F(Trio, ChorusWithoutDepthIsAFixedDelayWithFeedback) {
    // Phaser off, echo silent: the chorus gets c = x / 2 + feedback x its output of the
    // sample before. A constant input keeps it running (silence would stop its ring).
    set({{kPhaser, 0.0f},
         {kDelayLevel, 0.0f},
         {kChorusDepth, 0.0f},
         {kChorusDelay, 0.1f},
         {kChorusFeedback, 0.75f}}); // 6 ms: 264 samples; feedback 0.5
    const auto out = run(std::vector<float>(1000, 1.0f));
    const struct {
        int at;
        float chorus, c;
    } cases[] = {{0, 0.0f, 0.5f},    {263, 0.0f, 0.5f},   {264, 0.5f, 0.5f},
                 {265, 0.5f, 0.75f}, {529, 0.75f, 0.75f}, {530, 0.75f, 0.875f}};
    for (const auto& k : cases) {
        EXPECT_FLOAT_EQ(out[0][k.at], k.chorus + k.c) << k.at;
        EXPECT_FLOAT_EQ(out[1][k.at], k.chorus - k.c) << k.at;
    }
}

} // namespace
