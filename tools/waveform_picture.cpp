#include "waveform_picture.h"

#include "bitmap_font.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>

namespace waveform_picture {
namespace {

constexpr int kTextScale = 2;
constexpr int kTextMargin = 6; // around a lane's name and under the axis labels
constexpr int kNameStrip = bitmap_font::textHeight(kTextScale) + kTextMargin;
constexpr int kSeparator = 2; // between channels
constexpr int kTickLength = 6;
constexpr int kAxisStrip = kTickLength + bitmap_font::textHeight(kTextScale) + kTextMargin;
// Neighbouring axis labels keep at least this much space between them.
constexpr int kLabelGap = 12;

constexpr Rgb kBackground{250, 250, 246};
constexpr Rgb kSeparatorColour{170, 170, 170};
constexpr Rgb kCentreLine{190, 190, 190};
constexpr Rgb kGrid{225, 225, 220};
constexpr Rgb kWave{31, 78, 153};
constexpr Rgb kClipped{200, 30, 30};
constexpr Rgb kText{60, 60, 60};
constexpr Rgb kAxis{120, 120, 120};

// Lanes keep their full height for up to four channels and share the room of four
// beyond, down to a height that still shows a shape.
int laneHeight(int channels) {
    return channels <= 4 ? 200 : std::max(60, 800 / channels);
}

// `value` with `decimals` decimals, without the zeros a round value ends in.
std::string secondsText(double value, int decimals) {
    std::array<char, 64> text{};
    std::snprintf(text.data(), text.size(), "%.*f", decimals, value);
    std::string number = text.data();
    if (number.find('.') != std::string::npos) {
        while (number.back() == '0')
            number.pop_back();
        if (number.back() == '.') number.pop_back();
    }
    return number + " s";
}

std::vector<TimeTick> ticksEvery(int mantissa, int exponent, double pixelsPerSecond, int width) {
    const double step = mantissa * std::pow(10.0, exponent);
    const int decimals = std::max(0, -exponent);
    std::vector<TimeTick> ticks;
    for (long k = 0;; ++k) {
        const double seconds = static_cast<double>(k) * step;
        const double x = std::round(seconds * pixelsPerSecond);
        if (x >= width) break;
        ticks.push_back({static_cast<int>(x), secondsText(seconds, decimals)});
    }
    return ticks;
}

struct Column {
    float low = std::numeric_limits<float>::infinity();
    float high = -std::numeric_limits<float>::infinity();
    bool clipped = false;

    void include(float v) {
        // A value that is not a number has no place on the scale: the column spans the
        // lane, clipped.
        if (std::isnan(v)) {
            low = -std::numeric_limits<float>::infinity();
            high = std::numeric_limits<float>::infinity();
        }
        low = std::min(low, v);
        high = std::max(high, v);
        clipped = clipped || std::isnan(v) || v > 1.0f || v < -1.0f;
    }
};

// What each pixel column of one channel spans: the samples within the stretch of time it
// covers and the wave, joined up straight between samples, at both of its edges. Where
// the columns outnumber the frames, that draws the lines between the samples.
std::vector<Column> envelope(const std::vector<float>& interleaved, int channels, int channel) {
    const std::size_t stride = static_cast<std::size_t>(channels);
    const std::size_t frames = interleaved.size() / stride;
    const auto sample = [&](std::size_t frame) {
        return interleaved[frame * stride + static_cast<std::size_t>(channel)];
    };
    const auto joined = [&](double position) {
        const double whole = std::floor(position);
        const auto frame = static_cast<std::size_t>(whole);
        if (frame + 1 >= frames) return sample(frames - 1);
        const float fraction = static_cast<float>(position - whole);
        return sample(frame) + (sample(frame + 1) - sample(frame)) * fraction;
    };
    const double framesPerColumn = static_cast<double>(frames) / kPlotWidth;
    std::vector<Column> columns(kPlotWidth);
    for (std::size_t x = 0; x < columns.size(); ++x) {
        const double from = static_cast<double>(x) * framesPerColumn;
        const double to = static_cast<double>(x + 1) * framesPerColumn;
        Column& column = columns[x];
        column.include(joined(from));
        column.include(joined(to));
        const auto last = std::min(frames, static_cast<std::size_t>(std::ceil(to)));
        for (auto f = static_cast<std::size_t>(std::ceil(from)); f < last; ++f)
            column.include(sample(f));
    }
    return columns;
}

void drawLane(RgbImage& image, int top, int height, const std::vector<Column>& columns,
              const std::vector<TimeTick>& ticks) {
    const auto yOf = [top, height](double v) {
        const double clamped = std::clamp(v, -1.0, 1.0);
        return top + static_cast<int>(std::lround((1.0 - clamped) * 0.5 * (height - 1)));
    };
    for (const TimeTick& tick : ticks)
        image.fill(tick.x, top, 1, height, kGrid);
    image.fill(0, yOf(0.5), kPlotWidth, 1, kGrid);
    image.fill(0, yOf(-0.5), kPlotWidth, 1, kGrid);
    image.fill(0, yOf(0.0), kPlotWidth, 1, kCentreLine);
    for (int x = 0; x < static_cast<int>(columns.size()); ++x) {
        const Column& c = columns[static_cast<std::size_t>(x)];
        const int from = yOf(c.high);
        image.fill(x, from, 1, yOf(c.low) - from + 1, c.clipped ? kClipped : kWave);
    }
}

void drawTimeAxis(RgbImage& image, int top, const std::vector<TimeTick>& ticks) {
    image.fill(0, top, kPlotWidth, 1, kAxis);
    for (const TimeTick& tick : ticks) {
        image.fill(tick.x, top, 1, kTickLength, kAxis);
        const int width = bitmap_font::textWidth(tick.label, kTextScale);
        bitmap_font::drawText(image, labelLeft(tick.x, width), top + kTickLength + 2, tick.label,
                              kText, kTextScale);
    }
}

} // namespace

std::string channelLabel(int channel, int channels) {
    if (channels == 1) return "mono";
    if (channels == 2) return channel == 0 ? "left" : "right";
    return "channel " + std::to_string(channel + 1);
}

std::vector<TimeTick> timeTicks(std::size_t frames, double sampleRate, int width) {
    if (frames == 0 || !(sampleRate > 0.0) || width <= 0) return {};
    const double seconds = static_cast<double>(frames) / sampleRate;
    const double pixelsPerSecond = width / seconds;
    // From steps far finer than any that could do, coarser until the labels fit; a step
    // as long as the file leaves the single label at 0, which always fits.
    const int finest = static_cast<int>(std::floor(std::log10(seconds))) - 4;
    for (int exponent = finest; exponent <= finest + 6; ++exponent) {
        for (int mantissa : {1, 2, 5}) {
            const double spacing = mantissa * std::pow(10.0, exponent) * pixelsPerSecond;
            if (spacing < 1.0) continue;
            std::vector<TimeTick> ticks = ticksEvery(mantissa, exponent, pixelsPerSecond, width);
            int widest = 0;
            for (const TimeTick& tick : ticks)
                widest = std::max(widest, bitmap_font::textWidth(tick.label, kTextScale));
            // A label pushed inwards at either end moves by up to half its width.
            if (spacing >= 1.5 * widest + kLabelGap) return ticks;
        }
    }
    return {{0, "0 s"}};
}

int labelLeft(int x, int labelWidth, int width) {
    return std::clamp(x - labelWidth / 2, 0, std::max(0, width - labelWidth));
}

RgbImage draw(const std::vector<float>& interleaved, int channels, double sampleRate) {
    if (channels <= 0) throw std::invalid_argument("no channels to draw");
    if (interleaved.size() < static_cast<std::size_t>(channels))
        throw std::invalid_argument("no audio frames to draw: the file is empty");
    if (!(sampleRate > 0.0)) throw std::invalid_argument("no sample rate to draw a time axis by");

    const std::size_t frames = interleaved.size() / static_cast<std::size_t>(channels);
    const std::vector<TimeTick> ticks = timeTicks(frames, sampleRate);
    const int lane = laneHeight(channels);
    const int block = kNameStrip + lane;
    const int axisTop = channels * block + (channels - 1) * kSeparator;
    RgbImage image(kPlotWidth, axisTop + kAxisStrip, kBackground);
    for (int c = 0; c < channels; ++c) {
        const int top = c * (block + kSeparator);
        if (c > 0) image.fill(0, top - kSeparator, kPlotWidth, kSeparator, kSeparatorColour);
        bitmap_font::drawText(image, kTextMargin, top + kTextMargin / 2, channelLabel(c, channels),
                              kText, kTextScale);
        drawLane(image, top + kNameStrip, lane, envelope(interleaved, channels, c), ticks);
    }
    drawTimeAxis(image, axisTop, ticks);
    return image;
}

} // namespace waveform_picture
