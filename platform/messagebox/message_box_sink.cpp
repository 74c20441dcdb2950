// Message boxes as messages: to the calling thread's sink, or to standard error.
// FX_MESSAGE_BOX=off (message_box.h) sends them nowhere, as it does with the other
// backends.
#include "message_box_sink.h"
#include "message_box.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace fxplatform {

namespace {

thread_local MessageSink currentSink = nullptr;
thread_local void* currentContext = nullptr;

} // namespace

void setMessageSink(MessageSink sink, void* context) {
    currentSink = sink;
    currentContext = context;
}

void showMessageBox(const char* caption, const char* text) {
    if (const char* setting = std::getenv("FX_MESSAGE_BOX");
        setting && std::strcmp(setting, "off") == 0)
        return;
    if (currentSink)
        currentSink(currentContext, caption, text);
    else
        std::fprintf(stderr, "[%s] %s\n", caption, text);
}

} // namespace fxplatform
