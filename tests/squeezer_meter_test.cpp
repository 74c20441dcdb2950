// The squeezer engine's meter cadence, seen by an editor of our own attached to the
// engine core: one refresh every 882 samples, counted across blocks from construction,
// each seeing the reduction of the samples just processed.

#include "aeffeditor.h"
#include "compressor.h"
#include "process_block.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// The editor's side of the engine: the meter reads the engine's level.
class MeterHost : public EditorHost {
public:
    explicit MeterHost(AudioEffect& effect) : effect(effect) {}
    float parameterValue(std::int32_t) override { return 0.0f; }
    void editParameter(std::int32_t, float) override {}
    float level() override { return effect.getVu(); }

private:
    AudioEffect& effect;
};

class CountingEditor : public AEffEditor {
public:
    explicit CountingEditor(EditorHost& host, const long* position)
        : AEffEditor(host), position(position) {}
    void refreshLevels() override {
        refreshedAt.push_back(*position);
        levels.push_back(host->level());
    }

    const long* position;
    std::vector<long> refreshedAt;
    std::vector<float> levels; // the meter's reading at each refresh
};

struct Engine {
    squeezer::Compressor compressor;
    long position = 0; // samples processed before the current block
    MeterHost host{compressor};
    std::unique_ptr<CountingEditor> editor = std::make_unique<CountingEditor>(host, &position);

    Engine() { compressor.attachEditor(editor.get()); }
    ~Engine() { compressor.attachEditor(nullptr); }

    // A change, as a format applies it at the start of a block.
    void change(std::int32_t index, float value) { compressor.applyValue(index, value); }

    void run(int frames, bool replacing) {
        run(std::vector<float>(static_cast<std::size_t>(frames > 0 ? frames : 1), 0.25f), frames,
            replacing);
    }

    // `in` on both channels, as one block of `frames` samples, through the processing
    // entry.
    void run(std::vector<float> in, int frames, bool replacing) {
        std::vector<float> out(in.size());
        float* ins[] = {in.data(), in.data()};
        float* outs[] = {out.data(), out.data()};
        compressor.processBlock(ins, outs, frames, replacing);
        if (frames > 0) position += frames;
    }
};

TEST(SqueezerMeter, RefreshesEvery882SamplesAcrossBlocks) {
    for (int block : {1, 64, 512, 881, 882, 883, 4096}) {
        Engine engine;
        for (int done = 0; done < 10000; done += block)
            engine.run(block, (done / block) % 2 == 1);
        // The refresh comes within the block that holds sample 882 k (1-based), and is
        // made at that sample: the blocks before it have been counted in full.
        const auto& at = engine.editor->refreshedAt;
        const long total = engine.position;
        ASSERT_EQ(static_cast<long>(at.size()), total / 882) << "block " << block;
        for (std::size_t k = 0; k < at.size(); ++k) {
            const long sample = 882L * static_cast<long>(k + 1);
            EXPECT_LE(at[k], sample - 1) << "block " << block;
            EXPECT_GT(at[k] + block, sample - 1) << "block " << block;
        }
    }
}

TEST(SqueezerMeter, EmptyBlocksAndRateChangesKeepTheCadence) {
    Engine engine;
    engine.run(0, false);
    engine.run(-3, true);
    EXPECT_TRUE(engine.editor->refreshedAt.empty());
    engine.compressor.setSampleRate(96000.0f);
    for (int i = 0; i < 882 * 3; ++i)
        engine.run(1, false);
    EXPECT_EQ(engine.editor->refreshedAt, (std::vector<long>{881, 1763, 2645}));
}

// Each refresh reads the reduction of the samples before it, also in the middle of a
// block and in the block after a setting changed; reading does not clear the meter.
TEST(SqueezerMeter, EachRefreshReadsTheReductionJustProcessed) {
    using squeezer::Compressor;
    Engine engine;
    engine.change(Compressor::kThreshold, 0.0f); // 0.01
    engine.change(Compressor::kRatio, 1.0f);
    engine.change(Compressor::kAttack, 0.0f);
    engine.change(Compressor::kRelease, 1.0f);
    // Two meter intervals in one block: 0.5 through the first, 0.8 through the second.
    std::vector<float> step(2 * 882, 0.5f);
    std::fill(step.begin() + 882, step.end(), 0.8f);
    engine.run(step, 2 * 882, true);
    engine.change(Compressor::kPower, 1.0f);
    engine.run(882, false);
    const auto& levels = engine.editor->levels;
    ASSERT_EQ(levels.size(), 3u);
    // With ratio 1 the output sits at the threshold: the reduction is the level less 0.01.
    EXPECT_NEAR(levels[0], 0.49f, 1e-4f);
    EXPECT_NEAR(levels[1], 0.79f, 1e-4f);
    EXPECT_EQ(levels[2], 0.0f) << "bypassed: no reduction";
    engine.change(Compressor::kPower, 0.0f);
    engine.run(std::vector<float>(100, 0.8f), 100, true);
    const float reading = engine.compressor.getVu();
    EXPECT_NEAR(reading, 0.79f, 1e-4f);
    EXPECT_EQ(engine.compressor.getVu(), reading) << "still there at the second reading";
}

// After a block the framework finds bad, the meter starts over as a fresh engine's: no
// reduction reported, and the refreshes counted from the end of that block.
TEST(SqueezerMeter, ABadBlockRestartsTheCountAndClearsTheReading) {
    Engine engine;
    engine.run(500, true);
    std::vector<float> bad(100, 0.5f);
    bad[40] = 1e30f;
    std::vector<float> out(bad.size());
    float* ins[] = {bad.data(), bad.data()};
    float* outs[] = {out.data(), out.data()};
    engine.compressor.processBlock(ins, outs, 100, true); // through the framework's checks
    engine.position += 100;
    EXPECT_EQ(engine.compressor.getVu(), 0.0f);
    EXPECT_TRUE(engine.editor->refreshedAt.empty());

    Engine fresh;
    for (int i = 0; i < 882 * 2; ++i) {
        engine.run(1, false);
        fresh.run(1, false);
    }
    EXPECT_EQ(engine.editor->refreshedAt, (std::vector<long>{600 + 881, 600 + 1763}));
    EXPECT_EQ(engine.editor->levels, fresh.editor->levels);
}

} // namespace
