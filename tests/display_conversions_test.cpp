// The 8-character display texts, in both arithmetic variants of the formatter.

#include "audioeffect.h"
#include "test_module.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace {

// Minimal concrete subclass whose only job is to give the tests an object to call the text
// conversions on; process is required by the base and does nothing.
class Converter : public AudioEffect {
public:
    Converter() : AudioEffect(1, 1) {}
    void process(float**, float**, std::int32_t) override {}
};

// Each value runs the whole suite once; SetUp turns it into the formatterDividesByTen module
// option, so both arithmetic paths must produce identical texts.
enum class Formatter { MultipliesByTenth, DividesByTen };

class DisplayConversions : public ::testing::TestWithParam<Formatter> {
protected:
    void SetUp() override {
        // The whole options struct is saved because tests such as MinusInfinityTextIsTheModules
        // change other options too, and TearDown restores every one of them.
        saved = testModuleOptions();
        testModuleOptions().formatterDividesByTen = GetParam() == Formatter::DividesByTen;
    }
    void TearDown() override { testModuleOptions() = saved; }

    // Runs a conversion into a buffer that shows any write past the terminator.
    template <typename Convert> std::string text(Convert convert) {
        // The '#' fill leaves every byte the conversion did not touch visible, so the check below
        // can tell that the byte after the terminator was never written.
        char buffer[32];
        std::memset(buffer, '#', sizeof buffer);
        convert(buffer);
        const char* end = static_cast<const char*>(std::memchr(buffer, 0, sizeof buffer));
        EXPECT_NE(end, nullptr);
        // For an 8-character text the terminator sits at index 8, so index 9 must still be '#'.
        EXPECT_EQ(buffer[end - buffer + 1], '#') << "wrote past the terminator";
        return std::string(buffer, static_cast<std::size_t>(end - buffer));
    }

    ModuleOptions saved{};
    Converter effect;
};

// Fractions are truncated, not rounded: 0.16f is stored as 0.15999999…, which gives "0.159999".
// Negative zero loses its sign, while -1e-30 keeps it as "-0.00000". Values from 1e8 upward, and
// negatives down to -1e7, show " Huge!  ".
TEST_P(DisplayConversions, FloatTexts) {
    // clang-format off
    const struct {
        float value;
        const char* expected;
    } cases[] = {
        {0.0f, "0.000000"},      {-0.0f, "0.000000"},     {0.5f, "0.500000"},
        {5.0f, "5.000000"},      {100.0f, "100.0000"},    {1234567.0f, "1234567."},
        {-1.5f, "-1.50000"},     {-123456.0f, "-123456."}, {100000000.0f, " Huge!  "},
        {-10000000.0f, " Huge!  "}, {0.16f, "0.159999"},  {0.7f, "0.699999"},
        {0.04f, "0.039999"},     {99999999.0f, " Huge!  "}, // the float nearest is 1e8
        {9999999.0f, "9999999."}, {-9999999.0f, "-9999999"},
        // Integer parts too long to share the 8 characters with the point are shown
        // whole instead of losing their leading digits.
        {12345678.0f, "12345678"}, {-1234567.0f, "-1234567"}, {98765432.0f, "98765432"},
        {INFINITY, " Huge!  "},   {-INFINITY, " Huge!  "},  {NAN, " Huge!  "},
        {1e-30f, "0.000000"},     {-1e-30f, "-0.00000"},
    };
    // clang-format on
    for (const auto& c : cases)
        EXPECT_EQ(text([&](char* t) { effect.float2string(c.value, t); }), c.expected)
            << "value " << c.value;
}

TEST_P(DisplayConversions, DecibelTexts) {
    EXPECT_EQ(text([&](char* t) { effect.dB2string(1.0f, t); }), "0.000000");
    // 20·log10(0.5) = -6.020599…, truncated to 8 characters.
    EXPECT_EQ(text([&](char* t) { effect.dB2string(0.5f, t); }), "-6.02059");
    // Zero and negative gains both give the minus-infinity text instead of a logarithm.
    EXPECT_EQ(text([&](char* t) { effect.dB2string(0.0f, t); }), "   -\xB0   ");
    EXPECT_EQ(text([&](char* t) { effect.dB2string(-1.0f, t); }), "   -\xB0   ");
}

TEST_P(DisplayConversions, MinusInfinityTextIsTheModules) {
    for (const char* minusInfinity : {kMinusInfinityLetters, kMinusInfinityDoubleDegree}) {
        // The option is restored in TearDown, so the other tests keep their default text.
        testModuleOptions().minusInfinityText = minusInfinity;
        EXPECT_EQ(text([&](char* t) { effect.dB2string(0.0f, t); }), minusInfinity);
    }
    EXPECT_EQ(std::string(kMinusInfinityLetters), "  -oo   ");
    EXPECT_EQ(std::string(kMinusInfinityDoubleDegree), "   -\xB0\xB0  ");
}

TEST_P(DisplayConversions, FrequencyAndTimeTexts) {
    // These texts fit 44100 divided by the argument: 441 gives 100. The smallest denormal pushes
    // the quotient past the Huge limit, while zero of either sign shows as zero.
    EXPECT_EQ(text([&](char* t) { effect.Hz2string(441.0f, t); }), "100.0000");
    EXPECT_EQ(text([&](char* t) { effect.Hz2string(0.0f, t); }), "0.000000");
    EXPECT_EQ(text([&](char* t) { effect.Hz2string(-0.0f, t); }), "0.000000");
    EXPECT_EQ(text([&](char* t) { effect.Hz2string(1e-45f, t); }), " Huge!  ");
    EXPECT_EQ(text([&](char* t) { effect.Hz2string(-1e-45f, t); }), " Huge!  ");
    // 44100 samples at 44100 per second is 1000 ms.
    EXPECT_EQ(text([&](char* t) { effect.ms2string(44100.0f, t); }), "1000.000");
    // The texts follow the rate the host set.
    effect.showRate(0.0f);
    EXPECT_EQ(text([&](char* t) { effect.ms2string(1.0f, t); }), " Huge!  ");
}

// Positive values are right-aligned in 7 characters: 42 gives "     42". Negatives too long for 8
// characters keep only their first 8, so INT32_MIN gives "-2147483". Positives from 1e8 upward
// show Huge.
TEST_P(DisplayConversions, IntegerTexts) {
    const struct {
        std::int32_t value;
        const char* expected;
    } cases[] = {{42, "     42"},         {-12345678, "-1234567"}, {99999999, "99999999"},
                 {100000000, " Huge!  "}, {0, "      0"},          {INT32_MIN, "-2147483"},
                 {INT32_MAX, " Huge!  "}};
    for (const auto& c : cases)
        EXPECT_EQ(text([&](char* t) { effect.long2string(c.value, t); }), c.expected)
            << "value " << c.value;
}

INSTANTIATE_TEST_SUITE_P(BothFormatters, DisplayConversions,
                         ::testing::Values(Formatter::MultipliesByTenth, Formatter::DividesByTen),
                         [](const auto& info) {
                             // The returned name becomes the suffix of each generated test's name.
                             return info.param == Formatter::DividesByTen ? "DividesByTen"
                                                                          : "MultipliesByTenth";
                         });

} // namespace
