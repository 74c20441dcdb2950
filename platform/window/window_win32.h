// What the Windows backend of the window system offers beyond window_system.h.
#pragma once

namespace fxwin {

// On the window thread: carries out the copies that another thread (the audio thread
// redrawing a meter) noted since the last time, and takes no message off the queue. The
// editor's idle call runs them there, because on Windows the host's own message loop
// delivers the editor windows' messages and a pump of ours would take the host's too.
void runPendingDrawing();

} // namespace fxwin
