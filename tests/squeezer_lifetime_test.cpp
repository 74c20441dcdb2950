// Squeezer instances give back every byte they took: hundreds of them, created and closed
// in random order, some with their editor opened in a host window, painted, clicked
// (the meter's and the logo's extra windows), refreshed from processing, closed before
// the effect or left open for the effect's close to take down. The program's own
// operator new counts the bytes alive; after a first round (module-wide state made once)
// each round must leave exactly as many as it found.
//
// Linked with the in-memory window system, which keeps every window until reset: each
// round ends with a reset, which also stands for the host's windows going.

#include "module_entry.h"
#include "plugin_host.h"
#include "window_memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <random>
#include <vector>

namespace {

std::atomic<long> liveBytes{0};

// Each block carries its size in front of it, so that every delete knows what it gives
// back. 16 bytes keep the block as aligned as malloc's.
constexpr std::size_t kHeader = 16;

[[gnu::noinline]] void* take(std::size_t size) {
    void* block = std::malloc(size + kHeader);
    if (!block) return nullptr;
    *static_cast<std::size_t*>(block) = size;
    liveBytes += static_cast<long>(size);
    return static_cast<char*>(block) + kHeader;
}

[[gnu::noinline]] void giveBack(void* p) {
    if (!p) return;
    void* block = static_cast<char*>(p) - kHeader;
    liveBytes -= static_cast<long>(*static_cast<std::size_t*>(block));
    std::free(block);
}

} // namespace

void* operator new(std::size_t size) {
    if (void* p = take(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return take(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return take(size);
}
void operator delete(void* p) noexcept {
    giveBack(p);
}
void operator delete[](void* p) noexcept {
    giveBack(p);
}
void operator delete(void* p, std::size_t) noexcept {
    giveBack(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    giveBack(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    giveBack(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    giveBack(p);
}

namespace {

using fxhost::Plugin;
namespace memory = fxwin::memory;

constexpr int kInstances = 200;
constexpr int kRounds = 4;

void click(fxwin::WindowHandle window, int x, int y) {
    memory::postMouse(window, fxwin::kMessageLeftButtonDown, x, y);
    memory::postMouse(window, fxwin::kMessageLeftButtonUp, x, y);
    memory::dispatchAll();
}

// What the host does with one instance before closing it.
enum class Use {
    Closed,            // created and closed
    Processed,         // set up and run
    EditorClosedFirst, // editor opened, used, closed; then the effect
    EditorLeftOpen,    // editor opened and used; the effect's close takes it down
};

// One round: every instance made, used as its entry says, and closed, both in an order of
// the seed's. The same seed gives the same round, so that containers of the test's own
// that keep their capacity (the window log) need no more of it the next time.
void playRound(unsigned seed) {
    std::mt19937 random(seed);
    memory::reset();
    const fxwin::WindowHandle host = memory::createHostWindow(640, 480);

    std::vector<float> left(512), right(512), outLeft(512), outRight(512);
    std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
    for (std::size_t i = 0; i < left.size(); ++i) {
        left[i] = sample(random);
        right[i] = sample(random);
    }
    float* ins[] = {left.data(), right.data()};
    float* outs[] = {outLeft.data(), outRight.data()};

    std::vector<std::unique_ptr<Plugin>> plugins;
    plugins.reserve(kInstances);
    std::uniform_int_distribution<int> pick(0, 3);
    for (int i = 0; i < kInstances; ++i) {
        plugins.push_back(Plugin::attach("squeezer", runMain));
        Plugin& plugin = *plugins.back();
        const Use use = static_cast<Use>(pick(random));
        if (use == Use::Closed) continue;
        plugin.open();
        plugin.setSampleRate(44100.0f);
        plugin.setBlockSize(512);
        plugin.resume();
        if (use != Use::Processed) {
            ASSERT_EQ(plugin.dispatch(opEditOpen, 0, 0, host), 1);
            const fxwin::WindowHandle window = memory::windows().back();
            memory::dispatchAll();
            // The meter opens its latency window, the logo the about picture; a press
            // elsewhere closes either, so one of them stays open for the close.
            const int meterX = 30, logoX = 250, y = 80;
            click(window, i % 2 ? meterX : logoX, y);
            click(window, i % 2 ? logoX : meterX, y);
        }
        for (int block = 0; block < 4; ++block) {
            plugin.setParameter(block + 1, 0.25f * static_cast<float>(block));
            plugin.processReplacing(ins, outs, 512);
        }
        if (use == Use::EditorClosedFirst) {
            plugin.dispatch(opEditIdle);
            plugin.dispatch(opEditClose);
        }
    }
    std::shuffle(plugins.begin(), plugins.end(), random);
    plugins.clear();
    // Nor do they leave windows or their class behind, which a real window system keeps
    // for the process.
    for (const fxwin::WindowHandle window : memory::windows())
        EXPECT_EQ(memory::info(window).alive, window == host) << memory::info(window).title;
    EXPECT_FALSE(memory::isClassRegistered("GenericWindowClass"));
    memory::reset();
}

TEST(SqueezerLifetime, InstancesClosedInRandomOrderLeaveNoMemoryBehind) {
    long before = 0;
    for (int round = 0; round < kRounds; ++round) {
        if (round == 1) before = liveBytes.load();
        playRound(12345);
        if (round >= 1) {
            EXPECT_EQ(liveBytes.load() - before, 0) << "round " << round;
            before = liveBytes.load();
        }
    }
}

} // namespace
