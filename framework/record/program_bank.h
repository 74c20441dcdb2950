// The values the host's questions see and processing applies (the current values), the
// programs' records, and the programs' names. Any thread may store and read a value; the
// names are main-thread state. A value and the one its store rule ties to it live in one
// 64-bit word, so a rule that keeps the two in order holds in every answer, whatever
// threads store at once.
//
// A set stores into the current values through the parameter's store rule and, where the
// programs keep values, the same into the current program's record. Making a program
// current replays its record into the current values through the rules, in the replay
// order, as one thread setting each value would: a value a rule ignores leaves the current
// one as it was (trio's switched-off sections keep what the program before set).
#pragma once

#include "parameter_description.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>

class ProgramBank {
public:
    ProgramBank() = default;
    ProgramBank(const ProgramBank&) = delete;
    ProgramBank& operator=(const ProgramBank&) = delete;

    // Construction: `numPrograms` programs of `parameters`, each with its factory name
    // and values. Allocates.
    void describe(std::span<const params::Parameter> parameters, const params::Programs& bank,
                  std::int32_t numPrograms);

    bool isDescribed() const { return cells != nullptr; }
    std::int32_t size() const { return parameterCount; }

    // Any thread. The current value of `index`, and its value in `program`'s record (the
    // current value where programs keep none); 0 outside the bank.
    float current(std::int32_t index) const;
    float value(std::int32_t program, std::int32_t index) const;
    // Any thread: stores `sent` through the parameter's store rule into the current
    // values and `program`'s record. The hook, where given, runs between working out the
    // rule and storing (tests only).
    void store(std::int32_t program, std::int32_t index, float sent,
               void (*beforeStoring)(void*) = nullptr, void* hookArgument = nullptr);
    // Any thread: `program`'s record into the current values, in `replayOrder`.
    void recall(std::int32_t program, std::span<const std::int32_t> replayOrder);

    // Main thread: the program's name, and a new one cut as the bank says.
    const char* name(std::int32_t program) const;
    void rename(std::int32_t program, const char* newName);

private:
    std::atomic<std::uint64_t>* currentCells() const { return &cells[0]; }
    std::atomic<std::uint64_t>* programCells(std::int32_t program) const;
    // Stores into one cell of `row` through the rule; the cell as stored, or nothing.
    bool storeRuled(std::atomic<std::uint64_t>* row, std::int32_t index, float sent,
                    std::uint64_t& stored, void (*beforeStoring)(void*), void* hookArgument);

    std::span<const params::Parameter> parameters;
    std::int32_t parameterCount = 0;
    std::int32_t programCount = 0;
    // The current values' row, then, where programs keep their own values, one row each.
    bool keepValues = true;
    std::int32_t cellCount = 0;
    std::unique_ptr<std::int32_t[]> cellOf;
    std::unique_ptr<std::uint8_t[]> halfOf;
    std::unique_ptr<std::atomic<std::uint64_t>[]> cells;
    std::int32_t nameSize = 1;
    std::int32_t longNameKeeps = 0;
    std::unique_ptr<char[]> names;
};
