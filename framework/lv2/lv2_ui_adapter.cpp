// The LV2 user interface of an effect with an editor of its own (class ui:X11UI): the
// effect's editor, opened inside the host's parent window. Compiled once per plug-in with
// FX_LV2_URI naming the plug-in; the interface's URI is that with FXLV2_UI_URI_SUFFIX.
// The binary exports `lv2ui_descriptor` only (lv2/ui_exports.map).
//
// The interface needs no access to the running plug-in, and never processes: it is the
// editor's host (EditorHost) over the plug-in's ports (lv2_ports.h), with an effect of its
// own for the descriptions only:
//  - a value the editor sets goes to the control port as the number the port carries,
//    once per number;
//  - a number the host reports on a control port becomes the value the editor shows, and
//    the editor follows it at its next idle call;
//  - the level port's number is the level the editor's meter shows.
//
// Features: ui:parent (required: the editor is a child window), ui:resize (optional: told
// the editor's size). Extension: ui:idleInterface, whose idle call is the editor's idle
// call, which also handles the editor windows' pending events.
#include "aeffeditor.h"
#include "audioeffect.h"
#include "lv2_ports.h"
#include "message_box_sink.h"

#include <X11/Xlib.h>
#include <lv2/ui/ui.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#ifndef FX_LV2_URI
#error "FX_LV2_URI must name the plug-in"
#endif

namespace {

struct HostFeatures {
    void* parent = nullptr;
    const LV2UI_Resize* resize = nullptr;
};

HostFeatures featuresOf(const LV2_Feature* const* features) {
    HostFeatures found;
    for (std::size_t f = 0; features && features[f]; ++f) {
        const char* uri = features[f]->URI;
        void* data = features[f]->data;
        if (!uri || !data) continue;
        if (std::strcmp(uri, LV2_UI__parent) == 0)
            found.parent = data;
        else if (std::strcmp(uri, LV2_UI__resize) == 0)
            found.resize = static_cast<const LV2UI_Resize*>(data);
    }
    return found;
}

struct Interface final : EditorHost {
    // The effect as the module makes it, for its descriptions; it never processes.
    std::unique_ptr<AudioEffect> effect;
    std::unique_ptr<AEffEditor> editor;
    fxlv2::Layout layout;
    LV2UI_Write_Function write = nullptr;
    LV2UI_Controller controller = nullptr;
    // Per parameter: the number its port carries as far as we know (from the host's
    // reports and our own writes), NaN before either. A drag hands the same value over
    // many times; the port hears of each number once.
    std::unique_ptr<float[]> portNumbers;
    // Per parameter: the value the editor shows, and the value a new instance holds,
    // which the port's default stands for.
    std::unique_ptr<float[]> values;
    std::unique_ptr<float[]> freshValues;
    // The level the plug-in's level port reported last.
    float meterLevel = 0.0f;
    bool editorOpen = false;

    ~Interface() {
        if (editorOpen) editor->close();
    }

    const params::Parameter* parameterAt(std::int32_t index) const {
        return index >= 0 && static_cast<std::uint32_t>(index) < layout.controls
                   ? &effect->parameterDescriptions()[index]
                   : nullptr;
    }

    // EditorHost.
    float parameterValue(std::int32_t index) override {
        const params::Parameter* parameter = parameterAt(index);
        if (!parameter) return 0.0f;
        return parameter->readBack ? parameter->readBack(values[index]) : values[index];
    }
    void editParameter(std::int32_t index, float value) override {
        const params::Parameter* parameter = parameterAt(index);
        if (!parameter) return;
        values[index] = value;
        if (editor) editor->postUpdate();
        const float number = fxlv2::portNumber(*parameter, value);
        if (number == portNumbers[index]) return;
        portNumbers[index] = number;
        if (write)
            write(controller, layout.firstControl() + static_cast<std::uint32_t>(index),
                  sizeof number, 0, &number);
    }
    float level() override { return meterLevel; }

    void numberFromHost(std::uint32_t port, float number) {
        if (port >= layout.firstControl() && port < layout.levelPort()) {
            if (std::isnan(number)) return;
            const std::uint32_t index = port - layout.firstControl();
            portNumbers[index] = number;
            values[index] = fxlv2::portValue(*parameterAt(static_cast<std::int32_t>(index)), number,
                                             freshValues[index]);
        } else if (layout.levelOutput && port == layout.levelPort()) {
            // A level is a gain reduction from 0 up; anything else shows as none.
            const bool valid = number > 0.0f && number <= std::numeric_limits<float>::max();
            meterLevel = valid ? number : 0.0f;
        } else {
            return;
        }
        if (editor) editor->postUpdate();
    }
};

// A connection of our own that looks at the windows inside the host's parent, to find
// the one the editor makes there (the window system's connection is its own business).
// X errors on it (a parent that is no window, say) are expected and ignored; those of
// every other connection go to the handler that was there before, which is back once the
// look is over. No look lasts while the editor opens: the window system puts its own
// handler in front of whichever it finds, and ours must not be the one it finds.
class WindowLook {
public:
    WindowLook() : display(XOpenDisplay(nullptr)) {
        if (!display) return;
        looking = display;
        handlerBefore = XSetErrorHandler(ignoreOurErrors);
    }
    ~WindowLook() {
        if (!display) return;
        XSync(display, False);
        // Handed back, unless someone else has replaced ours since.
        XErrorHandler current = XSetErrorHandler(handlerBefore);
        if (current != ignoreOurErrors) XSetErrorHandler(current);
        looking = nullptr;
        XCloseDisplay(display);
    }
    WindowLook(const WindowLook&) = delete;
    WindowLook& operator=(const WindowLook&) = delete;

    explicit operator bool() const { return display != nullptr; }

    // The children of `parent`, bottom to top; none where it is no window.
    std::vector<Window> childrenOf(Window parent) const {
        std::vector<Window> found;
        Window root = 0, parentOfParent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(display, parent, &root, &parentOfParent, &children, &count))
            found.assign(children, children + count);
        if (children) XFree(children);
        return found;
    }

private:
    static int ignoreOurErrors(Display* from, XErrorEvent* error) {
        if (from == looking) return 0;
        return handlerBefore ? handlerBefore(from, error) : 0;
    }
    static inline Display* looking = nullptr;
    static inline XErrorHandler handlerBefore = nullptr;

    Display* display;
};

// The children of `parent`, bottom to top; none where it is no window.
std::vector<Window> childrenOf(Window parent) {
    const WindowLook look;
    return look ? look.childrenOf(parent) : std::vector<Window>{};
}

// The topmost child of `parent` that is not among `before`: the window the editor made
// there. The editor's connection has sent its request before we ask, but the server may
// serve our connection first: asked again for a while. 0 where none appears.
Window newChildOf(Window parent, const std::vector<Window>& before) {
    const WindowLook look;
    if (!look) return 0;
    constexpr int kTries = 50;
    for (int attempt = 0; attempt < kTries; ++attempt) {
        const std::vector<Window> now = look.childrenOf(parent);
        for (auto child = now.rbegin(); child != now.rend(); ++child)
            if (std::find(before.begin(), before.end(), *child) == before.end()) return *child;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return 0;
}

LV2UI_Handle instantiate(const LV2UI_Descriptor*, const char* pluginUri, const char*,
                         LV2UI_Write_Function write, LV2UI_Controller controller,
                         LV2UI_Widget* widget, const LV2_Feature* const* features) {
    if (pluginUri && std::strcmp(pluginUri, FX_LV2_URI) != 0) return nullptr;
    const HostFeatures found = featuresOf(features);
    if (!found.parent) return nullptr;

    std::unique_ptr<Interface> ui(new (std::nothrow) Interface);
    if (!ui) return nullptr;
    ui->write = write;
    ui->controller = controller;
    // Messages the effect shows as it is made go to standard error, never into a window.
    fxplatform::setMessageSink(nullptr, nullptr);
    ui->effect.reset(createEffect());
    if (!ui->effect || !ui->effect->isComplete() || !ui->effect->hasEditor()) return nullptr;
    ui->layout = fxlv2::layoutOf(*ui->effect);
    const std::size_t controls = ui->layout.controls;
    ui->portNumbers.reset(new (std::nothrow) float[controls + 1]);
    ui->values.reset(new (std::nothrow) float[controls + 1]);
    ui->freshValues.reset(new (std::nothrow) float[controls + 1]);
    if (!ui->portNumbers || !ui->values || !ui->freshValues) return nullptr;
    for (std::uint32_t index = 0; index < ui->layout.controls; ++index) {
        ui->portNumbers[index] = std::numeric_limits<float>::quiet_NaN();
        ui->freshValues[index] = ui->effect->settingValue(static_cast<std::int32_t>(index));
        ui->values[index] = ui->freshValues[index];
    }

    ui->editor.reset(createEditor(*ui->effect, *ui));
    if (!ui->editor) return nullptr;
    ERect* rect = nullptr;
    if (!ui->editor->getRect(&rect) || !rect) return nullptr;
    const int width = rect->right - rect->left;
    const int height = rect->bottom - rect->top;
    if (width <= 0 || height <= 0) return nullptr;
    // The widget is the editor's window; where the editor makes none (the parent is no
    // window), there is no interface.
    const auto parent = static_cast<Window>(reinterpret_cast<std::uintptr_t>(found.parent));
    const std::vector<Window> before = childrenOf(parent);
    if (!ui->editor->open(found.parent)) return nullptr;
    ui->editorOpen = true;
    const Window editorWindow = newChildOf(parent, before);
    if (!editorWindow) return nullptr;
    if (widget) *widget = reinterpret_cast<LV2UI_Widget>(static_cast<std::uintptr_t>(editorWindow));

    if (found.resize && found.resize->ui_resize)
        found.resize->ui_resize(found.resize->handle, width, height);
    return ui.release();
}

void cleanup(LV2UI_Handle handle) {
    delete static_cast<Interface*>(handle);
}

void portEvent(LV2UI_Handle handle, std::uint32_t port, std::uint32_t bufferSize,
               std::uint32_t format, const void* buffer) {
    // Control ports carry one float (format 0); nothing else reaches them.
    if (!handle || !buffer || format != 0 || bufferSize != sizeof(float)) return;
    float number = 0.0f;
    std::memcpy(&number, buffer, sizeof number);
    static_cast<Interface*>(handle)->numberFromHost(port, number);
}

int idle(LV2UI_Handle handle) {
    if (!handle) return 0;
    auto* ui = static_cast<Interface*>(handle);
    ui->editor->idle();
    return 0;
}

const LV2UI_Idle_Interface kIdleInterface = {idle};

const void* extensionData(const char* uri) {
    if (uri && std::strcmp(uri, LV2_UI__idleInterface) == 0) return &kIdleInterface;
    return nullptr;
}

const LV2UI_Descriptor kDescriptor = {FX_LV2_URI FXLV2_UI_URI_SUFFIX, instantiate, cleanup,
                                      portEvent, extensionData};

} // namespace

LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor(std::uint32_t index) {
    return index == 0 ? &kDescriptor : nullptr;
}
