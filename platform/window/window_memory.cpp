// The in-memory backend (window_memory.h). Window objects are never freed before reset,
// so a stale handle is always safe to look at: it just reads as not a window.
#include "window_memory.h"

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

// One window, never freed before reset. number is its 1-based place in creation order, pixels is a
// width-by-height row-major surface, and owner is set only for windows without the child style, so
// destroying their parent also destroys them.
struct fxwin::WindowObject {
    int number;
    memory::WindowInfo info;
    WindowProcedure procedure = nullptr;
    WindowHandle owner = nullptr;
    std::intptr_t userData = 0;
    bool enabled = true;
    std::vector<std::uint32_t> pixels;
};

// Points at a resource that findPictureResource returned; deletePicture frees only this object,
// not the resource.
struct fxwin::PictureObject {
    const PictureResource* resource;
};

// A context from getDC draws into its window; one from createCompatibleDC has no window and serves
// only as a bitBlt source for its selected picture.
struct fxwin::DrawingContextObject {
    WindowHandle window = nullptr; // a window's context; null for a memory context
    PictureHandle selected = nullptr;
};

namespace fxwin {

namespace {

// The backend's single shared state, guarded by mutex. windows only grows until reset, so numbers
// are not reused and a stale handle still matches its dead entry. calls is the log tests read, and
// queueEmpty runs when peekMessage finds nothing.
struct State {
    std::mutex mutex;
    std::vector<std::unique_ptr<WindowObject>> windows;
    std::map<std::string, WindowProcedure> classes;
    std::deque<Message> queue;
    std::vector<std::string> calls;
    WindowHandle captured = nullptr;
    std::function<void()> queueEmpty;
};

// A function-local static, built on first use from whichever thread comes first.
State& state() {
    static State s;
    return s;
}

using Lock = std::lock_guard<std::mutex>;

// With the lock held.
bool alive(const State& s, WindowHandle w) {
    // Handles are compared by address only, so a handle missing from the list is never
    // dereferenced.
    if (!w) return false;
    for (const auto& window : s.windows)
        if (window.get() == w) return window->info.alive;
    return false;
}

void log(State& s, std::string entry) {
    s.calls.push_back(std::move(entry));
}

// Marks the window dead, drops capture and its pending messages, then destroys every live child
// and every window it owns, depth first. The alive check keeps a window that is already dead from
// being destroyed and logged twice.
void destroyLocked(State& s, WindowHandle w) {
    w->info.alive = false;
    log(s, "destroyWindow " + std::to_string(w->number));
    if (s.captured == w) s.captured = nullptr;
    std::erase_if(s.queue, [w](const Message& m) { return m.window == w; });
    for (const auto& other : s.windows)
        if (other->info.alive && (other->info.parent == w || other->owner == w))
            destroyLocked(s, other.get());
}

// The caller holds the lock. For example, the third window made gets number 3, and a 4 by 2 window
// gets 8 pixels; negative sizes give an empty surface.
WindowHandle make(State& s, const std::string& className, const std::string& title,
                  std::uint32_t style, int x, int y, int width, int height, WindowHandle parent,
                  WindowProcedure procedure) {
    auto window = std::make_unique<WindowObject>();
    window->number = static_cast<int>(s.windows.size()) + 1;
    window->info = {className, title, style, x, y, width, height, parent, true};
    window->procedure = procedure;
    if (!(style & kStyleChild)) window->owner = parent;
    window->pixels.assign(static_cast<std::size_t>(std::max(width, 0)) * std::max(height, 0),
                          memory::kButtonFace);
    WindowHandle handle = window.get();
    s.windows.push_back(std::move(window));
    return handle;
}

} // namespace

// A duplicate name is still logged, but it keeps its first procedure and the call returns false.
bool registerClass(const WindowClass& windowClass) {
    State& s = state();
    Lock lock(s.mutex);
    log(s, std::string("registerClass ") + windowClass.name);
    return s.classes.emplace(windowClass.name, windowClass.procedure).second;
}

bool unregisterClass(const char* name, void*) {
    State& s = state();
    Lock lock(s.mutex);
    log(s, std::string("unregisterClass ") + name);
    return s.classes.erase(name) > 0;
}

// Fails, with a logged line carrying the title, for an unknown class, a child whose parent is null
// or dead, or a negative size.
WindowHandle createWindow(const char* className, const char* title, std::uint32_t style, int x,
                          int y, int width, int height, WindowHandle parent, void*) {
    State& s = state();
    Lock lock(s.mutex);
    const auto found = s.classes.find(className);
    const bool childWithoutParent = (style & kStyleChild) && !alive(s, parent);
    if (found == s.classes.end() || childWithoutParent || width < 0 || height < 0) {
        log(s, std::string("createWindow failed \"") + title + "\"");
        return nullptr;
    }
    WindowHandle w = make(s, className, title, style, x, y, width, height, parent, found->second);
    log(s, "createWindow " + std::to_string(w->number) + " \"" + title + "\"");
    // A visible window asks to be painted once it is shown.
    if (style & kStyleVisible) s.queue.push_back({w, kMessagePaint, 0, 0});
    return w;
}

bool destroyWindow(WindowHandle window) {
    State& s = state();
    Lock lock(s.mutex);
    if (!alive(s, window)) return false;
    destroyLocked(s, window);
    return true;
}

bool isWindow(WindowHandle window) {
    State& s = state();
    Lock lock(s.mutex);
    return alive(s, window);
}

bool isWindowEnabled(WindowHandle window) {
    State& s = state();
    Lock lock(s.mutex);
    return alive(s, window) && window->enabled;
}

// Returns the previous value; a dead or unknown window stores nothing and gives 0.
std::intptr_t setUserData(WindowHandle window, std::intptr_t data) {
    State& s = state();
    Lock lock(s.mutex);
    if (!alive(s, window)) return 0;
    return std::exchange(window->userData, data);
}

std::intptr_t getUserData(WindowHandle window) {
    State& s = state();
    Lock lock(s.mutex);
    return alive(s, window) ? window->userData : 0;
}

MessageData defaultProcedure(WindowHandle, std::uint32_t, MessageParam, MessageData) {
    return 0;
}

// The paint rectangle covers the whole window. getDC is called after the lock is released because
// it takes the same non-recursive mutex; for a dead window the log shows 0 and the context is
// null.
DrawingContext beginPaint(WindowHandle window, PaintInfo* paint) {
    State& s = state();
    {
        Lock lock(s.mutex);
        log(s, "beginPaint " + std::to_string(alive(s, window) ? window->number : 0));
        if (paint && alive(s, window))
            *paint = {nullptr, 0, 0, window->info.width, window->info.height};
    }
    DrawingContext context = getDC(window);
    if (paint) paint->context = context;
    return context;
}

// The context is released before the lock is taken, and endPaint is logged even when there was no
// context.
void endPaint(WindowHandle window, const PaintInfo* paint) {
    if (paint && paint->context) releaseDC(window, paint->context);
    State& s = state();
    Lock lock(s.mutex);
    log(s, "endPaint");
}

void setCapture(WindowHandle window) {
    State& s = state();
    Lock lock(s.mutex);
    if (!alive(s, window)) return;
    s.captured = window;
    log(s, "setCapture " + std::to_string(window->number));
}

void releaseCapture() {
    State& s = state();
    Lock lock(s.mutex);
    s.captured = nullptr;
    log(s, "releaseCapture");
}

// A null window matches any window, and first and last both 0 match any message number; the first
// match in posting order is removed. With no match, the hook is copied under the lock and run
// after it, so the hook may post messages, which takes the lock again.
bool peekMessage(Message* message, WindowHandle window, std::uint32_t first, std::uint32_t last) {
    State& s = state();
    std::function<void()> hook;
    {
        Lock lock(s.mutex);
        const bool anyNumber = first == 0 && last == 0;
        for (auto it = s.queue.begin(); it != s.queue.end(); ++it) {
            if (window && it->window != window) continue;
            if (!anyNumber && (it->message < first || it->message > last)) continue;
            *message = *it;
            s.queue.erase(it);
            return true;
        }
        hook = s.queueEmpty;
    }
    if (hook) hook();
    return false;
}

void translateMessage(const Message*) {}

// The procedure is read under the lock and called outside it, so it may call back into this
// backend; a message for a dead window is dropped with result 0.
MessageData dispatchMessage(const Message* message) {
    WindowProcedure procedure = nullptr;
    {
        State& s = state();
        Lock lock(s.mutex);
        if (!alive(s, message->window)) return 0;
        procedure = message->window->procedure;
    }
    return procedure
               ? procedure(message->window, message->message, message->wParam, message->lParam)
               : 0;
}

PictureHandle loadPicture(void*, int resourceId) {
    const PictureResource* resource = findPictureResource(resourceId);
    if (!resource) return nullptr;
    return new PictureObject{resource};
}

int pictureWidth(PictureHandle picture) {
    return picture ? picture->resource->width : 0;
}

void deletePicture(PictureHandle picture) {
    delete picture;
}

// The address lookup lets an unknown handle log 0 without being dereferenced, while a dead window
// still logs its number.
DrawingContext getDC(WindowHandle window) {
    State& s = state();
    Lock lock(s.mutex);
    // Logged whether or not the window is still there: drawing into a window that is gone
    // shows nothing, but a test must still see that something tried.
    const bool known = std::any_of(s.windows.begin(), s.windows.end(),
                                   [window](const auto& w) { return w.get() == window; });
    log(s, "getDC " + std::to_string(known ? window->number : 0) +
               (alive(s, window) ? "" : " (not a window)"));
    if (!alive(s, window)) return nullptr;
    return new DrawingContextObject{window, nullptr};
}

void releaseDC(WindowHandle, DrawingContext context) {
    delete context;
}

// This memory context is refused by bitBlt as a target, because its null window is not alive.
DrawingContext createCompatibleDC(DrawingContext) {
    return new DrawingContextObject{};
}

// Returns the previous selection so the caller can put it back; a null context selects nothing.
PictureHandle selectPicture(DrawingContext context, PictureHandle picture) {
    if (!context) return nullptr;
    return std::exchange(context->selected, picture);
}

// Copies pixel by pixel, skipping any pixel outside the picture or the window. For example, a
// 10-pixel-wide picture with sourceX 8 and width 5 copies only source columns 8 and 9. Returns
// true once the call is valid, even when nothing lands.
bool bitBlt(DrawingContext target, int x, int y, int width, int height, DrawingContext source,
            int sourceX, int sourceY) {
    if (!target || !source || !source->selected) return false;
    State& s = state();
    Lock lock(s.mutex);
    WindowHandle w = target->window;
    if (!alive(s, w)) return false;
    const PictureResource& p = *source->selected->resource;
    log(s, "bitBlt " + std::to_string(w->number) + " " + std::to_string(x) + " " +
               std::to_string(y) + " " + std::to_string(width) + " " + std::to_string(height) +
               " <- " + std::to_string(p.id) + " " + std::to_string(sourceX) + " " +
               std::to_string(sourceY));
    // Clipped to the picture and to the window, as the system clips.
    for (int row = 0; row < height; ++row) {
        const int sy = sourceY + row, ty = y + row;
        if (sy < 0 || sy >= p.height || ty < 0 || ty >= w->info.height) continue;
        for (int column = 0; column < width; ++column) {
            const int sx = sourceX + column, tx = x + column;
            if (sx < 0 || sx >= p.width || tx < 0 || tx >= w->info.width) continue;
            w->pixels[static_cast<std::size_t>(ty) * w->info.width + tx] =
                p.pixels[static_cast<std::size_t>(sy) * p.width + sx];
        }
    }
    return true;
}

void deleteDC(DrawingContext context) {
    delete context;
}

namespace memory {

// Bypasses createWindow, so there is no class, procedure, log line or paint message, although the
// style is visible. The window has no parent and no owner.
WindowHandle createHostWindow(int width, int height) {
    State& s = state();
    Lock lock(s.mutex);
    WindowHandle w = make(s, "host", "host", kStyleVisible, 0, 0, width, height, nullptr, nullptr);
    return w;
}

// A dead window still reports its info, with alive false; an unknown handle gives a default
// WindowInfo.
WindowInfo info(WindowHandle window) {
    State& s = state();
    Lock lock(s.mutex);
    for (const auto& w : s.windows)
        if (w.get() == window) return w->info;
    return {};
}

std::vector<WindowHandle> windows() {
    State& s = state();
    Lock lock(s.mutex);
    std::vector<WindowHandle> all;
    for (const auto& w : s.windows)
        all.push_back(w.get());
    return all;
}

// Only live windows, in creation order.
std::vector<WindowHandle> windowsTitled(const std::string& title) {
    State& s = state();
    Lock lock(s.mutex);
    std::vector<WindowHandle> found;
    for (const auto& w : s.windows)
        if (w->info.alive && w->info.title == title) found.push_back(w.get());
    return found;
}

// A copy of the pixels; a dead window keeps its last pixels.
std::vector<std::uint32_t> surface(WindowHandle window) {
    State& s = state();
    Lock lock(s.mutex);
    for (const auto& w : s.windows)
        if (w.get() == window) return w->pixels;
    return {};
}

// Returns 0 for an unknown window or a point outside it.
std::uint32_t pixel(WindowHandle window, int x, int y) {
    State& s = state();
    Lock lock(s.mutex);
    for (const auto& w : s.windows)
        if (w.get() == window && x >= 0 && y >= 0 && x < w->info.width && y < w->info.height)
            return w->pixels[static_cast<std::size_t>(y) * w->info.width + x];
    return 0;
}

void fill(WindowHandle window, std::uint32_t colour) {
    State& s = state();
    Lock lock(s.mutex);
    for (const auto& w : s.windows)
        if (w.get() == window) std::fill(w->pixels.begin(), w->pixels.end(), colour);
}

// Replaces any earlier hook; an empty function removes it.
void onQueueEmpty(std::function<void()> hook) {
    State& s = state();
    Lock lock(s.mutex);
    s.queueEmpty = std::move(hook);
}

void postMessage(WindowHandle window, std::uint32_t message, MessageParam wParam,
                 MessageData lParam) {
    State& s = state();
    Lock lock(s.mutex);
    s.queue.push_back({window, message, wParam, lParam});
}

void postMouse(WindowHandle window, std::uint32_t message, int x, int y) {
    postMessage(window, message, 0, pointData(x, y));
}

// Runs until peekMessage finds nothing, so messages that procedures post during dispatch are
// handled in the same call. The hook runs once, on the failing peek, and anything it posts stays
// queued. The count includes messages dropped for dead windows.
int dispatchAll() {
    int count = 0;
    Message m;
    while (peekMessage(&m, nullptr, 0, 0)) {
        translateMessage(&m);
        dispatchMessage(&m);
        ++count;
    }
    return count;
}

std::size_t pendingMessages() {
    State& s = state();
    Lock lock(s.mutex);
    return s.queue.size();
}

bool isClassRegistered(const std::string& name) {
    State& s = state();
    Lock lock(s.mutex);
    return s.classes.count(name) > 0;
}

WindowHandle capture() {
    State& s = state();
    Lock lock(s.mutex);
    return s.captured;
}

std::vector<std::string> calls() {
    State& s = state();
    Lock lock(s.mutex);
    return s.calls;
}

void clearCalls() {
    State& s = state();
    Lock lock(s.mutex);
    s.calls.clear();
}

// Counts entries that start with prefix, so "createWindow" also counts the "createWindow failed"
// lines.
int countCalls(const std::string& prefix) {
    State& s = state();
    Lock lock(s.mutex);
    return static_cast<int>(
        std::count_if(s.calls.begin(), s.calls.end(), [&](const std::string& c) {
            return c.compare(0, prefix.size(), prefix) == 0;
        }));
}

// Frees every window object, so numbering starts again from 1. Classes, queue, log, capture and
// hook are cleared as well; pictures and contexts are left alone.
void reset() {
    State& s = state();
    Lock lock(s.mutex);
    s.windows.clear();
    s.classes.clear();
    s.queue.clear();
    s.calls.clear();
    s.captured = nullptr;
    s.queueEmpty = nullptr;
}

} // namespace memory

} // namespace fxwin
