/*
 * Implements the squeezer editor's controls, each drawing through its own BitmapStrip and taking
 * presses through mouse(x, y). Knobs and switches read their value from the host, send edits
 * through editParameter and then move their strip to the new frame; drags repeat while
 * dragContinues reports the button held, reading the pointer from editorMouse. VuMeter and
 * AboutBox open an extra window on a press and close it on a later one, on setWindow(nullptr) or
 * in their destructors. setWindow hands each control's window on to its strip, which draws into
 * it.
 */
#include "controls.h"

#include "compressor_editor.h"
#include "editor_state.h"
#include "loaded_module.h"

#include <cmath>
#include <cstring>

namespace squeezer {

namespace {

// Where the editor's extra windows open on the screen.
constexpr int kExtraWindowX = 100;
constexpr int kExtraWindowY = 100;
constexpr int kLatencyWindowSize = 200;

// Edges count as inside: a rect at x 10 with width 20 takes px from 10 through 30.
bool inside(const ControlRect& r, int px, int py) {
    return r.x <= px && px <= r.x + r.width && r.y <= py && py <= r.y + r.height;
}

} // namespace

Led::Led(int resourceId, ControlRect rect)
    : strip(resourceId, rect.x, rect.y, rect.width, rect.height) {}

Knob::Knob(EditorHost* host, int resourceId, int paramIndex, ControlRect rect)
    : host(host), strip(resourceId, rect.x, rect.y, rect.width, rect.height),
      paramIndex(paramIndex), rect(rect) {}

void Knob::draw() {
    strip.drawValue(host->parameterValue(paramIndex));
}

void Knob::update() {
    strip.updateValue(host->parameterValue(paramIndex));
}

// Traced: lower left gives phi 3pi/4, raw 0, value 0; straight left phi pi/2, value 1/6; straight
// up phi 2pi, raw 1, value 0.5; lower right phi 5pi/4, raw 2, value 1.
float Knob::valueAt(double px, double py, double cx, double cy) {
    const double pi = 4.0 * std::atan2(1.0, 1.0);
    // 0 (or 2 pi) straight above the centre, pi straight below, pi/2 to its left.
    const double phi = std::atan2(px - cx, py - cy) + pi;
    const double sweep = 3.0 * pi / 4.0;
    // The gap below the centre clamps in two halves: just left of straight down raw drops below 0
    // (value 0), just right it rises past 2 (phi pi+ε gives raw 7/3, value 1).
    const double raw = phi <= pi ? 1.0 - phi / sweep : 2.0 - (phi - 5.0 * pi / 4.0) / sweep;
    float value = static_cast<float>(0.5 * raw);
    if (value < 0.0f) value = 0.0f;
    if (value > 1.0f) value = 1.0f;
    return value;
}

void Knob::mouse(int x, int y) {
    if (!strip.hitTest(x, y)) return;
    const double cx = rect.x + rect.width * 0.5;
    const double cy = rect.y + rect.height * 0.5;
    // The first pass takes the press position before any message is pumped, so that a
    // click sets the value even when its release is already waiting in the queue.
    do {
        const EditorMouse& m = editorMouse();
        const float value = valueAt(m.x, m.y, cx, cy);
        host->editParameter(paramIndex, value);
        strip.updateValue(value);
    } while (dragContinues());
}

ToggleSwitch::ToggleSwitch(EditorHost* host, int resourceId, int paramIndex, ControlRect rect,
                           int mode, Led* led)
    : host(host), strip(resourceId, rect.x, rect.y, rect.width, rect.height),
      paramIndex(paramIndex), rect(rect), mode(mode), led(led) {}

void ToggleSwitch::draw() {
    const float value = host->parameterValue(paramIndex);
    strip.drawValue(value);
    if (led) led->drawValue(value);
}

void ToggleSwitch::update() {
    const float value = host->parameterValue(paramIndex);
    strip.updateValue(value);
    if (led) led->updateValue(value);
}

void ToggleSwitch::mouse(int x, int y) {
    if (!strip.hitTest(x, y)) return;
    // Exactly 0 becomes 1 and any other value becomes 0, so 0.5 switches to 0.
    const float next = host->parameterValue(paramIndex) == 0.0f ? 1.0f : 0.0f;
    constexpr float kPressed = 0.5f; // the middle frame: pressed button, both LEDs dark
    // Any mode other than 0 or 1 ignores the press.
    switch (mode) {
    case 0:
        host->editParameter(paramIndex, next);
        strip.updateValue(next);
        if (led) led->updateValue(next);
        break;
    case 1:
        host->editParameter(paramIndex, next);
        // The host already has the new value; only the frames wait for the release before showing
        // it.
        while (dragContinues()) {
            strip.drawValue(kPressed);
            if (led) led->updateValue(kPressed);
        }
        strip.updateValue(next);
        if (led) led->updateValue(next);
        break;
    default:
        break;
    }
}

VuMeter::VuMeter(EditorHost* host, int resourceId, ControlRect rect)
    : host(host), window(nullptr), latencyWindow(nullptr),
      strip(resourceId, rect.x, rect.y, rect.width, rect.height), rect(rect) {}

VuMeter::~VuMeter() {
    // Not left on the screen after the editor is gone.
    if (fxwin::isWindow(latencyWindow)) fxwin::destroyWindow(latencyWindow);
}

void VuMeter::mouse(int x, int y) {
    // The handle is not cleared after destroying, so whether a new window opens rests on isWindow
    // of the old handle.
    if (strip.hitTest(x, y) && !fxwin::isWindow(latencyWindow)) {
        latencyWindow = fxwin::createWindow(
            kEditorClassName, kLatencyTitle, fxwin::kStyleVisible, kExtraWindowX, kExtraWindowY,
            kLatencyWindowSize, kLatencyWindowSize, editorMouse().lastEditorWindow, hInstance);
    } else if (fxwin::isWindowEnabled(latencyWindow)) {
        fxwin::destroyWindow(latencyWindow);
    }
}

void VuMeter::draw() {
    const float vu = host->level();
    // Nothing is drawn while no editor window is stored, e.g. after setWindow(nullptr), though the
    // level is still read.
    if (window.load(std::memory_order_relaxed)) strip.drawValue(vu);
}

void VuMeter::update() {
    const float vu = host->level();
    if (window.load(std::memory_order_relaxed)) strip.updateValue(vu);
}

void VuMeter::setWindow(fxwin::WindowHandle newWindow) {
    window.store(newWindow, std::memory_order_relaxed);
    strip.setWindow(newWindow);
}

AboutBox::AboutBox(int resourceId, ControlRect hotRect, ControlRect pictureRect,
                   const char* titleText)
    : aboutWindow(nullptr), window(nullptr),
      strip(resourceId, pictureRect.x, pictureRect.y, pictureRect.width, pictureRect.height),
      hotRect(hotRect), pictureRect(pictureRect), title() {
    // title() zeroed the array, so the last byte stays the terminator; a longer title is cut to 63
    // characters.
    std::strncpy(title, titleText, kTitleSize - 1);
}

AboutBox::~AboutBox() {
    if (fxwin::isWindow(aboutWindow)) fxwin::destroyWindow(aboutWindow);
}

void AboutBox::draw() {
    // Frame 0 is the whole picture, painted only while its window is open and enabled.
    if (fxwin::isWindow(aboutWindow) && fxwin::isWindowEnabled(aboutWindow)) strip.drawValue(0.0f);
}

void AboutBox::mouse(int x, int y) {
    // The press must be inside the logo, in this editor's own window, and that window must be set;
    // a null window never matches.
    const bool onLogo = inside(hotRect, x, y) && editorMouse().buttonWindow == window && window;
    if (onLogo && !fxwin::isWindow(aboutWindow)) {
        aboutWindow = fxwin::createWindow(
            kEditorClassName, title, fxwin::kStyleVisible, kExtraWindowX, kExtraWindowY,
            pictureRect.width, pictureRect.height, editorMouse().lastEditorWindow, hInstance);
        // The editor paints the picture when the window asks for it.
        if (aboutWindow) fxwin::setUserData(aboutWindow, fxwin::getUserData(window));
        // From here the strip draws into the picture's window, not the editor's.
        strip.setWindow(aboutWindow);
    } else if (fxwin::isWindowEnabled(aboutWindow)) {
        // Any press that is not on the logo closes an open picture, and the strip loses its window
        // with it.
        fxwin::destroyWindow(aboutWindow);
        aboutWindow = nullptr;
        strip.setWindow(nullptr);
    }
}

void AboutBox::setWindow(fxwin::WindowHandle newWindow) {
    window = newWindow;
    // A non-null window only replaces the stored editor window; an open picture stays.
    if (!newWindow) {
        // The editor closed: its extra windows went with it.
        if (fxwin::isWindow(aboutWindow)) fxwin::destroyWindow(aboutWindow);
        aboutWindow = nullptr;
        strip.setWindow(nullptr);
    }
}

} // namespace squeezer
