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

// A slot of a change left for the thread that has the bank: taken or empty (0), the
// change's ticket (31 bits) and its value or program.
constexpr std::uint64_t kLeft = std::uint64_t{1} << 63;
constexpr std::uint32_t kTicketBits = 0x7FFFFFFFu;

std::uint64_t leftSlot(std::uint32_t ticket, std::uint32_t payload) {
    return kLeft | (std::uint64_t{ticket & kTicketBits} << 32) | payload;
}
std::uint32_t ticketOf(std::uint64_t slot) {
    return static_cast<std::uint32_t>(slot >> 32) & kTicketBits;
}
std::uint32_t payloadOf(std::uint64_t slot) {
    return static_cast<std::uint32_t>(slot);
}
// Whether ticket `a` was taken before ticket `b`. Tickets wrap; those compared are
// recent ones, far fewer than 2^30 apart.
bool earlier(std::uint32_t a, std::uint32_t b) {
    return ((a - b) & (std::uint32_t{1} << 30)) != 0;
}

// The bank's state word keeps the last ticket announced in its high half.
std::uint32_t announcedOf(std::uint64_t state) {
    return static_cast<std::uint32_t>(state >> 32) & kTicketBits;
}
std::uint64_t announcing(std::uint64_t state, std::uint32_t ticket) {
    if (earlier(ticket & kTicketBits, announcedOf(state))) return state;
    return (state & 0xFFFFFFFFu) | (std::uint64_t{ticket & kTicketBits} << 32);
}

} // namespace

void ProgramBank::describe(std::span<const params::Parameter> described,
                           const params::Programs& bank, std::int32_t numPrograms,
                           ChangeMarks* changeMarks) {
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
    replayOrder = bank.replayOrder;
    marks = changeMarks;
    leftSetWords = (parameterCount + 63) / 64;
    leftSets = std::make_unique<std::atomic<std::uint64_t>[]>(
        static_cast<std::size_t>(parameterCount > 0 ? parameterCount : 1));
    leftSetBits = std::make_unique<std::atomic<std::uint64_t>[]>(
        static_cast<std::size_t>(leftSetWords > 0 ? leftSetWords : 1));
    taken =
        std::make_unique<LeftChange[]>(static_cast<std::size_t>(parameterCount) + kProgramSlots);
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

std::int32_t ProgramBank::currentProgram() const {
    return static_cast<std::int32_t>(
        static_cast<std::uint32_t>(asked.load(std::memory_order_acquire)));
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

// ---- Any thread: a set and a program change (see RACES in the header).

void ProgramBank::store(std::int32_t index, float sent, void (*beforeStoring)(void*),
                        void* hookArgument) {
    if (!cells || !params::inRange(index, parameterCount)) return;
    std::uint64_t seen = state.load(std::memory_order_acquire);
    for (;;) {
        if (seen & (kAlone | kWaiting)) {
            // A program change is due or being applied: this set comes after it.
            takeOrHandOver(leaveSet(index, sent), beforeStoring, hookArgument);
            return;
        }
        if (state.compare_exchange_weak(seen, seen + kBeside, std::memory_order_acquire,
                                        std::memory_order_acquire))
            break;
    }
    storeBesideOthers(index, sent, beforeStoring, hookArgument);
    // The last set to finish side by side while changes wait takes the bank for them.
    seen = state.load(std::memory_order_relaxed);
    std::uint64_t next;
    do {
        next = seen - kBeside;
        if ((next & (kBesideBits | kWaiting)) == kWaiting) next |= kAlone;
    } while (!state.compare_exchange_weak(seen, next, std::memory_order_acq_rel,
                                          std::memory_order_relaxed));
    if (next & kAlone) applyAlone(false, 0, beforeStoring, hookArgument);
}

void ProgramBank::recall(std::int32_t program) {
    // The change's ticket and its program in one step, so that the program the host is
    // told is current is the last one applied.
    std::uint64_t seen = asked.load(std::memory_order_relaxed);
    while (!asked.compare_exchange_weak(
        seen, (((seen >> 32) + 1) << 32) | static_cast<std::uint32_t>(program),
        std::memory_order_acq_rel, std::memory_order_relaxed)) {
    }
    if (!cells || !keepValues || !params::inRange(program, programCount)) return;
    const auto ticket = static_cast<std::uint32_t>(seen >> 32);
    leaveProgram(ticket, program);
    takeOrHandOver(ticket, nullptr, nullptr);
}

void ProgramBank::storeBesideOthers(std::int32_t index, float sent, void (*beforeStoring)(void*),
                                    void* hookArgument) {
    std::uint64_t stored;
    if (!storeRuled(currentCells(), index, sent, stored, beforeStoring, hookArgument)) return;
    if (!keepValues) return;
    // The program's record keeps what the current values took, unless a later set has
    // taken the cell since: that one writes the record itself, and must not be undone.
    std::atomic<std::uint64_t>& current = currentCells()[cellOf[index]];
    std::atomic<std::uint64_t>& record =
        programCells(applied.load(std::memory_order_relaxed))[cellOf[index]];
    std::uint64_t kept = record.load(std::memory_order_acquire);
    while (current.load(std::memory_order_acquire) == stored &&
           !record.compare_exchange_weak(kept, stored, std::memory_order_acq_rel,
                                         std::memory_order_acquire)) {
    }
}

std::uint32_t ProgramBank::leaveSet(std::int32_t index, float sent) {
    // Acquire and release: a change asked for after another one takes a later ticket and
    // happens after it, which the thread that has the bank relies on (applyAlone).
    const auto ticket = static_cast<std::uint32_t>(
        asked.fetch_add(std::uint64_t{1} << 32, std::memory_order_acq_rel) >> 32);
    leftSets[index].store(leftSlot(ticket, std::bit_cast<std::uint32_t>(sent)),
                          std::memory_order_release);
    leftSetBits[index / 64].fetch_or(std::uint64_t{1} << (index % 64), std::memory_order_release);
    return ticket;
}

void ProgramBank::leaveProgram(std::uint32_t ticket, std::int32_t program) {
    const std::uint64_t mine = leftSlot(ticket, static_cast<std::uint32_t>(program));
    for (;;) {
        std::atomic<std::uint64_t>* last = nullptr;
        std::uint64_t lastSeen = 0;
        for (std::atomic<std::uint64_t>& slot : leftPrograms) {
            std::uint64_t seen = slot.load(std::memory_order_relaxed);
            if (seen == 0 && slot.compare_exchange_strong(seen, mine, std::memory_order_release,
                                                          std::memory_order_relaxed))
                return;
            if (seen != 0 && (!last || earlier(ticketOf(lastSeen), ticketOf(seen)))) {
                last = &slot;
                lastSeen = seen;
            }
        }
        // Every slot holds a program change: the later of this one and the last of them
        // stands for both.
        if (!last || earlier(ticket & kTicketBits, ticketOf(lastSeen))) return;
        if (last->compare_exchange_strong(lastSeen, mine, std::memory_order_release,
                                          std::memory_order_relaxed))
            return;
    }
}

void ProgramBank::takeOrHandOver(std::uint32_t ownTicket, void (*beforeStoring)(void*),
                                 void* hookArgument) {
    std::uint64_t seen = state.load(std::memory_order_relaxed);
    for (;;) {
        // Nobody has the bank and no set stores: this thread applies what was left.
        // Else whoever has it, or the last set storing side by side, applies it.
        const bool free = (seen & (kAlone | kBesideBits)) == 0;
        const std::uint64_t next = announcing(seen, ownTicket) | (free ? kAlone : kWaiting);
        if (state.compare_exchange_weak(seen, next, std::memory_order_acq_rel,
                                        std::memory_order_relaxed)) {
            if (free) applyAlone(true, ownTicket, beforeStoring, hookArgument);
            return;
        }
    }
}

// A pass takes the changes announced before it began (and, as their threads asked for
// those in order, every change asked for before any of them: its ticket was taken before
// theirs, and its slot written before it was announced). A change whose thread has not
// announced it yet stays in its slot for the next pass, which its announcement makes
// sure of: taken in a wrong order it might come before one asked for earlier whose slot
// this pass had already looked at.
void ProgramBank::applyAlone(bool hasOwn, std::uint32_t ownTicket, void (*beforeStoring)(void*),
                             void* hookArgument) {
    for (;;) {
        std::uint64_t seen = state.load(std::memory_order_relaxed);
        while (!state.compare_exchange_weak(seen, seen & ~kWaiting, std::memory_order_acq_rel,
                                            std::memory_order_relaxed)) {
        }
        const std::uint32_t last = announcedOf(seen);
        const auto due = [last](std::uint64_t left) {
            return left != 0 && !earlier(last, ticketOf(left));
        };
        // Takes the change in a slot if it is due; `left` is what the slot held.
        const auto take = [&](std::atomic<std::uint64_t>& slot, std::uint64_t& left) {
            left = slot.load(std::memory_order_acquire);
            while (due(left) && !slot.compare_exchange_weak(left, 0, std::memory_order_acq_rel,
                                                            std::memory_order_acquire)) {
            }
            return due(left);
        };
        std::int32_t count = 0;
        std::uint64_t left;
        for (std::atomic<std::uint64_t>& slot : leftPrograms)
            if (take(slot, left))
                taken[count++] = {ticketOf(left), -1, static_cast<std::int32_t>(payloadOf(left)),
                                  0.0f};
        for (std::int32_t w = 0; w < leftSetWords; ++w) {
            std::uint64_t notYet = 0;
            for (std::uint64_t bits = leftSetBits[w].exchange(0, std::memory_order_acq_rel);
                 bits != 0; bits &= bits - 1) {
                const std::int32_t index = w * 64 + std::countr_zero(bits);
                if (take(leftSets[index], left))
                    taken[count++] = {ticketOf(left), index, 0,
                                      std::bit_cast<float>(payloadOf(left))};
                else if (left != 0)
                    notYet |= bits & (~bits + 1);
            }
            if (notYet) leftSetBits[w].fetch_or(notYet, std::memory_order_release);
        }
        // In the order they were asked for.
        for (std::int32_t i = 1; i < count; ++i)
            for (std::int32_t j = i; j > 0 && earlier(taken[j].ticket, taken[j - 1].ticket); --j)
                std::swap(taken[j], taken[j - 1]);
        for (std::int32_t i = 0; i < count; ++i) {
            const LeftChange& change = taken[i];
            // The caller marks its own change; the others' threads may have marked
            // theirs before it was applied, and processing must hear of it again.
            const bool others = !hasOwn || change.ticket != (ownTicket & kTicketBits);
            if (change.index < 0) {
                applyProgram(change.program);
                if (others && marks) marks->mark(ChangeMarks::kProgram);
            } else {
                applySet(change.index, change.sent, beforeStoring, hookArgument);
                if (others && marks) {
                    const std::int32_t tied = parameters[change.index].tiedTo;
                    if (params::inRange(tied, parameterCount))
                        marks->markParameters(change.index, tied);
                    else
                        marks->markParameter(change.index);
                }
            }
        }
        // Given up only when no change was announced meanwhile.
        seen = state.load(std::memory_order_relaxed);
        if (!(seen & kWaiting) &&
            state.compare_exchange_strong(seen, seen & ~kAlone, std::memory_order_release,
                                          std::memory_order_relaxed))
            return;
    }
}

void ProgramBank::applySet(std::int32_t index, float sent, void (*beforeStoring)(void*),
                           void* hookArgument) {
    std::uint64_t stored;
    if (!storeRuled(currentCells(), index, sent, stored, beforeStoring, hookArgument)) return;
    if (keepValues)
        programCells(applied.load(std::memory_order_relaxed))[cellOf[index]].store(
            stored, std::memory_order_release);
}

void ProgramBank::applyProgram(std::int32_t program) {
    applied.store(program, std::memory_order_relaxed);
#ifdef FX_CHANGE_PATH_PROBES
    void (*const probe)(void*) = recallProbe;
    void* const probeArgument = recallProbeArgument;
#else
    void (*const probe)(void*) = nullptr;
    void* const probeArgument = nullptr;
#endif
    std::uint64_t stored;
    const auto one = [&](std::int32_t index) {
        if (params::inRange(index, parameterCount))
            storeRuled(currentCells(), index, value(program, index), stored, probe, probeArgument);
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
