// The waveform picture fxplot draws: one lane per channel, each under its name, over a
// time axis in seconds. Each pixel column of a lane spans the lowest to the highest
// sample of the stretch of time it covers; columns that go past full scale (or hold a
// sample that is not a number) are red. Faint lines mark half scale and every tick of
// the time axis.
#pragma once

#include "rgb_image.h"

#include <cstddef>
#include <string>
#include <vector>

namespace waveform_picture {

constexpr int kPlotWidth = 1000;

// What a lane is called: "mono"; "left" and "right"; "channel N" (from 1) beyond.
std::string channelLabel(int channel, int channels);

struct TimeTick {
    int x;             // pixel column
    std::string label; // "0 s", "0.5 s", "120 s"
};

// Ticks every 1, 2 or 5 times a power of ten seconds, from 0, at the finest such step
// whose labels stay apart on a plot `width` pixels wide spanning `frames` frames at
// `sampleRate` Hz. Only ticks inside the plot are returned.
std::vector<TimeTick> timeTicks(std::size_t frames, double sampleRate, int width = kPlotWidth);

// Where a label centred on the tick at `x` starts, kept inside the plot's width.
int labelLeft(int x, int labelWidth, int width = kPlotWidth);

// The picture of `channels` interleaved channels at `sampleRate`. Throws
// std::invalid_argument when there is nothing to draw: no channels, no frames or no
// sample rate.
RgbImage draw(const std::vector<float>& interleaved, int channels, double sampleRate);

} // namespace waveform_picture
