// The sink backend of the message-box layer (fxmessagebox_sink), for plug-in formats whose
// hosts take messages in a log of their own rather than in windows: a box becomes one
// message, handed to the sink set on the calling thread, or written to standard error
// where none is set. Nothing waits for anyone to answer it.
#pragma once

namespace fxplatform {

using MessageSink = void (*)(void* context, const char* caption, const char* text);

// The calling thread's boxes go to `sink` from now on (null: standard error). Each
// thread has its own, so that instances created at once on two threads each reach
// their own host's log.
void setMessageSink(MessageSink sink, void* context);

} // namespace fxplatform
