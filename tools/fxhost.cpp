// fxhost: loads an effect plug-in and shows it, runs audio files through it, or writes a
// test signal to try it with. See kUsage.
#include "commands.h"
#include "usage_error.h"

#include <cstdio>
#include <exception>
#include <map>

// The text printed for --help, -h and help, and for a call with no command. runInfo prints it too.
// The raw string keeps the line breaks and the indentation exactly as written.
const char* const kUsage = R"(usage:
PLUGIN is a legacy module (a .so file), an LV2 bundle folder (NAME.lv2) or an LV2
plug-in's URI, looked up on LV2_PATH (e.g. urn:fxsuite:gain).

  fxhost info PLUGIN
      Shows the plug-in's identifier, channels, flags, programs and parameters.

  fxhost process PLUGIN IN OUT [options]
      Runs the audio file IN through the plug-in and writes its outputs to OUT.
      A mono file feeds every input; a one-input plug-in gets the average of all
      channels; otherwise input i takes file channel i (wrapping around).
      OUT's extension picks the format: .wav .aiff .au .caf (32-bit float),
      .flac (24-bit), .ogg (Vorbis). A .wav that may pass 4 GiB is written as
      RF64 (always with FXHOST_WAV_CONTAINER=rf64). Before any work, fxhost
      refuses an OUT that is IN, a format that cannot hold the result and a
      disk without room for it. OUT appears only when complete.
        --param INDEX=VALUE  set a parameter (0 to 1) after the program; repeatable
                             (LV2: the control inputs in port order, the value
                             mapped to the port's number as the plug-in maps it)
        --program N          select program N first (legacy modules only)
        --rate HZ            sample rate told to the plug-in (default: the file's)
        --block N            frames per processing call, 1 to 65536 (default 512)
        --replacing          use processReplacing instead of the accumulating process
                             (LV2 plug-ins always replace)
        --tail SECONDS       silence appended so that echoes ring out, up to
                             86400 (a day; default 0)

  fxhost editor PLUGIN [--seconds S] [--param INDEX=VALUE]...
      Opens the plug-in's editor in a window of its own on the X display, with the
      test signal running through the plug-in so that its meters move, until the
      window is closed or destroyed, S seconds have passed or it gets SIGINT,
      SIGTERM, SIGQUIT or SIGHUP. Prints each parameter change the editor makes,
      and every parameter's value at the end.

  fxhost signal OUT [--seconds S] [--rate HZ]
      Writes the test signal: clicks, an A minor chord and a 20 Hz to 20 kHz sweep,
      mono 32-bit float, 6 s at 44100 Hz unless told otherwise.

  fxhost --help
)";

namespace {

// Exit status for a malformed command line. Failures during the run end with kRuntimeFailure
// instead.
constexpr int kUsageFailure = 2;
constexpr int kRuntimeFailure = 1;

// Returns the exit code it is given, so callers can write `return printUsage(...)`.
int printUsage(std::FILE* stream, int exitCode) {
    std::fputs(kUsage, stream);
    return exitCode;
}

int runCommand(const std::string& command, const Arguments& arguments) {
    // The table is built once, on the first call. Each entry maps a command word to its handler
    // declared in commands.h.
    static const std::map<std::string, int (*)(const Arguments&)> kCommands = {
        {"info", runInfo}, {"process", runProcess}, {"signal", runSignal}, {"editor", runEditor}};
    // The help words are checked before the lookup, so they need no handler. Help that was asked
    // for goes to stdout with status 0.
    if (command == "--help" || command == "-h" || command == "help") return printUsage(stdout, 0);
    const auto found = kCommands.find(command);
    // The UsageError reaches main, which prints it and exits with status 2.
    if (found == kCommands.end())
        throw UsageError("unknown command '" + command + "' (fxhost --help shows the usage)");
    return found->second(arguments);
}

} // namespace

int main(int argc, char** argv) {
    // A bare `fxhost` has no command. It gets the usage on stderr and status 2, just like a
    // mistyped command.
    if (argc < 2) return printUsage(stderr, kUsageFailure);
    try {
        // argv[1] picks the command and the rest become its Arguments. With argc == 2 that range
        // is empty.
        return runCommand(argv[1], Arguments(argv + 2, argv + argc));
    } catch (const UsageError& error) {
        std::fprintf(stderr, "fxhost: %s\n", error.what());
        return kUsageFailure;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "fxhost: %s\n", error.what());
        return kRuntimeFailure;
    }
}
