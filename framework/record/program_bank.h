// The values the host's questions see and processing applies (the current values), the
// programs' records, the current program's number, and the programs' names. Any thread
// may set a value, make a program current and read; the names are main-thread state. A
// value and the one its store rule ties to it live in one 64-bit word, so a rule that
// keeps the two in order holds in every answer, whatever threads store at once.
//
// A set stores into the current values through the parameter's store rule and, where the
// programs keep values, the same into the current program's record. Making a program
// current replays its record into the current values through the rules, in the replay
// order, as one thread setting each value would: a value a rule ignores leaves the current
// one as it was (trio's switched-off sections keep what the program before set).
//
// RACES
//
// A set and a program change made at once by two threads end as one thread making them
// in one of the two orders would have left every value, every record and the program
// number. A recall is many steps, each through a rule that may read values stored before
// it (a section's switch, the tied limit), and what the current values held before it
// shapes what it leaves (a refused value stays, a limit is held by its partner); so no
// value may be stored while a recall runs, nor into the program it leaves once it has
// begun. The bank stores in two ways, told apart in one word (`state`), and no thread
// ever waits for another:
//  - Side by side: sets store at once, any number together, each cell with a
//    compare-and-swap that runs the rule again on what another set stored meanwhile,
//    into the record of the program the current values were recalled from (`applied`),
//    which cannot change while one of them stores.
//  - Alone: program changes, and whatever arrives while one is due or being applied,
//    are applied by one thread at a time in the order they were asked for. A change that
//    finds the bank taken is left in a slot (a set in its parameter's, a program in one
//    of a few) with a ticket of that order, and its thread returns; the thread that has
//    the bank applies it as one thread would, marks it for processing, and gives the
//    bank up only when nothing is left. A program change that finds sets storing side by
//    side is left too: the last of them to finish applies it, and sets arriving after it
//    are left behind it, so it is not held up for longer than those sets take.
// A set and a program change racing thus meet in one of three ways. The set stored side
// by side before the change could begin: its value is in the program left, and the
// recall runs on current values that hold it (set, then change). The set was left while
// the change was due or being applied: it is applied after the recall, into the new
// program (change, then set). Both were left: they are applied in the order of their
// tickets. Every change left is applied before the call that has the bank returns, so
// once both calls have returned, both have been applied.
//
// What this costs: a change that was left has not reached the current values when its
// call returns, so a question asked at once may still be answered from the values before
// it (the program number is the new one at once); and the thread that has the bank spends
// on each change left for it about what leaving it cost, so one that sets values without
// pause keeps it applying them until it pauses. Sets of one parameter left before the
// thread that has the bank takes them count as the last of them alone, as marks coalesce
// (a tied limit keeps only what the last one did to it); so do program changes left
// beyond the program slots.
#pragma once

#include "change_marks.h"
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
    // and values. Changes that one thread applies for another are marked in `marks`.
    // Allocates.
    void describe(std::span<const params::Parameter> parameters, const params::Programs& bank,
                  std::int32_t numPrograms, ChangeMarks* marks);

    bool isDescribed() const { return cells != nullptr; }
    std::int32_t size() const { return parameterCount; }

    // Any thread. The program the host made current last (0 until it makes one).
    std::int32_t currentProgram() const;
    // Any thread. The current value of `index`, and its value in `program`'s record (the
    // current value where programs keep none); 0 outside the bank.
    float current(std::int32_t index) const;
    float value(std::int32_t program, std::int32_t index) const;
    // Any thread: stores `sent` through the parameter's store rule into the current
    // values and the current program's record. The hook, where given, runs between
    // working out a rule and storing (tests only).
    void store(std::int32_t index, float sent, void (*beforeStoring)(void*) = nullptr,
               void* hookArgument = nullptr);
    // Any thread: makes `program` current, its record recalled into the current values
    // in the replay order.
    void recall(std::int32_t program);
#ifdef FX_CHANGE_PATH_PROBES
    // Tests only: runs in a recall between working out a value's rule and storing it.
    void probeRecall(void (*probe)(void*), void* argument) {
        recallProbe = probe;
        recallProbeArgument = argument;
    }
#endif

    // Main thread: the program's name, and a new one cut as the bank says.
    const char* name(std::int32_t program) const;
    void rename(std::int32_t program, const char* newName);

private:
    // A change left for the thread that has the bank, as taken from its slot.
    struct LeftChange {
        std::uint32_t ticket;
        std::int32_t index; // the parameter set, or -1 for a program change
        std::int32_t program;
        float sent;
    };
    // Programs asked for at once beyond this many count as the last of them.
    static constexpr std::int32_t kProgramSlots = 8;

    std::atomic<std::uint64_t>* currentCells() const {
        return &cells[0];
    }
    std::atomic<std::uint64_t>* programCells(std::int32_t program) const;
    // Stores into one cell of `row` through the rule; the cell as stored, or nothing.
    bool storeRuled(std::atomic<std::uint64_t>* row, std::int32_t index, float sent,
                    std::uint64_t& stored, void (*beforeStoring)(void*), void* hookArgument);
    // A set among others storing side by side.
    void storeBesideOthers(std::int32_t index, float sent, void (*beforeStoring)(void*),
                           void* hookArgument);
    // Leaves a change for the thread that has the bank; its ticket.
    std::uint32_t leaveSet(std::int32_t index, float sent);
    void leaveProgram(std::uint32_t ticket, std::int32_t program);
    // After leaving a change: takes the bank if it is free, else tells whoever has it or
    // is due to take it that a change waits.
    void takeOrHandOver(std::uint32_t ownTicket, void (*beforeStoring)(void*), void* hookArgument);
    // The thread that has the bank: applies every change left, in ticket order, until
    // none is left, then gives the bank up. The change of ticket `ownTicket` (if `hasOwn`)
    // is the caller's, marked by the caller.
    void applyAlone(bool hasOwn, std::uint32_t ownTicket, void (*beforeStoring)(void*),
                    void* hookArgument);
    void applySet(std::int32_t index, float sent, void (*beforeStoring)(void*), void* hookArgument);
    void applyProgram(std::int32_t program);

    std::span<const params::Parameter> parameters;
    std::int32_t parameterCount = 0;
    std::int32_t programCount = 0;
    // The current values' row, then, where programs keep their own values, one row each.
    bool keepValues = true;
    std::int32_t cellCount = 0;
    std::unique_ptr<std::int32_t[]> cellOf;
    std::unique_ptr<std::uint8_t[]> halfOf;
    std::unique_ptr<std::atomic<std::uint64_t>[]> cells;
    std::span<const std::int32_t> replayOrder;
    std::int32_t nameSize = 1;
    std::int32_t longNameKeeps = 0;
    std::unique_ptr<char[]> names;
    ChangeMarks* marks = nullptr;

    // Who stores (see RACES): kAlone while one thread has the bank, kWaiting while
    // changes are left for it (or for the last of the sets storing side by side), the
    // number of those sets in units of kBeside, and in the high half the last ticket of
    // a change left and announced.
    static constexpr std::uint64_t kAlone = 1;
    static constexpr std::uint64_t kWaiting = 2;
    static constexpr std::uint64_t kBeside = 4;
    static constexpr std::uint64_t kBesideBits = 0xFFFFFFFCu;
    std::atomic<std::uint64_t> state{0};
    // The next ticket (high half) and the program asked for last (low half): a program
    // change takes its ticket and names its program in one step.
    std::atomic<std::uint64_t> asked{0};
    // The program whose record the current values were recalled from, into whose record
    // sets store; written only by the thread that has the bank.
    std::atomic<std::int32_t> applied{0};
    // Changes left: per parameter its value and ticket, with a bit per parameter telling
    // which are there; programs in a few slots. A slot of 0 is empty.
    std::unique_ptr<std::atomic<std::uint64_t>[]> leftSets;
    std::unique_ptr<std::atomic<std::uint64_t>[]> leftSetBits;
    std::int32_t leftSetWords = 0;
    std::atomic<std::uint64_t> leftPrograms[kProgramSlots] = {};
    // The thread that has the bank: the changes it took, in ticket order.
    std::unique_ptr<LeftChange[]> taken;
#ifdef FX_CHANGE_PATH_PROBES
    void (*recallProbe)(void*) = nullptr;
    void* recallProbeArgument = nullptr;
#endif
};
