// The record check of fxhost-win (record_check_win.cpp).
#pragma once

namespace fxcheck {

// fxhost-win record PLUGIN.dll: reads the record that the loaded DLL's `main` returned
// byte by byte at the offsets hosts of this pointer size read, prints the layout and
// checks each field there. 0: passed, 1: failed, 2: wrong arguments.
int recordCommand(int argc, char** argv);

} // namespace fxcheck
