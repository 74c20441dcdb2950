/*
 * Turns a parameter's stored value into the text and the number its display shows, and finds a
 * value back from a number. show dispatches on the display form: level, time and rate forms go to
 * the effect's own conversions, and format-based forms go to showText. numberOf computes the
 * number those conversions are given, narrowed to float at the same points, so the number and the
 * text agree. valueOf inverts numberOf by bisection and relies on each law being monotonic.
 */
#include "parameter_description.h"

#include "audioeffect.h"

#include <bit>
#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace params {

// An index outside 0..count reads as 0. Each 64-bit cell holds two values, and halfOf picks the
// low (0) or high (1) half, so half 1 shifts the cell right by 32 before the float's bits are
// taken.
float ProgramValues::operator[](std::int32_t index) const {
    if (!inRange(index, count)) return 0.0f;
    const std::uint64_t cell = cells[cellOf[index]].load(std::memory_order_acquire);
    return std::bit_cast<float>(static_cast<std::uint32_t>(cell >> (32 * halfOf[index])));
}

// vsnprintf cuts to size bytes with the terminator included, so a size of 9 keeps at most 8
// characters.
void showText(char* text, std::size_t size, const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    std::vsnprintf(text, size, format, args);
    va_end(args);
}

void show(const Display& display, AudioEffect& effect, float value, char* text, std::size_t size) {
    using Form = Display::Form;
    // None, and a choice position outside 0..count, leave the host's buffer as it was. The
    // conversion forms write their own texts and do not use size.
    switch (display.form) {
    case Form::None:
        break;
    case Form::Float:
        effect.float2string(static_cast<float>(display.law(value)), text);
        break;
    case Form::Decibels:
        effect.dB2string(static_cast<float>(display.law(value)), text);
        break;
    case Form::Milliseconds:
        effect.ms2string(static_cast<float>(display.law(value)), text);
        break;
    case Form::Hertz:
        effect.Hz2string(static_cast<float>(display.law(value)), text);
        break;
    case Form::Number:
        showText(text, size, display.format, display.law(value));
        break;
    case Form::WholeNumber:
        showText(text, size, display.format, static_cast<int>(display.law(value)));
        break;
    case Form::Choices: {
        const auto position = static_cast<std::int32_t>(display.law(value));
        if (inRange(position, display.count)) showText(text, size, "%s", display.texts[position]);
        break;
    }
    case Form::Custom:
        display.custom(effect, value, text);
        break;
    }
}

double numberOf(const Parameter& parameter, float value, float sampleRate) {
    const Display& display = parameter.display;
    // A parameter without a law has its stored value as its number.
    if (!display.law) return value;
    const double law = display.law(value);
    switch (display.form) {
    case Display::Form::Float:
        return static_cast<float>(law);
    case Display::Form::Decibels:
        // A zero level gives minus infinity here.
        return 20.0 * std::log10(static_cast<double>(static_cast<float>(law)));
    case Display::Form::Milliseconds:
        return static_cast<float>(static_cast<double>(static_cast<float>(law)) * 1000.0 /
                                  sampleRate);
    case Display::Form::Hertz: {
        const auto samples = static_cast<float>(law);
        // Zero samples gives 0, as Hz2string shows it.
        return samples == 0.0f ? 0.0 : static_cast<float>(double(sampleRate) / samples);
    }
    case Display::Form::WholeNumber:
    case Display::Form::Choices:
        return static_cast<int>(law);
    default:
        return law;
    }
}

float valueOf(const Parameter& parameter, double number, float sampleRate) {
    const auto at = [&](float v) { return numberOf(parameter, v, sampleRate); };
    const double low = at(0.0f);
    const double high = at(1.0f);
    // The ends are checked first, so a number that an end shows resolves to that end.
    if (number == low) return 0.0f;
    if (number == high) return 1.0f;
    // The laws are monotonic: search the floats of 0..1, whose bit patterns are ordered
    // as their values, for the first whose number reaches `number`.
    const bool rising = high >= low;
    const auto reaches = [&](float v) { return rising ? at(v) >= number : at(v) <= number; };
    std::uint32_t below = 0;                                  // never reaches
    std::uint32_t above = std::bit_cast<std::uint32_t>(1.0f); // reaches
    // Past 1.0's number the answer is 1.0, and before 0.0's number it is 0.0. Otherwise `below`
    // never reaches and `above` does, which the loop keeps true.
    if (!reaches(1.0f)) return 1.0f;
    if (reaches(0.0f)) return 0.0f;
    // The bit span 0..0x3F800000 halves about thirty times down to two adjacent floats.
    while (above - below > 1) {
        const std::uint32_t middle = below + (above - below) / 2;
        if (reaches(std::bit_cast<float>(middle)))
            above = middle;
        else
            below = middle;
    }
    const float first = std::bit_cast<float>(above);
    const float before = std::bit_cast<float>(below);
    // The nearer of the two neighbouring floats wins; on a tie, the one that reaches wins.
    return std::fabs(at(first) - number) <= std::fabs(at(before) - number) ? first : before;
}

} // namespace params
