// lv2_ui_host: a small LV2 host for one X11 user interface, for tests on an X server
// (Xvfb). It loads the UI binary itself, makes a top-level window as the UI's parent and
// drives the UI with idle calls, as a host embedding an X11 UI does.
//
//   lv2_ui_host UI_BINARY UI_URI PLUGIN_URI [--seconds N]
//
// First it checks the UI against calls a host may make in any order, none of which may
// crash or end the process: an instance refused without a parent, without any feature,
// for another plug-in, and in a parent that is no window; an instance made and cleaned up
// at once; bad port events (ports beyond the last, other sizes and formats, no buffer,
// NaN and infinities); two instances open at once; the parent destroyed before cleanup. Then it
// opens the UI for good and says so:
//
//   open WIDTH HEIGHT            the size the UI asked for (ui:resize)
//
// and from then on prints each control-port write of the UI and takes commands on
// standard input, one a line:
//
//   write PORT NUMBER            (printed) the UI wrote NUMBER to the control port PORT
//   event PORT NUMBER            (command) a port event with that number
//   quit                         (command) cleans up and exits; so does the end of input
//
// Exits 0 when all went well, 1 on a failed check, 2 on bad arguments.
#include <X11/Xlib.h>
#include <dlfcn.h>
#include <lv2/ui/ui.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr auto kIdlePeriod = std::chrono::milliseconds(10);

struct Host {
    Display* display = nullptr;
    Window parent = 0;
    const LV2UI_Descriptor* descriptor = nullptr;
    const char* pluginUri = nullptr;
    const char* bundle = nullptr;
    int requestedWidth = 0, requestedHeight = 0;
    // While true, every write is printed.
    bool printWrites = false;
    int writes = 0;
};

void onWrite(LV2UI_Controller controller, std::uint32_t port, std::uint32_t size,
             std::uint32_t protocol, const void* buffer) {
    auto* host = static_cast<Host*>(controller);
    ++host->writes;
    if (!host->printWrites) return;
    if (protocol != 0 || size != sizeof(float) || !buffer) {
        std::printf("bad write to port %u: size %u, protocol %u\n", port, size, protocol);
    } else {
        float number = 0.0f;
        std::memcpy(&number, buffer, sizeof number);
        std::printf("write %u %.9g\n", port, double(number));
    }
    std::fflush(stdout);
}

int onResize(LV2UI_Feature_Handle handle, int width, int height) {
    auto* host = static_cast<Host*>(handle);
    host->requestedWidth = width;
    host->requestedHeight = height;
    return 0;
}

struct Features {
    LV2_Feature parent;
    LV2_Feature resize;
    LV2_Feature idle;
    LV2UI_Resize resizeData;
    const LV2_Feature* all[4];
    const LV2_Feature* parentOnly[2];
    const LV2_Feature* withoutParent[3];

    explicit Features(Host& host) {
        resizeData = {&host, onResize};
        parent = {LV2_UI__parent,
                  reinterpret_cast<void*>(static_cast<std::uintptr_t>(host.parent))};
        resize = {LV2_UI__resize, &resizeData};
        // The idle feature has no data: the UI's extension data is what the host calls.
        idle = {LV2_UI__idleInterface, nullptr};
        all[0] = &parent;
        all[1] = &resize;
        all[2] = &idle;
        all[3] = nullptr;
        parentOnly[0] = &parent;
        parentOnly[1] = nullptr;
        withoutParent[0] = &resize;
        withoutParent[1] = &idle;
        withoutParent[2] = nullptr;
    }
};

struct Instance {
    LV2UI_Handle handle = nullptr;
    LV2UI_Widget widget = nullptr;
};

Instance instantiate(Host& host, const char* pluginUri, const LV2_Feature* const* features) {
    Instance made;
    made.handle = host.descriptor->instantiate(host.descriptor, pluginUri, host.bundle, onWrite,
                                               &host, &made.widget, features);
    return made;
}

const LV2UI_Idle_Interface* idleOf(const Host& host) {
    if (!host.descriptor->extension_data) return nullptr;
    return static_cast<const LV2UI_Idle_Interface*>(
        host.descriptor->extension_data(LV2_UI__idleInterface));
}

// Idle calls and the host's own events for `duration`.
void runIdle(Host& host, Instance& instance, std::chrono::milliseconds duration) {
    const LV2UI_Idle_Interface* idle = idleOf(host);
    const auto end = std::chrono::steady_clock::now() + duration;
    do {
        while (XPending(host.display)) {
            XEvent event;
            XNextEvent(host.display, &event);
        }
        if (idle && instance.handle) idle->idle(instance.handle);
        std::this_thread::sleep_for(kIdlePeriod);
    } while (std::chrono::steady_clock::now() < end);
}

bool failed(const char* what) {
    std::fprintf(stderr, "lv2_ui_host: %s\n", what);
    return false;
}

// Whether `widget` is a window inside the parent.
bool insideParent(Host& host, LV2UI_Widget widget) {
    const auto id = static_cast<Window>(reinterpret_cast<std::uintptr_t>(widget));
    Window root = 0, parentOfWidget = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!id || !XQueryTree(host.display, id, &root, &parentOfWidget, &children, &count))
        return false;
    if (children) XFree(children);
    return parentOfWidget == host.parent;
}

// Port events a host may send that carry nothing a UI can use, or numbers beyond every
// range, to every port there may be.
void sendOddEvents(Host& host, Instance& instance) {
    const float numbers[] = {std::numeric_limits<float>::quiet_NaN(),
                             std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(),
                             std::numeric_limits<float>::max(),
                             -std::numeric_limits<float>::max(),
                             -1.0f,
                             0.0f,
                             1e-30f};
    const double both[] = {1.0, 2.0};
    for (std::uint32_t port = 0; port < 64; ++port) {
        for (float number : numbers)
            host.descriptor->port_event(instance.handle, port, sizeof number, 0, &number);
        host.descriptor->port_event(instance.handle, port, sizeof numbers[0], 0, nullptr);
        host.descriptor->port_event(instance.handle, port, 0, 0, &numbers[0]);
        host.descriptor->port_event(instance.handle, port, sizeof both, 0, both);
        host.descriptor->port_event(instance.handle, port, sizeof numbers[0], 12345, &numbers[0]);
    }
    const float one = 1.0f;
    host.descriptor->port_event(instance.handle, std::numeric_limits<std::uint32_t>::max(),
                                sizeof one, 0, &one);
}

bool runChecks(Host& host, Features& features) {
    // Refused, cleanly: no parent, no features at all, another plug-in.
    Instance refused = instantiate(host, host.pluginUri, features.withoutParent);
    if (refused.handle) return failed("an instance was made without a parent");
    refused = instantiate(host, host.pluginUri, nullptr);
    if (refused.handle) return failed("an instance was made without features");
    refused = instantiate(host, "urn:fxsuite:no-such-plugin", features.all);
    if (refused.handle) return failed("an instance was made for another plug-in");
    // A parent that is no window (any more): the X errors must not end the process.
    const Window gone = XCreateSimpleWindow(host.display, host.parent, 0, 0, 10, 10, 0, 0, 0);
    XDestroyWindow(host.display, gone);
    XSync(host.display, False);
    LV2_Feature goneParent = {LV2_UI__parent,
                              reinterpret_cast<void*>(static_cast<std::uintptr_t>(gone))};
    const LV2_Feature* withGoneParent[] = {&goneParent, &features.idle, nullptr};
    refused = instantiate(host, host.pluginUri, withGoneParent);
    if (refused.handle) return failed("an instance was made in a parent that is no window");

    // Made with the parent alone, and cleaned up at once.
    Instance bare = instantiate(host, host.pluginUri, features.parentOnly);
    if (!bare.handle) return failed("no instance with the parent alone");
    host.descriptor->cleanup(bare.handle);

    // Odd port events before the first idle call, between idle calls and after the last,
    // with a second instance open beside the first.
    Instance first = instantiate(host, host.pluginUri, features.all);
    if (!first.handle) return failed("no instance with every feature");
    sendOddEvents(host, first);
    Instance second = instantiate(host, host.pluginUri, features.all);
    if (!second.handle) return failed("no second instance beside the first");
    runIdle(host, first, std::chrono::milliseconds(30));
    sendOddEvents(host, second);
    runIdle(host, second, std::chrono::milliseconds(30));
    host.descriptor->cleanup(first.handle);
    sendOddEvents(host, second);
    runIdle(host, second, std::chrono::milliseconds(30));
    host.descriptor->cleanup(second.handle);

    // The host's window gone before the UI is cleaned up, as when a host closes the window
    // first: idle calls and the cleanup after it.
    const Window doomed = XCreateSimpleWindow(host.display, host.parent, 0, 0, 320, 120, 0, 0, 0);
    XMapWindow(host.display, doomed);
    XSync(host.display, False);
    LV2_Feature doomedParent = {LV2_UI__parent,
                                reinterpret_cast<void*>(static_cast<std::uintptr_t>(doomed))};
    const LV2_Feature* inDoomedParent[] = {&doomedParent, &features.idle, nullptr};
    Instance orphan = instantiate(host, host.pluginUri, inDoomedParent);
    if (!orphan.handle) return failed("no instance in a window of the host's");
    runIdle(host, orphan, std::chrono::milliseconds(20));
    XDestroyWindow(host.display, doomed);
    XSync(host.display, False);
    runIdle(host, orphan, std::chrono::milliseconds(20));
    sendOddEvents(host, orphan);
    host.descriptor->cleanup(orphan.handle);
    if (host.writes != 0) return failed("port events made the UI write to the plug-in");
    return true;
}

// Takes one command line off standard input; false at its end or at `quit`.
bool takeCommand(Host& host, Instance& instance, std::string& pending, bool& ok) {
    char buffer[256];
    const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) return true;
    if (got <= 0) return false;
    pending.append(buffer, static_cast<std::size_t>(got));
    std::size_t end;
    while ((end = pending.find('\n')) != std::string::npos) {
        const std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        unsigned port = 0;
        float number = 0.0f;
        if (line == "quit") return false;
        if (std::sscanf(line.c_str(), "event %u %f", &port, &number) == 2) {
            host.descriptor->port_event(instance.handle, port, sizeof number, 0, &number);
        } else if (!line.empty()) {
            std::fprintf(stderr, "lv2_ui_host: unknown command '%s'\n", line.c_str());
            ok = false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4 && !(argc == 6 && std::strcmp(argv[4], "--seconds") == 0)) {
        std::fprintf(stderr, "usage: lv2_ui_host UI_BINARY UI_URI PLUGIN_URI [--seconds N]\n");
        return 2;
    }
    const double seconds = argc == 6 ? std::strtod(argv[5], nullptr) : 30.0;
    if (!(seconds > 0.0)) {
        std::fprintf(stderr, "lv2_ui_host: --seconds takes a positive number\n");
        return 2;
    }
    Host host;
    host.pluginUri = argv[3];
    std::string bundle = argv[1];
    bundle = bundle.substr(0, bundle.find_last_of('/') + 1);
    host.bundle = bundle.c_str();

    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "lv2_ui_host: %s\n", dlerror());
        return 1;
    }
    using DescriptorFunction = const LV2UI_Descriptor* (*)(std::uint32_t);
    auto entry = reinterpret_cast<DescriptorFunction>(dlsym(library, "lv2ui_descriptor"));
    for (std::uint32_t i = 0; entry && !host.descriptor; ++i) {
        const LV2UI_Descriptor* d = entry(i);
        if (!d) break;
        if (d->URI && std::strcmp(d->URI, argv[2]) == 0) host.descriptor = d;
    }
    if (!host.descriptor) {
        std::fprintf(stderr, "lv2_ui_host: %s has no UI %s\n", argv[1], argv[2]);
        return 1;
    }
    if (!idleOf(host)) {
        std::fprintf(stderr, "lv2_ui_host: the UI offers no idle interface\n");
        return 1;
    }

    host.display = XOpenDisplay(nullptr);
    if (!host.display) {
        std::fprintf(stderr, "lv2_ui_host: cannot open the display\n");
        return 1;
    }
    XSetWindowAttributes attributes{};
    attributes.background_pixel = BlackPixel(host.display, DefaultScreen(host.display));
    host.parent =
        XCreateWindow(host.display, DefaultRootWindow(host.display), 0, 0, 400, 200, 0,
                      CopyFromParent, InputOutput, CopyFromParent, CWBackPixel, &attributes);
    XStoreName(host.display, host.parent, "lv2_ui_host");
    XMapWindow(host.display, host.parent);
    XSync(host.display, False);

    Features features(host);
    bool ok = runChecks(host, features);
    if (ok) {
        Instance ui = instantiate(host, host.pluginUri, features.all);
        if (!ui.handle) {
            ok = failed("the UI could not be opened");
        } else if (!insideParent(host, ui.widget)) {
            ok = failed("the UI's widget is no window inside the parent");
        } else {
            host.printWrites = true;
            std::printf("open %d %d\n", host.requestedWidth, host.requestedHeight);
            std::fflush(stdout);
            std::string pending;
            const auto end = std::chrono::steady_clock::now() +
                             std::chrono::milliseconds(static_cast<long>(seconds * 1000));
            bool running = true;
            while (running && std::chrono::steady_clock::now() < end) {
                pollfd input{STDIN_FILENO, POLLIN, 0};
                if (poll(&input, 1, 0) > 0) running = takeCommand(host, ui, pending, ok);
                runIdle(host, ui, std::chrono::milliseconds(0));
            }
        }
        if (ui.handle) host.descriptor->cleanup(ui.handle);
    }
    XDestroyWindow(host.display, host.parent);
    XCloseDisplay(host.display);
    dlclose(library);
    return ok ? 0 : 1;
}
