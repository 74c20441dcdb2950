// How an effect describes its parameters: one row per parameter, in index order. The
// framework (AudioEffect) answers the host's questions from these rows and from the
// values it stores as the host sends them, so that no question ever reads the state the
// audio thread works on. Indices come from hosts: anything outside the table is
// answered with nothing (texts untouched, values 0).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

class AudioEffect;

namespace params {

struct Row {
    // The texts; null where the host gets none (its buffer is left as it was).
    const char* name;
    const char* label;
    // Every program's value until the host sets one.
    float initial;
    // The display, formatted from the value as stored; null where the host gets none.
    // Runs on the host's threads: it may use the effect's display conversions, never
    // its processing state.
    void (*show)(AudioEffect& effect, float value, char* text);
    // What getParameter answers for the value as stored; null: the value itself.
    float (*readBack)(float value) = nullptr;
};

// For effects whose parameters each keep their value in one float field: the field,
// and the member function that derives the effect's state from it.
template <class Effect> struct Binding {
    float Effect::*value;
    void (Effect::*apply)();
};

// Processing state: keeps a value in its parameter's field and applies it.
template <class Effect, std::size_t N>
void keepAndApply(Effect& effect, const Binding<Effect> (&bindings)[N], std::int32_t index,
                  float value) {
    const Binding<Effect>& binding = bindings[index];
    effect.*(binding.value) = value;
    (effect.*(binding.apply))();
}

inline bool inRange(std::int32_t index, int count) {
    return index >= 0 && index < count;
}

// Copies a program name into its field, cut to the characters the field can hold.
template <std::size_t Size> void storeName(char (&field)[Size], const char* name) {
    std::strncpy(field, name, Size - 1);
    field[Size - 1] = 0;
}

} // namespace params
