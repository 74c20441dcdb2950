// The parts of fxhost whose cases the driftecho plug-in cannot reach from outside: other
// channel layouts, text conversion, argument forms, the test signal's shape; and fxplot's
// waveform pictures.
#include "audio_files.h"
#include "bitmap_font.h"
#include "channel_mapping.h"
#include "number_parsing.h"
#include "printable_text.h"
#include "process_options.h"
#include "test_signal.h"
#include "text_table.h"
#include "usage_error.h"
#include "waveform_picture.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <stdexcept>

namespace {

// Each expected vector encodes the mapping rule. A single input gets the mean of all file
// channels, so 4 channels give (1+2+3+4)/4 = 2.5. Otherwise input i takes file channel i modulo
// the file's channel count, so 3 channels into 5 inputs give 1,2,3,1,2, and 3 into 2 drop the
// third.
TEST(ChannelMapping, FileChannelsFeedPluginInputs) {
    struct Case {
        int fileChannels;
        int inputs;
        std::vector<float> expected; // what each input receives from one frame
    };
    // File channel c carries the value c + 1.
    const Case cases[] = {
        {1, 1, {1}},    {1, 3, {1, 1, 1}}, {2, 1, {1.5f}},       {4, 1, {2.5f}},
        {2, 2, {1, 2}}, {3, 2, {1, 2}},    {2, 4, {1, 2, 1, 2}}, {3, 5, {1, 2, 3, 1, 2}},
    };
    for (const auto& c : cases) {
        constexpr int kFrames = 3;
        std::vector<float> interleaved;
        // Every frame carries the same values, so each input must hold one constant across all
        // three frames, which the check below verifies frame by frame.
        for (int f = 0; f < kFrames; ++f)
            for (int ch = 0; ch < c.fileChannels; ++ch)
                interleaved.push_back(float(ch + 1));
        fxhost::AudioBuffers inputs(c.inputs, kFrames);
        ChannelMapping(c.fileChannels, c.inputs).fill(interleaved.data(), kFrames, inputs);
        for (int i = 0; i < c.inputs; ++i)
            for (int f = 0; f < kFrames; ++f)
                EXPECT_EQ(inputs.channel(i)[f], c.expected[static_cast<std::size_t>(i)])
                    << c.fileChannels << " channels into " << c.inputs << " inputs, input " << i;
    }
}

// No expectation is needed: the test passes as long as fill returns without writing into the empty
// buffer set.
TEST(ChannelMapping, PluginWithoutInputsTakesNothing) {
    fxhost::AudioBuffers inputs(0, 4);
    const float frame[8] = {};
    ChannelMapping(2, 0).fill(frame, 4, inputs); // must not touch any buffer
}

TEST(PrintableText, Latin1BecomesUtf8AndControlsAreDefused) {
    // Some literals are split because a hex escape swallows every following hex digit, so "\x9B2J"
    // or "\x7Fb" would each become one out-of-range escape. Bytes from 0xA0 up become two-byte
    // UTF-8, while ESC, the C1 byte 0x9B, DEL and tab all become "?".
    const std::pair<std::string, std::string> cases[] = {
        {"Tempo", "Tempo"},
        {"   -\xB0   ", "   -\u00B0   "},
        {"\xE9t\xE9", "\u00E9t\u00E9"},
        {"\xFF", "\u00FF"},
        {"\xA0", "\u00A0"},
        {"\x1B[2J", "?[2J"},
        {"\x9B"
         "2J",
         "?2J"},
        {"a\x7F"
         "b",
         "a?b"},
        {"tab\there", "tab?here"},
        {"", ""},
    };
    for (const auto& [latin1, utf8] : cases)
        EXPECT_EQ(latin1ToUtf8(latin1), utf8) << latin1;
}

// Only surrounding spaces go: the inner space of "Mod Speed" and the raw Latin-1 byte 0xB0 stay,
// and all-space text becomes empty.
TEST(PrintableText, TrimmedDropsPaddingOnly) {
    EXPECT_EQ(trimmed("Mod Speed "), "Mod Speed");
    EXPECT_EQ(trimmed("   -\xB0   "), "-\xB0");
    EXPECT_EQ(trimmed("    "), "");
}

// The table takes Latin-1 cells and prints UTF-8, measuring width in characters, not bytes.
// "a\xB0" is two columns against "bbb"'s three, so it gets one pad space. Two spaces then separate
// the columns, and "1" is right-aligned to width 3, giving the five spaces before "1".
TEST(TextTable, DegreeSignTakesOneColumn) {
    TextTable table({TextTable::Align::left, TextTable::Align::right, TextTable::Align::left});
    table.addRow({"a\xB0", "1", "x"});
    table.addRow({"bbb", "100", "y"});
    std::ostringstream out;
    table.print(out);
    EXPECT_EQ(out.str(), "  a\u00B0     1  x\n"
                         "  bbb  100  y\n");
}

// The parsers return something testable as false on failure. Surrounding spaces, trailing text,
// doubled signs, decimals in an integer, a hex prefix and a lone sign are all rejected. Numbers
// additionally accept an exponent.
TEST(NumberParsing, WholeTextMustBeTheNumber) {
    EXPECT_EQ(parseInteger("12"), 12);
    EXPECT_EQ(parseInteger("+5"), 5);
    EXPECT_EQ(parseInteger("-3"), -3);
    for (const char* bad : {"", " 1", "1 ", "1x", "+-1", "1.0", "0x10", "+"})
        EXPECT_FALSE(parseInteger(bad)) << '"' << bad << '"';
    EXPECT_EQ(parseNumber("0.25"), 0.25);
    EXPECT_EQ(parseNumber("+1e-3"), 1e-3);
    EXPECT_EQ(parseNumber("-2"), -2.0);
    for (const char* bad : {"", "0.5.", "1,5", "0.5 ", "abc", "++1"})
        EXPECT_FALSE(parseNumber(bad)) << '"' << bad << '"';
}

// Options may sit between the positionals and take either "--name value" or "--name=value". The
// positionals fill plugin, input and output in that order. "--" ends option parsing, so "--odd
// name.wav" becomes the output path.
TEST(ProcessOptions, OptionsMayComeAnywhereInEitherForm) {
    const ProcessOptions options = parseProcessOptions(
        {"--block=256", "p.so", "--param", "3=0.5", "in.wav", "--param=0=1", "--program", "2",
         "--rate", "48000", "--replacing", "--tail=1.5", "--", "--odd name.wav"});
    EXPECT_EQ(options.pluginPath, "p.so");
    EXPECT_EQ(options.inputPath, "in.wav");
    EXPECT_EQ(options.outputPath, "--odd name.wav");
    EXPECT_EQ(options.blockSize, 256);
    // ASSERT stops the test before the indexing below could read past a short vector. The
    // parameters keep the order they were given, not index order.
    ASSERT_EQ(options.parameters.size(), 2u);
    EXPECT_EQ(options.parameters[0].index, 3);
    EXPECT_EQ(options.parameters[0].value, 0.5f);
    EXPECT_EQ(options.parameters[1].index, 0);
    EXPECT_EQ(options.parameters[1].value, 1.0f);
    EXPECT_EQ(options.program, 2);
    EXPECT_EQ(options.sampleRate, 48000.0);
    EXPECT_TRUE(options.replacing);
    EXPECT_EQ(options.tailSeconds, 1.5);
}

TEST(ProcessOptions, DefaultsWhenNothingIsGiven) {
    const ProcessOptions options = parseProcessOptions({"p.so", "in.wav", "out.wav"});
    EXPECT_EQ(options.blockSize, 512);
    // sampleRate and program are optional: absent means no value was given, not zero.
    EXPECT_FALSE(options.sampleRate);
    EXPECT_FALSE(options.program);
    EXPECT_TRUE(options.parameters.empty());
    EXPECT_FALSE(options.replacing);
    EXPECT_EQ(options.tailSeconds, 0.0);
}

// Block sizes 1 and 65536, parameter values 0 and 1, and a tail of 0 are all accepted. An
// out-of-range rate is reported as a UsageError rather than a generic exception.
TEST(ProcessOptions, BoundsAreInclusive) {
    EXPECT_EQ(parseProcessOptions({"p", "i", "o", "--block", "1"}).blockSize, 1);
    EXPECT_EQ(parseProcessOptions({"p", "i", "o", "--block", "65536"}).blockSize, 65536);
    EXPECT_EQ(parseProcessOptions({"p", "i", "o", "--param", "0=0"}).parameters[0].value, 0.0f);
    EXPECT_EQ(parseProcessOptions({"p", "i", "o", "--param", "0=1"}).parameters[0].value, 1.0f);
    EXPECT_EQ(parseProcessOptions({"p", "i", "o", "--tail", "0"}).tailSeconds, 0.0);
    EXPECT_THROW(parseProcessOptions({"p", "i", "o", "--rate", "1e10"}), UsageError);
}

// Only the extension of the final path component counts, in any letter case. ".wav" gives 32-bit
// float WAV and ".flac" 24-bit FLAC. A name without an extension, an unknown one, an extension on
// a directory, or "out.wav.bak", whose last extension is ".bak", are refused.
TEST(OutputFormat, ExtensionDecidesCaseInsensitively) {
    EXPECT_EQ(outputFormatFor("a/b.WAV"), SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    EXPECT_EQ(outputFormatFor("x.Flac"), SF_FORMAT_FLAC | SF_FORMAT_PCM_24);
    for (const char* bad : {"out", "out.mp3", "dir.wav/out", ".wav/x", "out.wav.bak"})
        EXPECT_THROW(outputFormatFor(bad), UsageError) << bad;
}

TEST(TestSignal, ClicksChordAndSweepInTheirPlaces) {
    constexpr int kRate = 44100;
    const std::vector<float> signal = makeTestSignal(kRate, 6.0);
    ASSERT_EQ(signal.size(), 6u * kRate);
    // share turns a fraction of the length into a sample index; at 6 s and 44100 Hz, share(0.2) is
    // 52920.
    const auto share = [&](double s) {
        return static_cast<std::size_t>(s * double(signal.size()));
    };

    // Isolated clicks at full level before the chord.
    int clicks = 0;
    // Every nonzero sample in the first fifth must be exactly kPeak, and their count must equal
    // kClicks, so each click is one sample wide.
    for (std::size_t i = 0; i < share(0.2); ++i)
        if (signal[i] != 0.0f) {
            EXPECT_EQ(signal[i], TestSignalLayout::kPeak);
            ++clicks;
        }
    EXPECT_EQ(clicks, TestSignalLayout::kClicks);

    const auto peakOf = [&](std::size_t from, std::size_t to) {
        float peak = 0.0f;
        for (std::size_t i = from; i < to; ++i)
            peak = std::max(peak, std::abs(signal[i]));
        return peak;
    };
    // The slivers 0.45–0.46, 0.54–0.55 and 0.95–0.96 are left unchecked as margins around the
    // section borders.
    EXPECT_GT(peakOf(share(0.2), share(0.45)), 0.3f);   // chord
    EXPECT_EQ(peakOf(share(0.46), share(0.54)), 0.0f);  // silence
    EXPECT_GT(peakOf(share(0.55), share(0.95)), 0.45f); // sweep
    EXPECT_LE(peakOf(0, signal.size()), TestSignalLayout::kPeak);
    EXPECT_EQ(peakOf(share(0.96), signal.size()), 0.0f);
}

TEST(TestSignal, SweepStaysBelowNyquistAtLowRates) {
    const std::vector<float> signal = makeTestSignal(8000, 1.0);
    ASSERT_EQ(signal.size(), 8000u);
    // At 8000 Hz the sweep must stop at 3600 Hz instead of 20 kHz. Over the last tenth
    // of it the tone then lies between about 1.9 and 3.6 kHz, which its zero crossings
    // show; an uncapped sweep would be at 9 to 20 kHz there and fold back unpredictably.
    int crossings = 0;
    // The window is 400 samples, or 0.05 s. Two sign changes make one cycle, so 150 crossings mean
    // 75 cycles / 0.05 s = 1500 Hz. Reading signal[i + 1] stays within the 8000 samples.
    for (std::size_t i = 7200; i < 7600; ++i)
        if ((signal[i] < 0.0f) != (signal[i + 1] < 0.0f)) ++crossings;
    const double frequency = crossings / 2.0 / (400.0 / 8000.0);
    EXPECT_GT(frequency, 1500.0);
    EXPECT_LT(frequency, 4000.0);
}

// The labels show the step adapting to length: 8 s steps by 1 s, 0.5 s by 0.1 s, about 2.3 ms by
// 0.5 ms, 3600 s by 500 s, and 0.125 ms by 0.05 ms. The end time itself gets no tick, since 22050
// frames are exactly 0.5 s yet the last label is 0.4 s.
TEST(WaveformPicture, TimeTicksFallOnRoundSteps) {
    struct Case {
        std::size_t frames;
        double rate;
        std::vector<std::string> labels;
    };
    const Case cases[] = {
        // The demo's renders: the test signal and two seconds of tail.
        {352800, 44100, {"0 s", "1 s", "2 s", "3 s", "4 s", "5 s", "6 s", "7 s"}},
        {22050, 44100, {"0 s", "0.1 s", "0.2 s", "0.3 s", "0.4 s"}},
        {100, 44100, {"0 s", "0.0005 s", "0.001 s", "0.0015 s", "0.002 s"}},
        {3600u * 48000u,
         48000,
         {"0 s", "500 s", "1000 s", "1500 s", "2000 s", "2500 s", "3000 s", "3500 s"}},
        // One frame still spans an eighth of a millisecond.
        {1, 8000, {"0 s", "0.00005 s", "0.0001 s"}},
    };
    for (const auto& c : cases) {
        const auto ticks = waveform_picture::timeTicks(c.frames, c.rate);
        std::vector<std::string> labels;
        for (const auto& tick : ticks)
            labels.push_back(tick.label);
        EXPECT_EQ(labels, c.labels) << c.frames << " frames at " << c.rate << " Hz";
        // Each tick sits where its time falls on the plot.
        for (std::size_t i = 0; i < ticks.size(); ++i) {
            // stod reads the leading number and stops at " s". The expected x is the time's
            // fraction of the whole length times 1000, so 3 s of 8 s lands at 375, within half a
            // pixel.
            const double seconds = std::stod(ticks[i].label);
            EXPECT_NEAR(ticks[i].x, seconds * c.rate / double(c.frames) * 1000.0, 0.5)
                << ticks[i].label;
        }
    }
    // A zero length or a zero rate yields no ticks instead of dividing by zero.
    EXPECT_TRUE(waveform_picture::timeTicks(0, 44100).empty());
    EXPECT_TRUE(waveform_picture::timeTicks(100, 0).empty());
}

TEST(WaveformPicture, TickLabelsStayApartAndInsideAtAnyLength) {
    constexpr int kWidth = waveform_picture::kPlotWidth;
    // Lengths grow geometrically from 0.1 ms to about 1e6 s, some seventy steps. The shortest
    // rounds to 4 frames.
    for (double seconds = 1e-4; seconds < 1e6; seconds *= 1.37) {
        const auto frames = static_cast<std::size_t>(std::llround(seconds * 44100));
        const auto ticks = waveform_picture::timeTicks(frames, 44100);
        ASSERT_GE(ticks.size(), 3u) << seconds << " s";
        ASSERT_LE(ticks.size(), 12u) << seconds << " s";
        EXPECT_EQ(ticks.front().x, 0);
        EXPECT_EQ(ticks.front().label, "0 s");
        // Starting far left of the plot lets the first label pass the spacing check wherever it is
        // placed.
        int previousRight = -kWidth;
        for (const auto& tick : ticks) {
            EXPECT_LT(tick.x, kWidth);
            for (char c : tick.label)
                EXPECT_TRUE(bitmap_font::hasGlyph(c)) << tick.label;
            const int width = bitmap_font::textWidth(tick.label, 2);
            const int left = waveform_picture::labelLeft(tick.x, width);
            EXPECT_GE(left, 0);
            EXPECT_LE(left + width, kWidth) << tick.label;
            // Each label must start more than four columns after the previous one's last column,
            // so neighbouring labels never touch.
            EXPECT_GT(left, previousRight + 4) << tick.label << " at " << seconds << " s";
            previousRight = left + width - 1;
        }
    }
}

TEST(WaveformPicture, ChannelsAreNamed) {
    struct Case {
        int channel, channels;
        const char* label;
    };
    const Case cases[] = {{0, 1, "mono"},      {0, 2, "left"},      {1, 2, "right"},
                          {0, 3, "channel 1"}, {2, 3, "channel 3"}, {11, 12, "channel 12"}};
    for (const auto& c : cases) {
        // Labels are "mono" for one channel, "left"/"right" for two, and otherwise a 1-based
        // "channel n". Every character must exist in the bitmap font.
        const std::string label = waveform_picture::channelLabel(c.channel, c.channels);
        EXPECT_EQ(label, c.label);
        for (char ch : label)
            EXPECT_TRUE(bitmap_font::hasGlyph(ch)) << label;
    }
}

TEST(WaveformPicture, NothingToDrawIsRefused) {
    // draw refuses no samples, a sample count that is not a multiple of the channel count, zero
    // channels and a zero rate.
    EXPECT_THROW(waveform_picture::draw({}, 2, 44100), std::invalid_argument);
    EXPECT_THROW(waveform_picture::draw({0.5f}, 2, 44100), std::invalid_argument); // half a frame
    EXPECT_THROW(waveform_picture::draw({0.5f}, 0, 44100), std::invalid_argument);
    EXPECT_THROW(waveform_picture::draw({0.5f}, 1, 0), std::invalid_argument);
    try {
        waveform_picture::draw({}, 1, 44100);
    } catch (const std::invalid_argument& e) {
        // The message must name the cause; the empty single-channel case is checked through the
        // text of what().
        EXPECT_NE(std::string(e.what()).find("no audio frames"), std::string::npos) << e.what();
    }
}

// How many pixels of a column are of the wave's blue and of the clipped red.
struct ColumnColours {
    int wave = 0;
    int clipped = 0;
};
// A pixel counts as wave when strongly blue with little red, and as clipped when strongly red with
// little green. Background and other pixels fall into neither count.
ColumnColours coloursOf(const RgbImage& image, int x) {
    ColumnColours found;
    for (int y = 0; y < image.height(); ++y) {
        const Rgb p = image.at(x, y);
        if (p.b > 120 && p.r < 60) ++found.wave;
        if (p.r > 150 && p.g < 60) ++found.clipped;
    }
    return found;
}

TEST(WaveformPicture, SamplesPastFullScaleOrNotNumbersAreRed) {
    // A mono file of 1000 frames: one frame per column.
    std::vector<float> samples(1000, 0.5f);
    for (std::size_t i = 500; i < 600; ++i)
        samples[i] = 1.5f;
    samples[700] = std::numeric_limits<float>::quiet_NaN();
    samples[800] = std::numeric_limits<float>::infinity();
    samples[900] = -std::numeric_limits<float>::infinity();
    // At a rate of 1000 the 1000 frames last one second. Column 550 lies in the 1.5 run, and
    // columns 700, 800 and 900 hold NaN, +inf and −inf.
    const RgbImage mono = waveform_picture::draw(samples, 1, 1000);

    EXPECT_GT(coloursOf(mono, 100).wave, 0);
    EXPECT_EQ(coloursOf(mono, 100).clipped, 0);
    for (int x : {550, 700, 800, 900}) {
        EXPECT_EQ(coloursOf(mono, x).wave, 0) << x;
        EXPECT_GT(coloursOf(mono, x).clipped, 0) << x;
    }
    // A sample that is not a number spans the whole lane.
    EXPECT_GE(coloursOf(mono, 700).clipped, 200);

    // The same samples as two channels: two lanes, the picture taller by one.
    const RgbImage stereo = waveform_picture::draw(samples, 2, 1000);
    // Width does not depend on the channel count; only the height grows with the added lane.
    EXPECT_EQ(stereo.width(), mono.width());
    EXPECT_GT(stereo.height(), mono.height() + 200);
}

TEST(BitmapFont, TextStaysWithinItsBoxAndTheImage) {
    constexpr Rgb kPaper{255, 255, 255};
    constexpr Rgb kInk{0, 0, 0};
    const std::string text = "mono 0.5 s";
    // left and right must be exact, since "m" and "s" touch the box edges. Top and bottom need
    // only stay inside the box, because glyph rows may be blank.
    for (int scale : {1, 2, 3}) {
        RgbImage image(200, 40, kPaper);
        bitmap_font::drawText(image, 3, 2, text, kInk, scale);
        int left = image.width(), right = -1, top = image.height(), bottom = -1;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.at(x, y) == kInk) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
        // "m" and "s" reach the box's sides; nothing reaches past it.
        EXPECT_EQ(left, 3) << scale;
        EXPECT_EQ(right, 3 + bitmap_font::textWidth(text, scale) - 1) << scale;
        EXPECT_GE(top, 2) << scale;
        EXPECT_LT(bottom, 2 + bitmap_font::textHeight(scale)) << scale;
    }

    // Text hanging over every edge draws only what lies inside.
    RgbImage small(8, 8, kPaper);
    // There is no expectation here: drawing partly or wholly outside the 8×8 image must clip
    // without writing beyond it.
    for (const auto& [x, y] : {std::pair{-7, -5}, {5, 5}, {-100, 3}, {3, 100}})
        bitmap_font::drawText(small, x, y, "right 88", kInk, 2);

    // A character the font lacks shows as "?".
    RgbImage unknown(20, 20, kPaper), question(20, 20, kPaper);
    // 0xE9 has no glyph, so it must render pixel for pixel like "?".
    bitmap_font::drawText(unknown, 0, 0, "\xE9", kInk, 1);
    bitmap_font::drawText(question, 0, 0, "?", kInk, 1);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            ASSERT_EQ(unknown.at(x, y), question.at(x, y));
    // Empty text has zero width at any scale.
    EXPECT_EQ(bitmap_font::textWidth("", 2), 0);
}

} // namespace
