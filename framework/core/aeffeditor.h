// AEffEditor: the base of a plug-in's own editor window. The host asks for its size
// (opcode 13), hands over a parent window (14), sends idle calls while it is open (19)
// and closes it (15). A parameter change from any call is turned into exactly one
// redraw at the next idle call: postUpdate only marks, idle redraws.
//
// Revision 2 (FX_FRAMEWORK_REVISION) adds the window callbacks draw, mouse and key, two
// reserved slots and refreshLevels between idle and update.
//
// An editor reaches the effect only through its EditorHost, which the format that made it
// supplies: the legacy record's glue, or the LV2 user interface. Each format makes the
// editor when its host asks for one; plug-in binaries without a user interface never
// contain it.
//
// Threads: everything runs on the host's main (window) thread, except that postUpdate
// comes from whichever thread changes a parameter (the format calls it), and
// refreshLevels from processing.
#pragma once

#include "aeffect.h" // ERect

#include <atomic>
#include <cstdint>

class AudioEffect;

// What an editor asks of the format that shows it.
class EditorHost {
public:
    // Window thread: the value the host shows for parameter `index`.
    virtual float parameterValue(std::int32_t index) = 0;
    // Window thread: the user set parameter `index` to `value`: the effect takes it and the
    // host hears of it, as automation.
    virtual void editParameter(std::int32_t index, float value) = 0;
    // Window thread or processing: the level processing reported last.
    virtual float level() = 0;

protected:
    ~EditorHost() = default;
};

class AEffEditor {
public:
    explicit AEffEditor(EditorHost& host) : host(&host), hostWindow(nullptr), updatePending(0) {}
    virtual ~AEffEditor() = default;

    AEffEditor(const AEffEditor&) = delete;
    AEffEditor& operator=(const AEffEditor&) = delete;

    virtual std::int32_t getRect(ERect** rect) {
        *rect = nullptr;
        return 0;
    }
    virtual std::int32_t open(void* parentWindow) {
        hostWindow = parentWindow;
        return 0;
    }
    virtual void close() {}
    virtual void idle() {
        // Cleared first, so that a postUpdate arriving during update is kept.
        if (updatePending.exchange(0, std::memory_order_acquire)) update();
    }
#if FX_FRAMEWORK_REVISION >= 2
    virtual void draw(ERect*) {}
    virtual std::int32_t mouse(std::int32_t, std::int32_t) {
        return 0;
    }
    virtual std::int32_t key(std::int32_t) {
        return 0;
    }
    virtual void reservedA() {}
    virtual void reservedB() {}
    virtual void refreshLevels() {}
#endif
    virtual void update() {}
    // Any thread.
    virtual void postUpdate() {
        updatePending.store(1, std::memory_order_release);
    }

protected:
    EditorHost* host;
    void* hostWindow;
    std::atomic<std::int32_t> updatePending;
};

// The module's editor for `effect`, talking to `host`, or null where the module has none
// or it could not be made. A format calls it when its host first asks for an editor.
// Defined by a module with an editor; the others link no_editor.cpp.
AEffEditor* createEditor(AudioEffect& effect, EditorHost& host);
