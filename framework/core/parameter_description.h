// How an effect describes its parameters and programs: one `params::Parameter` per
// parameter, in index order, and one `params::Programs` for the bank. Everything a host
// or another plug-in format learns about a parameter comes from here: its texts, its
// initial value, the rule its stored values follow, how processing applies it, how its
// display is made, and the number, unit, range and kind that display stands for. The
// framework (AudioEffect) answers the host's questions from these descriptions and from
// the values it stores; effects only supply them.
//
// Indices come from hosts: anything outside the descriptions is answered with nothing
// (texts untouched, values 0).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>

class AudioEffect;

namespace params {

// What kind of control a parameter is, for hosts that draw their own.
enum class Kind : std::uint8_t {
    Continuous, // any value in 0..1
    Toggle,     // two states: the number is 0 or 1
    Integer,    // whole steps of the displayed number
    Choices,    // one of a list of named choices: the number is the choice's position
};

// The unit of the number a display shows. A display whose number depends on a fixed
// rate of 44.1 kHz while the effect may run at another says None, with its label kept.
enum class Unit : std::uint8_t {
    None,
    Hertz,
    Milliseconds,
    Decibels,
    Percent,
    Degrees,
    BeatsPerMinute,
};

// How a parameter's display text is made from its stored value. The shared forms are
// data; `custom` is for texts that are the effect's own.
struct Display {
    enum class Form : std::uint8_t {
        None,         // no text: the host's buffer is left as it was
        Float,        // float2string of law(value)
        Decibels,     // dB2string of law(value), a linear level
        Milliseconds, // ms2string of law(value), a count of samples at the host's rate
        Hertz,        // Hz2string of law(value), a count of samples at the host's rate
        Number,       // `format` of law(value) as a double
        WholeNumber,  // `format` of law(value) as an int
        Choices,      // texts[law(value)], law giving the choice's position
        Custom,       // custom(effect, value, text); law, where given, its number
    };

    Form form = Form::None;
    // The number the text shows (for the conversions: what they are given), from the
    // value as stored. Runs on any thread; it never reads processing state.
    double (*law)(float value) = nullptr;
    const char* format = nullptr;
    const char* const* texts = nullptr;
    std::int32_t count = 0;
    void (*custom)(AudioEffect& effect, float value, char* text) = nullptr;
};

// Shorthands for the display forms.
constexpr Display floatText(double (*law)(float)) {
    return {Display::Form::Float, law};
}
constexpr Display decibels(double (*law)(float)) {
    return {Display::Form::Decibels, law};
}
constexpr Display milliseconds(double (*law)(float)) {
    return {Display::Form::Milliseconds, law};
}
constexpr Display hertz(double (*law)(float)) {
    return {Display::Form::Hertz, law};
}
constexpr Display number(const char* format, double (*law)(float)) {
    return {Display::Form::Number, law, format};
}
constexpr Display wholeNumber(const char* format, double (*law)(float)) {
    return {Display::Form::WholeNumber, law, format};
}
template <std::size_t N>
constexpr Display choices(const char* const (&texts)[N], double (*position)(float)) {
    return {Display::Form::Choices, position, nullptr, texts, static_cast<std::int32_t>(N)};
}
constexpr Display custom(void (*show)(AudioEffect&, float, char*), double (*law)(float) = nullptr) {
    return {Display::Form::Custom, law, nullptr, nullptr, 0, show};
}

// What a store rule makes of a value as sent: whether it is stored at all, the value
// stored, and the value of the parameter tied to it (stored in the same step).
struct Ruled {
    bool stored;
    float value;
    float tied;
};

// The values of the program a rule stores into, as they are while it runs.
class ProgramValues {
public:
    ProgramValues(const std::atomic<std::uint64_t>* cells, const std::int32_t* cellOf,
                  const std::uint8_t* halfOf, std::int32_t count)
        : cells(cells), cellOf(cellOf), halfOf(halfOf), count(count) {}
    float operator[](std::int32_t index) const;

private:
    const std::atomic<std::uint64_t>* cells;
    const std::int32_t* cellOf;
    const std::uint8_t* halfOf;
    std::int32_t count;
};

// A store rule, for formats that hand values over one at a time (the legacy record): given
// the value as sent, the tied parameter's stored value (the value
// itself where none is tied) and the program's other values, what is stored. It runs on
// the host's thread, possibly more than once for one change, and reads no processing
// state. The value and its tied partner are stored in one atomic step, so a rule that
// keeps the two in order holds in every answer.
using StoreRule = Ruled (*)(float sent, float tied, const ProgramValues& program);

// Everything about one parameter.
struct Parameter {
    // A stable lowercase identifier, unique in the effect; never changed once released.
    const char* symbol;
    // The host's texts; null where the host gets none.
    const char* name;
    const char* label;
    // Every program's value until the host sets one.
    float initial;
    Display display;
    Kind kind = Kind::Continuous;
    Unit unit = Unit::None;
    // Whether the displayed number follows the value on a logarithmic law: equal steps of
    // the value multiply the number, which never reaches zero (an exponential law, as
    // the squeezer's times). Power laws that start at zero are not.
    bool logarithmic = false;
    // Processing state: derives the effect's state from the value as stored. Run by
    // whoever owns the processing state (see AudioEffect), in the bank's replay order.
    void (*apply)(AudioEffect& effect, float value) = nullptr;
    // Where given: what is stored for a value as sent (see StoreRule), and the parameter
    // whose value the rule also writes (-1: none).
    StoreRule storeRule = nullptr;
    std::int32_t tiedTo = -1;
    // Where given: what plays of `value` in a whole setting (one value per parameter, as
    // a format hands it over at once), for formats whose hosts hold the setting
    // themselves. A function of the setting alone, never of the order its values came
    // in; for one move from a setting it allows, it plays what the store rule stores.
    float (*settingRule)(float value, std::span<const float> setting) = nullptr;
    // Where given: what `getParameter` answers for the value as stored (a mode, a value
    // held at its floor), where the program keeps the value as sent.
    float (*readBack)(float stored) = nullptr;
    // Where the meaning is not plain from the name: one line saying what the control does,
    // for formats that show it beside the control (LV2's port comment).
    const char* comment = nullptr;
};

// The apply of a parameter from a member function of the effect, `void f(float value)`.
template <class Effect> struct MemberOf;
template <class Effect> struct MemberOf<void (Effect::*)(float)> { using Type = Effect; };
template <auto method> void apply(AudioEffect& effect, float value) {
    using Effect = typename MemberOf<decltype(method)>::Type;
    (static_cast<Effect&>(effect).*method)(value);
}

// A program of the factory bank: its name and, where given, its values (else every
// parameter's initial value).
struct FactoryProgram {
    const char* name;
    std::span<const float> values = {};
};

// The bank: how many programs, whether each keeps its own values, their names and the
// order in which a program's values are applied.
struct Programs {
    std::int32_t count;
    // True: each program keeps every parameter's value, and making one current applies
    // its values. False: a program is only a number; every program number shares one set
    // of values, and making one current changes nothing else.
    bool keepValues;
    // The factory programs, in order; programs beyond them take the last one's name and
    // values.
    std::span<const FactoryProgram> factory;
    // The name field, terminator included, and how many characters of a name that does
    // not fit are kept.
    std::int32_t nameSize;
    std::int32_t longNameKeeps;
    // The order in which a program's values are applied (empty: index order).
    std::span<const std::int32_t> replayOrder = {};
    // The display buffer the texts are cut to, terminator included.
    std::size_t displaySize = 9;
    // Whether the host's text questions (names, labels, displays) are answered.
    bool answersTexts = true;
};

// What a format says of the plug-in as a whole, beside its parameters and bank.
struct PluginFacts {
    // The kind of effect, for hosts that sort their plug-ins by it.
    enum class Category : std::uint8_t {
        Effect, // none of the kinds below
        Delay,
        Flanger,
        Phaser,
        Chorus,
        Modulator, // level or position swung by an oscillator (tremolo, auto-pan)
        Compressor,
    };
    Category category = Category::Effect;
    // One line saying what the effect does.
    const char* comment = nullptr;
};

// A display text, cut to `size` bytes with its terminator: the one way displays format.
[[gnu::format(printf, 3, 4)]] void showText(char* text, std::size_t size, const char* format, ...);

// The display of `value` in `parameter`'s form, cut to `size` bytes.
void show(const Display& display, AudioEffect& effect, float value, char* text, std::size_t size);

// The number a display shows for a value (choices: their position), at `sampleRate`
// where the form counts samples; for Decibels the level in decibels.
double numberOf(const Parameter& parameter, float value, float sampleRate);

// A value in 0..1 whose displayed number is `number`, or the nearest one the law gives.
// Exact for a number that some value shows; the ends 0 and 1 are preferred.
float valueOf(const Parameter& parameter, double number, float sampleRate);

// What plays of `value` for `parameter` in the whole `setting` (its setting rule, where it
// has one).
inline float playing(const Parameter& parameter, float value, std::span<const float> setting) {
    return parameter.settingRule ? parameter.settingRule(value, setting) : value;
}

inline bool inRange(std::int32_t index, std::int32_t count) {
    return index >= 0 && index < count;
}

} // namespace params
