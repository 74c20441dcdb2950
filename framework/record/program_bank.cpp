#include "program_bank.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

std::uint64_t withHalf(std::uint64_t cell, std::uint8_t half, float value) {
    const unsigned shift = 32u * half;
    const std::uint64_t bits = std::bit_cast<std::uint32_t>(value);
    return (cell & ~(std::uint64_t{0xFFFFFFFFu} << shift)) | (bits << shift);
}

float halfOfCell(std::uint64_t cell, std::uint8_t half) {
    return std::bit_cast<float>(static_cast<std::uint32_t>(cell >> (32u * half)));
}

} // namespace

void ProgramBank::describe(std::span<const params::Parameter> described,
                           const params::Programs& bank, std::int32_t numPrograms) {
    parameters = described;
    parameterCount = static_cast<std::int32_t>(described.size());
    programCount = numPrograms > 0 ? numPrograms : 0;
    keepValues = bank.keepValues;

    // A parameter and the one it is tied to share a cell; every other one has its own.
    cellOf = std::make_unique<std::int32_t[]>(static_cast<std::size_t>(parameterCount) + 1);
    halfOf = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(parameterCount) + 1);
    cellCount = 0;
    for (std::int32_t i = 0; i < parameterCount; ++i) {
        const std::int32_t partner = described[i].tiedTo;
        if (params::inRange(partner, i)) {
            cellOf[i] = cellOf[partner];
            halfOf[i] = 1;
        } else {
            cellOf[i] = cellCount++;
            halfOf[i] = 0;
        }
    }

    const std::int32_t records = keepValues ? programCount : 0;
    cells = std::make_unique<std::atomic<std::uint64_t>[]>(static_cast<std::size_t>(records + 1) *
                                                           (cellCount > 0 ? cellCount : 1));
    nameSize = bank.nameSize > 0 ? bank.nameSize : 1;
    longNameKeeps = bank.longNameKeeps < nameSize ? bank.longNameKeeps : nameSize - 1;
    names = std::make_unique<char[]>(static_cast<std::size_t>(programCount + 1) * nameSize);

    for (std::int32_t p = 0; p < (programCount > 0 ? programCount : 1); ++p) {
        const params::FactoryProgram* factory = nullptr;
        if (!bank.factory.empty())
            factory = &bank.factory[std::min<std::size_t>(p, bank.factory.size() - 1)];
        if (factory && factory->name) rename(p, factory->name);
        // The current values start as program 0's.
        std::atomic<std::uint64_t>* rows[] = {programCells(p), p == 0 ? currentCells() : nullptr};
        for (std::atomic<std::uint64_t>* row : rows) {
            if (!row || (row != currentCells() && !keepValues)) continue;
            for (std::int32_t i = 0; i < parameterCount; ++i) {
                const float initial =
                    factory && static_cast<std::size_t>(i) < factory->values.size()
                        ? factory->values[i]
                        : described[i].initial;
                const std::uint64_t cell = row[cellOf[i]].load(std::memory_order_relaxed);
                row[cellOf[i]].store(withHalf(cell, halfOf[i], initial), std::memory_order_relaxed);
            }
        }
    }
}

std::atomic<std::uint64_t>* ProgramBank::programCells(std::int32_t program) const {
    return keepValues ? &cells[static_cast<std::size_t>(program + 1) * cellCount] : currentCells();
}

float ProgramBank::current(std::int32_t index) const {
    if (!cells || !params::inRange(index, parameterCount)) return 0.0f;
    return halfOfCell(currentCells()[cellOf[index]].load(std::memory_order_acquire), halfOf[index]);
}

float ProgramBank::value(std::int32_t program, std::int32_t index) const {
    if (!cells || !params::inRange(program, programCount) ||
        !params::inRange(index, parameterCount))
        return 0.0f;
    return halfOfCell(programCells(program)[cellOf[index]].load(std::memory_order_acquire),
                      halfOf[index]);
}

void ProgramBank::store(std::int32_t program, std::int32_t index, float sent,
                        void (*beforeStoring)(void*), void* hookArgument) {
    if (!cells || !params::inRange(program, programCount) ||
        !params::inRange(index, parameterCount))
        return;
    std::uint64_t stored;
    if (!storeRuled(currentCells(), index, sent, stored, beforeStoring, hookArgument)) return;
    if (!keepValues) return;
    // The program's record keeps what the current values took, unless a later set has
    // taken the cell since: that one writes the record itself, and must not be undone.
    std::atomic<std::uint64_t>& current = currentCells()[cellOf[index]];
    std::atomic<std::uint64_t>& record = programCells(program)[cellOf[index]];
    std::uint64_t kept = record.load(std::memory_order_acquire);
    while (current.load(std::memory_order_acquire) == stored &&
           !record.compare_exchange_weak(kept, stored, std::memory_order_acq_rel,
                                         std::memory_order_acquire)) {
    }
}

void ProgramBank::recall(std::int32_t program, std::span<const std::int32_t> replayOrder) {
    if (!cells || !keepValues || !params::inRange(program, programCount)) return;
    std::uint64_t stored;
    const auto one = [&](std::int32_t index) {
        if (params::inRange(index, parameterCount))
            storeRuled(currentCells(), index, value(program, index), stored, nullptr, nullptr);
    };
    if (replayOrder.empty())
        for (std::int32_t i = 0; i < parameterCount; ++i)
            one(i);
    else
        for (std::int32_t index : replayOrder)
            one(index);
}

bool ProgramBank::storeRuled(std::atomic<std::uint64_t>* row, std::int32_t index, float sent,
                             std::uint64_t& stored, void (*beforeStoring)(void*),
                             void* hookArgument) {
    std::atomic<std::uint64_t>& cell = row[cellOf[index]];
    const params::Parameter& parameter = parameters[index];
    const std::uint8_t half = halfOf[index];
    const std::int32_t partner = parameter.tiedTo;
    const bool tied = params::inRange(partner, parameterCount) && cellOf[partner] == cellOf[index];

    std::uint64_t seen = cell.load(std::memory_order_acquire);
    for (;;) {
        std::uint64_t next = withHalf(seen, half, sent);
        if (parameter.storeRule) {
            const float tiedValue = tied ? halfOfCell(seen, halfOf[partner]) : sent;
            const params::ProgramValues others(row, cellOf.get(), halfOf.get(), parameterCount);
            const params::Ruled ruled = parameter.storeRule(sent, tiedValue, others);
            if (!ruled.stored) return false;
            next = withHalf(seen, half, ruled.value);
            if (tied) next = withHalf(next, halfOf[partner], ruled.tied);
        }
        if (beforeStoring) beforeStoring(hookArgument);
        // Another thread stored into the cell meanwhile: the rule runs again on what it
        // stored, so the pair is never written from values that are gone.
        if (cell.compare_exchange_weak(seen, next, std::memory_order_acq_rel,
                                       std::memory_order_acquire)) {
            stored = next;
            return true;
        }
    }
}

const char* ProgramBank::name(std::int32_t program) const {
    if (!names || !params::inRange(program, programCount)) return "";
    return &names[static_cast<std::size_t>(program) * nameSize];
}

void ProgramBank::rename(std::int32_t program, const char* newName) {
    if (!names || !params::inRange(program, programCount)) return;
    char* field = &names[static_cast<std::size_t>(program) * nameSize];
    const std::size_t length = strnlen(newName, static_cast<std::size_t>(nameSize));
    // A name that fits is kept whole; a longer one keeps as many characters as the bank
    // says.
    const std::size_t kept = length < static_cast<std::size_t>(nameSize)
                                 ? length
                                 : static_cast<std::size_t>(longNameKeeps);
    std::memmove(field, newName, kept);
    field[kept] = 0;
}
