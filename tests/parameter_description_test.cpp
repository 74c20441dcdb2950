// The conversions between a parameter's value and the number its display shows, which
// other plug-in formats and hosts' own controls rely on: value to number is the display's
// own arithmetic, and number to value gives a value that shows that number.

#include "audioeffect.h"
#include "parameter_description.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace {

double unit(float v) {
    return v;
}
double percent(float v) {
    return static_cast<int>(100.0 * v);
}
double falling(float v) { // hertz of a period that grows with the value
    return static_cast<float>(44100.0 / (1.0 + 256.0 * v));
}
double level(float v) {
    return std::pow(10.0, 2.0 * v - 2.0);
}
double samples(float v) {
    return 44100.0 * v;
}
double position(float v) {
    return v > 0.5f ? 1 : 0;
}
const char* const kSides[] = {"left", "right"};

struct Case {
    const char* name;
    params::Parameter parameter;
    float sampleRate;
};

const Case kCases[] = {
    {"float",
     {.symbol = "a", .name = "", .label = "", .initial = 0.3f, .display = params::floatText(unit)},
     44100.0f},
    {"whole percent",
     {.symbol = "b",
      .name = "",
      .label = "",
      .initial = 0.75f,
      .display = params::wholeNumber("%d%%", percent),
      .kind = params::Kind::Integer},
     44100.0f},
    {"falling hertz",
     {.symbol = "c",
      .name = "",
      .label = "",
      .initial = 0.22f,
      .display = params::floatText(falling)},
     44100.0f},
    {"decibels",
     {.symbol = "d", .name = "", .label = "", .initial = 0.6f, .display = params::decibels(level)},
     44100.0f},
    {"milliseconds at 96 kHz",
     {.symbol = "e",
      .name = "",
      .label = "",
      .initial = 0.5f,
      .display = params::milliseconds(samples)},
     96000.0f},
    {"choices",
     {.symbol = "f",
      .name = "",
      .label = "",
      .initial = 1.0f,
      .display = params::choices(kSides, position),
      .kind = params::Kind::Choices},
     44100.0f},
};

TEST(ParameterDescription, EveryShownNumberLeadsBackToAValueShowingIt) {
    for (const Case& c : kCases) {
        const params::Parameter& p = c.parameter;
        for (float v : {0.0f, 1.0f, p.initial, 0.1f, 0.123456f, 0.5f, 0.77f, 0.999f}) {
            const double shown = params::numberOf(p, v, c.sampleRate);
            const float back = params::valueOf(p, shown, c.sampleRate);
            EXPECT_GE(back, 0.0f) << c.name;
            EXPECT_LE(back, 1.0f) << c.name;
            EXPECT_EQ(params::numberOf(p, back, c.sampleRate), shown) << c.name << " at " << v;
        }
    }
}

TEST(ParameterDescription, NumbersAtTheEndsGiveTheEndsAndOthersTheNearestValue) {
    const params::Parameter& choices = kCases[5].parameter;
    EXPECT_EQ(params::valueOf(choices, 0, 44100.0f), 0.0f);
    EXPECT_EQ(params::valueOf(choices, 1, 44100.0f), 1.0f);
    const params::Parameter& hertz = kCases[2].parameter;
    EXPECT_EQ(params::valueOf(hertz, 1e9, 44100.0f), 0.0f) << "above the range: its end";
    EXPECT_EQ(params::valueOf(hertz, -5.0, 44100.0f), 1.0f);
    const params::Parameter& percent = kCases[1].parameter;
    EXPECT_EQ(params::numberOf(percent, params::valueOf(percent, 41.4, 44100.0f), 44100.0f), 41.0);
}

// The text helper cuts to the size it is given, terminator included.
TEST(ParameterDescription, TextsAreCutToTheDisplaySize) {
    char text[16];
    std::memset(text, '#', sizeof text);
    params::showText(text, 9, "%s", "0123456789");
    EXPECT_STREQ(text, "01234567");
    EXPECT_EQ(text[9], '#');
}

} // namespace
