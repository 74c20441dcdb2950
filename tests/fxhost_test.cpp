// fxhost driven from outside, as a user runs it: the real binary, the real driftecho
// plug-in (the squeezer for the editor), files written and read back with libsndfile; and
// the output container decision at lengths too large to write in a test.
#include "audio_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sndfile.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Last: Xlib defines macros (None, Bool, Status) that other headers do not expect.
#include <X11/Xlib.h>

namespace fs = std::filesystem;

namespace {

// Runs the fxhost binary as a child process for each case, captures its stdout and stderr in files
// in a fresh temporary folder, and checks its exit status, its messages and the audio files it
// leaves, read back through libsndfile. startFxhost forks and execs, finishFxhost waits and
// collects the captured text, and runFxhost joins the two. Keeping start and finish apart lets a
// test act on a running child between them, by sending it a signal or touching its editor window.
// The FxhostTest fixture owns the folder, and its helpers expand argument placeholders and poll
// the folder or the captured stdout. Two plain tests call outputLayoutFor, requireRoom and
// sizeText from audio_files.h directly.
const std::string kFxhost = FXHOST_PATH;
const std::string kDriftecho = DRIFTECHO_PATH;
#ifdef SQUEEZER_PATH
const std::string kSqueezer = SQUEEZER_PATH; // a plug-in with an editor
#else
// Empty when the build gives no path, and the editor test then skips.
const std::string kSqueezer;
#endif
#ifdef DRIFTECHO_BUNDLE
const std::string kDriftechoBundle = DRIFTECHO_BUNDLE; // driftecho.lv2
#else
// Empty when the build gives no bundle, and the LV2 test then skips.
const std::string kDriftechoBundle;
#endif

// driftecho's default program at 44100 Hz: 120 bpm, 3 units of a 1/4 measure.
constexpr int kRate = 44100;
// The frame at which driftecho's default program first returns an impulse given at frame 0; the
// tests compare against this value exactly.
constexpr int kEchoDelay = 16537;

// What a finished fxhost run left behind: how it ended and the full text it wrote to stdout and
// stderr.
struct RunResult {
    int exitCode = -1; // 128 + the signal's number when a signal ended it
    std::string out;
    std::string err;
    int signal = 0; // the signal that ended it, if one did
};

// Reads a whole file as bytes. A file that does not exist yet gives an empty string, because the
// stream fails and nothing is inserted.
std::string fileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Starts fxhost with its output going to files in `scratch`, with `environment`
// ("NAME=value") added to ours. It starts as from a terminal's foreground: the signals a
// terminal sends have their default actions whatever the test runner ignores. It dumps no
// core and writes no file larger than 1 GiB.
pid_t startFxhost(const std::vector<std::string>& arguments, const fs::path& scratch,
                  const std::vector<std::string>& environment = {}) {
    // Both capture files have fixed names in scratch, so only one child may run per folder at a
    // time; finishFxhost reads and removes the same two names.
    const fs::path outPath = scratch / "stdout.txt", errPath = scratch / "stderr.txt";
    const pid_t child = fork();
    // Runs in the child only: every path from here ends in execv or _exit, and _exit skips the
    // atexit handlers and stream flushing inherited from the test process.
    if (child == 0) {
        // Redirecting the standard streams lands fxhost's output in files the parent reads after
        // waitpid; if either file cannot be opened, the child ends with 127, which the test sees
        // as a wrong exit code.
        if (!freopen(outPath.c_str(), "w", stdout) || !freopen(errPath.c_str(), "w", stderr))
            _exit(127);
        // putenv keeps the pointer it is given instead of copying the string; that holds here
        // because the strings stay alive in this child until execv replaces it.
        for (const auto& setting : environment)
            putenv(const_cast<char*>(setting.c_str()));
        // Reset to their default actions because a test runner may ignore some of these, and
        // ignored dispositions survive execv; the signal test needs each one to end fxhost as it
        // would from a terminal.
        for (int signal : {SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGPIPE, SIGALRM, SIGUSR1, SIGXFSZ})
            std::signal(signal, SIG_DFL);
        // The signal mask is also inherited through execv, so it is cleared for the same reason.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        // With no core dumps, the SIGQUIT, SIGSEGV and SIGABRT cases of the signal test leave no
        // core file behind.
        const rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        // A render that should have been refused must not fill the disk: past 1 GiB the
        // system stops it (SIGXFSZ).
        const rlimit fileSize{1ul << 30, 1ul << 30};
        // 1ul << 30 is 1073741824 bytes. The limit survives exec and applies to every file fxhost
        // writes.
        setrlimit(RLIMIT_FSIZE, &fileSize);
        // argv[0] is the binary's path. The strings stay owned by kFxhost and arguments, and the
        // trailing null ends the list as execv requires.
        std::vector<char*> argv{const_cast<char*>(kFxhost.c_str())};
        for (const auto& a : arguments)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(kFxhost.c_str(), argv.data());
        // Reached only when execv fails.
        _exit(127);
    }
    return child;
}

// Blocks until the child ends, then turns its wait status into a RunResult. A normal exit gives
// its code; a signal gives 128 plus the signal's number and records the signal itself, so SIGTERM
// (15) gives exitCode 143 and signal 15.
RunResult finishFxhost(pid_t child, const fs::path& scratch) {
    const fs::path outPath = scratch / "stdout.txt", errPath = scratch / "stderr.txt";
    int status = 0;
    waitpid(child, &status, 0);
    RunResult result{WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status),
                     fileText(outPath), fileText(errPath),
                     WIFSIGNALED(status) ? WTERMSIG(status) : 0};
    // Removing the capture files keeps them out of the folder listings that the tests compare
    // before and after a run.
    fs::remove(outPath);
    fs::remove(errPath);
    return result;
}

// Starts and waits in one step, for runs the test does not need to act on while they go.
RunResult runFxhost(const std::vector<std::string>& arguments, const fs::path& scratch,
                    const std::vector<std::string>& environment = {}) {
    return finishFxhost(startFxhost(arguments, scratch, environment), scratch);
}

// Audio held in memory as float samples, whatever the file's encoding, since readAudio goes
// through sf_readf_float.
struct Audio {
    int channels = 0;
    int rate = 0;
    // libsndfile's format code, with container and encoding bits together. It is zero in audio the
    // tests build, and writeAudio picks its own format anyway.
    int format = 0;
    std::vector<float> samples; // interleaved

    // A frame is one sample for each channel, so 40000 samples in 2 channels give 20000 frames;
    // zero channels give 0 instead of dividing by zero.
    std::int64_t frames() const { return channels ? std::ssize(samples) / channels : 0; }
    // Interleaved index: frame 10, channel 1 of a stereo buffer is sample 10 * 2 + 1 = 21.
    float at(std::int64_t frame, int channel) const {
        return samples[static_cast<std::size_t>(frame * channels + channel)];
    }
};

// Always writes 32-bit float WAV and ignores audio.format, so an input loses nothing before the
// plug-in sees it.
void writeAudio(const fs::path& path, const Audio& audio) {
    SF_INFO info{};
    info.channels = audio.channels;
    info.samplerate = audio.rate;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    // ASSERT in a void function returns from this function only; the calling test goes on with
    // whatever file is there.
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(sf_writef_float(file, audio.samples.data(), audio.frames()), audio.frames());
    sf_close(file);
}

// Reads the whole file into memory with its channel count, rate and format. On failure it records
// a test failure and returns an Audio with no channels and no samples, so later comparisons fail
// instead of crashing.
Audio readAudio(const fs::path& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) {
        ADD_FAILURE() << "cannot read " << path << ": " << sf_strerror(nullptr);
        return {};
    }
    Audio audio{info.channels, info.samplerate, info.format,
                std::vector<float>(static_cast<std::size_t>(info.frames * info.channels))};
    sf_readf_float(file, audio.samples.data(), info.frames);
    sf_close(file);
    return audio;
}

// Breaks a WAV file the way some writers do: its format chunk gets another sample rate.
void setHeaderSampleRate(const fs::path& path, std::uint32_t rate) {
    // Edits the bytes in place. In a WAV file the sample rate field starts 12 bytes after the 'fmt
    // ' tag: the 4-byte tag, the 4-byte chunk size, then the 2-byte format and 2-byte channel
    // fields come first.
    std::string bytes = fileText(path);
    const auto format = bytes.find("fmt ");
    ASSERT_NE(format, std::string::npos) << path;
    // Written little-endian, lowest byte first, as WAV stores its integers: 44100 (0xAC44) becomes
    // the bytes 0x44, 0xAC, 0x00, 0x00.
    for (int i = 0; i < 4; ++i)
        bytes[format + 12 + static_cast<std::size_t>(i)] = static_cast<char>(rate >> (8 * i));
    // The temporary ofstream truncates the file, writes all the bytes back and closes when the
    // statement ends.
    std::ofstream(path, std::ios::binary) << bytes;
}

// Searches each folder in PATH for an executable of that name, as execlp would. An unset PATH
// counts as empty and finds nothing, and empty entries are skipped.
bool onPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::istringstream folders(path ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');)
        if (!folder.empty() && access((folder + "/" + program).c_str(), X_OK) == 0) return true;
    return false;
}

// An X server of the test's own (Xvfb), on a display number it picks itself.
class VirtualDisplay {
public:
    // Starts Xvfb with -displayfd, so the server picks a free display number itself and writes it
    // to the pipe; the constructor waits for that line before it returns. On any failure the
    // display name stays empty, and the editor test checks for that.
    VirtualDisplay() {
        int ready[2];
        // Without the pipe no server is started and server stays -1, so the destructor does
        // nothing.
        if (pipe(ready) != 0) return;
        server = fork();
        if (server == 0) {
            // The child keeps only the write end, and passes its number to Xvfb; pipe ends are
            // inherited across exec.
            close(ready[0]);
            // Xvfb's messages are thrown away so that they do not mix with the test's output.
            if (!freopen("/dev/null", "w", stderr)) _exit(127);
            const std::string fd = std::to_string(ready[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "640x480x24",
                   "-nolisten", "tcp", static_cast<char*>(nullptr));
            _exit(127);
        }
        // The parent closes its write end so that read sees end of file if Xvfb exits without
        // writing, instead of waiting for the whole timeout.
        close(ready[1]);
        // The server writes its display number once it takes connections.
        pollfd reader{ready[0], POLLIN, 0};
        std::string number;
        char c = 0;
        // Reads one byte at a time, giving each byte up to 20 s to arrive, and stops at the
        // newline, end of file, an error or a timeout.
        while (poll(&reader, 1, 20000) > 0 && read(ready[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(ready[0]);
        // Only a complete line counts: a number cut short by a timeout or an exit leaves display
        // empty. A line '1\n' gives the name ':1'.
        if (!number.empty() && c == '\n') display = ":" + number;
    }
    // Stops the server and collects it, so no zombie is left. It is skipped when the pipe or the
    // fork failed, since server is then not positive.
    ~VirtualDisplay() {
        if (server <= 0) return;
        kill(server, SIGTERM);
        waitpid(server, nullptr, 0);
    }
    // Copying is deleted because two copies would both kill and wait for the same server.
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // Empty when the server did not start.
    const std::string& name() const { return display; }

private:
    pid_t server = -1;
    std::string display;
};

// What a window manager sends when the user clicks a window's close button.
void askToClose(Display* display, Window window) {
    // A ClientMessage of type WM_PROTOCOLS that carries WM_DELETE_WINDOW: the close request of the
    // ICCCM, which the editor receives as if its close button had been clicked.
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // Sent straight to the window with an empty event mask, which delivers the event to the client
    // that created the window.
    XSendEvent(display, window, False, NoEventMask, &event);
}

// Whether a started child has ended, without collecting its status.
bool hasEnded(pid_t child) {
    // WNOWAIT leaves the child waitable, so finishFxhost can still collect its status later, and
    // WNOHANG turns this into a poll. While the child still runs, waitid returns 0 with si_pid
    // left at 0, hence the pid check.
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == child;
}

// One sample of `level` at frame 0 followed by silence, mono at kRate. The format stays 0 because
// writeAudio chooses its own.
Audio monoImpulse(int frames, float level = 1.0f) {
    Audio audio{1, kRate, 0, std::vector<float>(static_cast<std::size_t>(frames), 0.0f)};
    audio.samples[0] = level;
    return audio;
}

// Something that changes every sample, so any misplaced or repeated block shows.
Audio noise(int channels, int frames) {
    // The seed is fixed, so every call with the same shape returns the same samples, and two
    // renders of them can be compared exactly.
    Audio audio{channels, kRate, 0, {}};
    std::uint32_t state = 12345;
    for (int i = 0; i < channels * frames; ++i) {
        // A linear congruential step modulo 2^32; unsigned arithmetic wraps by definition.
        state = state * 1664525u + 1013904223u;
        // The top 24 bits divided by 2^24 give a value in [0, 1), shifted to [-0.5, 0.5); 24 bits
        // fit exactly in a float's mantissa.
        audio.samples.push_back(static_cast<float>(state >> 8) / 16777216.0f - 0.5f);
    }
    return audio;
}

// The first frame at which any channel is not zero, or -1.
std::int64_t firstSound(const Audio& audio) {
    // Scans frame by frame, checking every channel of a frame, so it returns the earliest frame of
    // any channel; an empty Audio gives -1.
    for (std::int64_t f = 0; f < audio.frames(); ++f)
        for (int c = 0; c < audio.channels; ++c)
            if (audio.at(f, c) != 0.0f) return f;
    return -1;
}

// Splits on whitespace, so column alignment does not matter; 'Mod Speed' becomes two words.
std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> result;
    for (std::string word; in >> word;)
        result.push_back(word);
    return result;
}

// The lines after the one that starts with `heading`, up to the next empty line.
std::vector<std::string> linesAfter(const std::string& text, const std::string& heading) {
    // The heading line itself is not returned. If the heading never appears the result is empty,
    // and if no empty line follows it, the rest of the text is taken.
    std::istringstream in(text);
    std::vector<std::string> lines;
    bool found = false;
    for (std::string line; std::getline(in, line);) {
        if (found && line.empty()) break;
        if (found) lines.push_back(line);
        // Checked after the push so that the heading is not taken as a row; rfind at position 0
        // tests whether the line starts with the heading.
        if (line.rfind(heading, 0) == 0) found = true;
    }
    return lines;
}

// Each test gets a new folder under /tmp. SetUp creates it and TearDown removes it with everything
// in it, so tests never see each other's files.
class FxhostTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/fxhost-test-XXXXXX";
        // mkdtemp replaces the Xs in place, so pattern holds the new folder's name afterwards.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }

    RunResult run(const std::vector<std::string>& arguments,
                  const std::vector<std::string>& environment = {}) {
        return runFxhost(arguments, dir, environment);
    }

    // Processes `input` with extra arguments; expects success and returns the output.
    Audio process(const Audio& input, std::vector<std::string> extra = {}) {
        // Always writes in.wav and out.wav over the files of an earlier call, so each result is
        // read back before the next call.
        writeAudio(dir / "in.wav", input);
        std::vector<std::string> arguments{"process", kDriftecho, dir / "in.wav", dir / "out.wav"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        const RunResult result = run(arguments);
        // EXPECT rather than ASSERT, so a failed run is reported with fxhost's stderr and the
        // method still goes on to read out.wav.
        EXPECT_EQ(result.exitCode, 0) << result.err;
        return readAudio(dir / "out.wav");
    }

    // IN, OUT and PLUGIN stand for in.wav and out.wav in the test's folder and driftecho;
    // @NAME is a file NAME in the test's folder.
    std::vector<std::string> expanded(const std::vector<std::string>& arguments) const {
        // Any other argument passes through unchanged, so option names and values survive. '@' on
        // its own expands to the folder itself with a trailing separator, which the info refusal
        // case uses.
        std::vector<std::string> result;
        for (const auto& a : arguments) {
            if (a == "PLUGIN")
                result.push_back(kDriftecho);
            else if (a == "IN")
                result.push_back(dir / "in.wav");
            else if (a == "OUT")
                result.push_back(dir / "out.wav");
            else if (a.starts_with('@'))
                result.push_back(dir / a.substr(1));
            else
                result.push_back(a);
        }
        return result;
    }

    // Waits until a render has made its temporary file for `output`.
    bool waitForTemporaryOf(const std::string& output) const {
        // Polls every 5 ms for up to 20 s. The test expects the temporary file's name to start
        // with '.', then the output's name, then '.partial-'.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            for (const auto& name : filesInDir())
                if (name.starts_with("." + output + ".partial-")) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    // The window `fxhost editor` reports on stdout, or 0 when it ended first.
    Window waitForEditorWindow(pid_t editor) const {
        // Polls the captured stdout every 10 ms for up to 20 s. The announcement counts only once
        // its line has ended, so a half-written number is never parsed; stoul reads the
        // hexadecimal digits after '0x' and stops at the newline.
        const std::string announcement = "editor open in window 0x";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // A child that has ended stops the wait at once instead of after 20 s, and hasEnded leaves
        // it for finishFxhost to collect.
        while (std::chrono::steady_clock::now() < deadline && !hasEnded(editor)) {
            const std::string out = fileText(dir / "stdout.txt");
            const auto at = out.find(announcement);
            if (at != std::string::npos && out.find('\n', at) != std::string::npos)
                return std::stoul(out.substr(at + announcement.size()), nullptr, 16);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return 0;
    }

    // Names only, sorted, so that two listings compare equal whatever order the directory gives.
    // Hidden files are included, which is how the tests see leftover temporary files.
    std::vector<std::string> filesInDir() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir))
            names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    // Set by SetUp. Every file of a test goes here, including fxhost's captured output while a
    // child runs.
    fs::path dir;
};

// Checks fixed strings in the info output, then reads the parameter table as whitespace-separated
// words and checks that all its rows are equally wide.
TEST_F(FxhostTest, InfoShowsIdentifierChannelsProgramsAndParameterTable) {
    const RunResult result = run({"info", kDriftecho});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::string& out = result.out;
    EXPECT_NE(out.find("QJX2 (0x514A5832)"), std::string::npos) << out;
    EXPECT_NE(out.find("inputs      1"), std::string::npos) << out;
    EXPECT_NE(out.find("outputs     2"), std::string::npos) << out;
    EXPECT_NE(out.find("canReplacing"), std::string::npos) << out;
    EXPECT_NE(out.find("programs: 16"), std::string::npos) << out;
    EXPECT_NE(out.find("0  Default  (current)"), std::string::npos) << out;
    EXPECT_NE(out.find("15  Default"), std::string::npos) << out;
    EXPECT_NE(out.find("parameters: 8"), std::string::npos) << out;
    // Index, trimmed name, label, display text and value, in aligned columns: with the
    // value right-aligned, every row of the table ends in the same column.
    const std::vector<std::string> table = linesAfter(out, "parameters: 8");
    // A header row plus one row for each of the 8 parameters.
    ASSERT_EQ(table.size(), 9u) << out;
    EXPECT_EQ(words(table[0]),
              (std::vector<std::string>{"#", "name", "label", "display", "value"}));
    EXPECT_EQ(words(table[1]), (std::vector<std::string>{"0", "Tempo", "bpm", "120", "0.410959"}));
    // table[6] is parameter 5, since table[0] is the header; its name 'Mod Speed' splits into two
    // words.
    EXPECT_EQ(words(table[6]),
              (std::vector<std::string>{"5", "Mod", "Speed", "Hz", "0.51", "0.250000"}));
    EXPECT_EQ(words(table[8]),
              (std::vector<std::string>{"7", "Volume", "level", "75%", "0.750000"}));
    // Equal string lengths stand for the right-aligned value column: every row must end at the
    // header's width.
    for (const auto& row : table)
        EXPECT_EQ(row.size(), table[0].size()) << row;
    EXPECT_TRUE(result.err.empty()) << result.err;
}

// 30000 input frames plus one second of tail (--tail 1) give 30000 + 44100 = 74100 frames. The
// input's single sample first comes out, in either channel, at kEchoDelay.
TEST_F(FxhostTest, ImpulseComesBackAfterTheEchoDelayAndTheTailIsAppended) {
    constexpr int kInputFrames = 30000;
    const Audio output = process(monoImpulse(kInputFrames), {"--tail", "1"});
    EXPECT_EQ(output.channels, 2);
    EXPECT_EQ(output.rate, kRate);
    EXPECT_EQ(output.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    EXPECT_EQ(output.frames(), kInputFrames + kRate);
    EXPECT_EQ(firstSound(output), kEchoDelay);
    // The feedback brings it back again one delay later, inside the tail.
    EXPECT_NE(output.at(2 * kEchoDelay, 0) + output.at(2 * kEchoDelay, 1), 0.0f);
}

// The default run gives the reference. Each variant changes the block size or uses
// processReplacing, and its output must match the reference sample for sample. The block sizes
// cover 1, an odd 333, 65536 (the largest the bad-input test accepts), the exact input length and
// a power of two.
TEST_F(FxhostTest, EveryWayOfDrivingTheBlocksGivesTheSameOutput) {
    const Audio input = noise(1, 20000);
    const Audio reference = process(input, {"--tail", "0.5"});
    ASSERT_EQ(reference.frames(), 20000 + kRate / 2);
    const std::vector<std::vector<std::string>> variants = {
        {"--replacing"},      {"--block", "1"},     {"--block=333", "--replacing"},
        {"--block", "65536"}, {"--block", "20000"}, {"--block", "4096", "--replacing"},
    };
    for (const auto& variant : variants) {
        std::vector<std::string> arguments = variant;
        arguments.insert(arguments.end(), {"--tail", "0.5"});
        const Audio output = process(input, arguments);
        // Exact float equality: a block split or replacing path that changes even one sample fails
        // here.
        EXPECT_EQ(output.samples, reference.samples) << ::testing::PrintToString(variant);
    }
}

// The LV2 driftecho, named by its bundle or by its URI on LV2_PATH, renders what the
// legacy module renders through processReplacing, at the defaults, with a parameter set
// and at another block size; info lists its controls; what only legacy modules have is
// refused in plain words.
TEST_F(FxhostTest, Lv2PluginByBundleOrUriRendersWhatTheLegacyModuleRenders) {
    if (kDriftechoBundle.empty()) GTEST_SKIP() << "this build has no LV2 bundles";
    // LV2_PATH points at the folder that holds the bundle, so the URI can be found by searching;
    // every LV2 run here gets the same setting.
    const std::string search = "LV2_PATH=" + fs::path(kDriftechoBundle).parent_path().string();
    const RunResult info = run({"info", "urn:fxsuite:driftecho"}, {search});
    ASSERT_EQ(info.exitCode, 0) << info.err;
    EXPECT_EQ(info.out.rfind("driftecho  (urn:fxsuite:driftecho)\n", 0), 0u) << info.out;
    EXPECT_NE(info.out.find("format   LV2"), std::string::npos) << info.out;
    const std::vector<std::string> table = linesAfter(info.out, "parameters: 8");
    ASSERT_EQ(table.size(), 9u) << info.out;
    // The LV2 row has no label or display column, only index, name and value.
    EXPECT_EQ(words(table[1]), (std::vector<std::string>{"0", "Tempo", "0.410959"}));

    // One input serves every setting, and each pair of runs writes lv2.wav and legacy.wav over the
    // previous pair's files.
    writeAudio(dir / "in.wav", noise(1, 20000));
    const std::vector<std::vector<std::string>> settings = {
        {}, {"--param", "1=0.3", "--param", "2=0.8"}, {"--block", "333"}};
    for (const auto& setting : settings) {
        for (const std::string& lv2 : {kDriftechoBundle, std::string("urn:fxsuite:driftecho")}) {
            std::vector<std::string> arguments{"process",       lv2,      dir / "in.wav",
                                               dir / "lv2.wav", "--tail", "0.5"};
            arguments.insert(arguments.end(), setting.begin(), setting.end());
            const RunResult rendered = run(arguments, {search});
            ASSERT_EQ(rendered.exitCode, 0) << rendered.err;
            EXPECT_EQ(rendered.out.rfind("driftecho: ", 0), 0u) << rendered.out;
            // The same argument list with the plug-in (position 1) and the output (position 3)
            // swapped. The legacy run adds --replacing, because the LV2 render is compared with
            // processReplacing output.
            std::vector<std::string> legacy = arguments;
            legacy[1] = kDriftecho;
            legacy[3] = dir / "legacy.wav";
            legacy.push_back("--replacing");
            ASSERT_EQ(run(legacy).exitCode, 0);
            EXPECT_EQ(readAudio(dir / "lv2.wav").samples, readAudio(dir / "legacy.wav").samples)
                << lv2 << " " << ::testing::PrintToString(setting);
        }
    }

    // One refusal: its arguments, still with placeholders, the expected exit code, and text that
    // must appear in stderr.
    struct Refusal {
        std::vector<std::string> arguments;
        int exitCode;
        const char* says;
    };
    // The cases expect exit code 2 for options the LV2 plug-in cannot take and 1 for bundles,
    // manifests or URIs that cannot be found; '@' is the test folder, which has no manifest.ttl.
    const Refusal refusals[] = {
        {{"process", kDriftechoBundle, "IN", "OUT", "--program", "1"}, 2, "has no programs"},
        {{"process", kDriftechoBundle, "IN", "OUT", "--param", "8=0.5"}, 2, "parameters 0 to 7"},
        {{"process", "@missing.lv2", "IN", "OUT"}, 1, "no such LV2 bundle folder"},
        {{"info", "@"}, 1, "no manifest.ttl"},
        {{"info", "urn:fxsuite:nothing"}, 1, "no LV2 plug-in has this URI"},
    };
    // The rendered files are removed first, so the listing taken next holds only in.wav, and any
    // file a refusal leaves behind makes the listings differ.
    fs::remove(dir / "lv2.wav");
    fs::remove(dir / "legacy.wav");
    const std::vector<std::string> before = filesInDir();
    for (const auto& refusal : refusals) {
        const RunResult result = run(expanded(refusal.arguments), {search});
        EXPECT_EQ(result.exitCode, refusal.exitCode) << result.err;
        EXPECT_NE(result.err.find(refusal.says), std::string::npos) << result.err;
        EXPECT_EQ(filesInDir(), before) << result.err;
    }
}

TEST_F(FxhostTest, MultiChannelFileIsMixedToTheSingleInput) {
    Audio stereo{2, kRate, 0, std::vector<float>(2 * 20000, 0.0f)};
    stereo.samples[0] = 1.0f;   // left
    stereo.samples[1] = 0.5f;   // right
    stereo.samples[21] = 0.25f; // right, frame 10
    // The mono file is what the stereo one must become: the mean of its channels, (1.0 + 0.5) / 2
    // = 0.75 at frame 0 and (0 + 0.25) / 2 = 0.125 at frame 10.
    Audio mono = monoImpulse(20000, 0.75f);
    mono.samples[10] = 0.125f;
    // The two process calls overwrite in.wav and out.wav in turn, but each result is read back
    // before the next call.
    EXPECT_EQ(process(stereo).samples, process(mono).samples);
}

// Each case renders an impulse with some options and checks where the echo first appears; -1 means
// the output must stay silent.
TEST_F(FxhostTest, ProgramComesBeforeParametersAndRateGoesToThePlugin) {
    const Audio input = monoImpulse(20000);
    struct Case {
        std::vector<std::string> arguments;
        std::int64_t echoAt; // -1: silent
    };
    const Case cases[] = {
        {{"--param", "7=0"}, -1},                             // volume 0
        {{"--program", "3", "--param", "7=0"}, -1},           // the program must not undo it
        {{"--param", "7=0", "--param", "7=0.5"}, kEchoDelay}, // in the order given
        // The rate reaches the plug-in before the program is selected, so driftecho
        // works out its delay at it: half the rate, half the delay.
        {{"--rate", "22050"}, 8268},
        {{"--param", "2=0"}, 5512}, // one unit: 22050 / 4
    };
    for (const auto& c : cases) {
        const Audio output = process(input, c.arguments);
        // The output keeps the file's rate even when --rate tells the plug-in another one.
        EXPECT_EQ(output.rate, kRate) << ::testing::PrintToString(c.arguments);
        EXPECT_EQ(firstSound(output), c.echoAt) << ::testing::PrintToString(c.arguments);
    }
}

// Each name is rendered and read back. Only the container and encoding bits are compared, since
// ~SF_FORMAT_ENDMASK clears libsndfile's byte-order bits.
TEST_F(FxhostTest, OutputFormatFollowsTheExtension) {
    writeAudio(dir / "in.wav", monoImpulse(20000, 0.5f));
    // Extensions match without regard to case, as out.WAVE shows. The cases expect 24-bit integers
    // for FLAC, Vorbis for Ogg and 32-bit float for the rest.
    const std::map<std::string, int> formats = {
        {"out.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT},
        {"out.WAVE", SF_FORMAT_WAV | SF_FORMAT_FLOAT},
        {"out.aiff", SF_FORMAT_AIFF | SF_FORMAT_FLOAT},
        {"out.aif", SF_FORMAT_AIFF | SF_FORMAT_FLOAT},
        {"out.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
        {"out.au", SF_FORMAT_AU | SF_FORMAT_FLOAT},
        {"out.caf", SF_FORMAT_CAF | SF_FORMAT_FLOAT},
        {"out.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
    };
    for (const auto& [name, format] : formats) {
        const RunResult result = run({"process", kDriftecho, dir / "in.wav", dir / name});
        ASSERT_EQ(result.exitCode, 0) << name << ": " << result.err;
        const Audio output = readAudio(dir / name);
        EXPECT_EQ(output.format & ~SF_FORMAT_ENDMASK, format) << name;
        EXPECT_EQ(output.channels, 2) << name;
        // With no --tail, the output has exactly as many frames as the input.
        EXPECT_EQ(output.frames(), 20000) << name;
    }
}

TEST_F(FxhostTest, ProcessReportsFramesAndSpeed) {
    // The lambda, called at once, lets result be const while in.wav is written before the run.
    const RunResult result = [&] {
        writeAudio(dir / "in.wav", monoImpulse(kRate));
        return run({"process", kDriftecho, dir / "in.wav", dir / "out.wav", "--tail", "2"});
    }();
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out.rfind("driftecho: 132300 frames, 3.00 s of audio, processed in ", 0), 0u)
        << result.out;
    EXPECT_NE(result.out.find("x real time\n"), std::string::npos) << result.out;
}

// The default signal is six seconds at 44100 Hz; --seconds 2 --rate 48000 gives 2 * 48000 = 96000
// frames.
TEST_F(FxhostTest, SignalIsMonoFloatWithClicksChordAndSweepAtModerateLevel) {
    struct Case {
        std::vector<std::string> options;
        int rate;
        std::int64_t frames;
    };
    const Case cases[] = {{{}, 44100, 6 * 44100},
                          {{"--seconds", "2", "--rate", "48000"}, 48000, 96000}};
    for (const auto& c : cases) {
        std::vector<std::string> arguments{"signal", dir / "signal.wav"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const RunResult result = run(arguments);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        const Audio signal = readAudio(dir / "signal.wav");
        EXPECT_EQ(signal.channels, 1);
        EXPECT_EQ(signal.rate, c.rate);
        EXPECT_EQ(signal.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
        EXPECT_EQ(signal.frames(), c.frames);
        // The largest absolute sample must be above 0.4 and no more than 0.5.
        float peak = 0.0f;
        for (float s : signal.samples)
            peak = std::max(peak, std::abs(s));
        EXPECT_GT(peak, 0.4f);
        EXPECT_LE(peak, 0.5f);
        EXPECT_EQ(signal.samples.front(), 0.0f); // it starts and ends in silence
        EXPECT_EQ(signal.samples.back(), 0.0f);
    }
}

// --help prints the usage to stdout and exits 0. No arguments at all is a usage error: exit 2 with
// the usage on stderr.
TEST_F(FxhostTest, HelpAndNoArgumentsPrintTheUsage) {
    const RunResult help = run({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("fxhost process PLUGIN IN OUT"), std::string::npos);
    const RunResult bare = run({});
    EXPECT_EQ(bare.exitCode, 2);
    EXPECT_NE(bare.err.find("fxhost info PLUGIN"), std::string::npos);
}

// Each bad invocation fails with one line on stderr and leaves no output file, temporary
// or final, behind. IN, OUT and PLUGIN stand for a good input, the output path and
// driftecho; @NAME is a file NAME in the test's folder.
TEST_F(FxhostTest, BadInputFailsWithOneMessageAndNoOutput) {
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        int exitCode;
    };
    // Exit code 2 marks a command line that is wrong in itself, and 1 a file, folder or plug-in
    // that cannot be used, as each case's code shows.
    const Case cases[] = {
        {"missing input", {"process", "PLUGIN", "@missing.wav", "OUT"}, 1},
        {"input not audio", {"process", "PLUGIN", "@notes.txt", "OUT"}, 1},
        {"missing plug-in", {"process", "@nothing.so", "IN", "OUT"}, 1},
        {"plug-in not a library", {"process", "@notes.txt", "IN", "OUT"}, 1},
        {"output folder missing", {"process", "PLUGIN", "IN", "@nowhere/out.wav"}, 1},
        {"parameter index too high", {"process", "PLUGIN", "IN", "OUT", "--param", "8=0.5"}, 2},
        {"parameter index negative", {"process", "PLUGIN", "IN", "OUT", "--param", "-1=0.5"}, 2},
        {"parameter value above 1", {"process", "PLUGIN", "IN", "OUT", "--param", "0=1.5"}, 2},
        {"parameter value below 0", {"process", "PLUGIN", "IN", "OUT", "--param", "0=-0.1"}, 2},
        {"parameter value not a number", {"process", "PLUGIN", "IN", "OUT", "--param", "0=x"}, 2},
        {"parameter value nan", {"process", "PLUGIN", "IN", "OUT", "--param", "0=nan"}, 2},
        {"parameter without '='", {"process", "PLUGIN", "IN", "OUT", "--param", "3"}, 2},
        {"parameter without index", {"process", "PLUGIN", "IN", "OUT", "--param", "=0.5"}, 2},
        {"parameter without value", {"process", "PLUGIN", "IN", "OUT", "--param"}, 2},
        {"program too high", {"process", "PLUGIN", "IN", "OUT", "--program", "16"}, 2},
        {"program negative", {"process", "PLUGIN", "IN", "OUT", "--program", "-1"}, 2},
        {"rate zero", {"process", "PLUGIN", "IN", "OUT", "--rate", "0"}, 2},
        {"rate negative", {"process", "PLUGIN", "IN", "OUT", "--rate", "-44100"}, 2},
        {"rate not a number", {"process", "PLUGIN", "IN", "OUT", "--rate", "fast"}, 2},
        {"rate infinite", {"process", "PLUGIN", "IN", "OUT", "--rate", "inf"}, 2},
        {"block zero", {"process", "PLUGIN", "IN", "OUT", "--block", "0"}, 2},
        {"block too large", {"process", "PLUGIN", "IN", "OUT", "--block", "65537"}, 2},
        {"block fractional", {"process", "PLUGIN", "IN", "OUT", "--block", "1.5"}, 2},
        {"tail negative", {"process", "PLUGIN", "IN", "OUT", "--tail", "-1"}, 2},
        {"tail infinite", {"process", "PLUGIN", "IN", "OUT", "--tail", "inf"}, 2},
        {"tail too long", {"process", "PLUGIN", "IN", "OUT", "--tail", "1e300"}, 2},
        {"unknown option", {"process", "PLUGIN", "IN", "OUT", "--frobnicate"}, 2},
        {"flag with a value", {"process", "PLUGIN", "IN", "OUT", "--replacing=yes"}, 2},
        {"missing OUT", {"process", "PLUGIN", "IN"}, 2},
        {"extra argument", {"process", "PLUGIN", "IN", "OUT", "more"}, 2},
        {"unknown output extension", {"process", "PLUGIN", "IN", "@out.xyz"}, 2},
        {"unknown command", {"render", "PLUGIN", "IN", "OUT"}, 2},
        {"info without plug-in", {"info"}, 2},
        {"info of a missing plug-in", {"info", "@nothing.so"}, 1},
        {"signal length zero", {"signal", "OUT", "--seconds", "0"}, 2},
        {"signal rate too low", {"signal", "OUT", "--rate", "100"}, 2},
        {"signal without OUT", {"signal"}, 2},
        {"editor without plug-in", {"editor"}, 2},
        {"editor of a plug-in without one", {"editor", "PLUGIN"}, 1},
        {"editor for no time", {"editor", "PLUGIN", "--seconds", "0"}, 2},
        {"editor parameter without '='", {"editor", "PLUGIN", "--param", "3"}, 2},
    };
    // in.wav is a good input. notes.txt serves both as an input that is not audio and as a plug-in
    // that is not a library. The listing is taken after both exist.
    writeAudio(dir / "in.wav", monoImpulse(1000));
    std::ofstream(dir / "notes.txt") << "not audio\n";
    const std::vector<std::string> before = filesInDir();
    for (const auto& c : cases) {
        // Placeholders become real paths in this folder before the run.
        const RunResult result = run(expanded(c.arguments));
        EXPECT_EQ(result.exitCode, c.exitCode) << c.what << ": " << result.err;
        // The message must start with 'fxhost: ' and contain exactly one newline, so it is a
        // single line.
        EXPECT_EQ(result.err.rfind("fxhost: ", 0), 0u) << c.what << ": " << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1)
            << c.what << ": " << result.err;
        EXPECT_TRUE(result.out.empty()) << c.what << ": " << result.out;
        // No case may leave any file behind, temporary or final: the sorted listing, hidden files
        // included, must be unchanged.
        EXPECT_EQ(filesInDir(), before) << c.what;
    }
}

// The cases users met: each is refused before any work, with a message that names the
// file and the reason in plain words, and leaves the folder and the input as they were.
// @ in a message stands for the test's folder.
TEST_F(FxhostTest, UnusualInputIsRefusedInPlainWordsBeforeAnyWork) {
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        std::vector<std::string> environment;
        int exitCode;
        std::string message;
    };
    // In these messages '@' stands for the folder and is replaced below. Messages are matched as a
    // prefix, so the free-space figure at the end of the disk case is left open.
    const Case cases[] = {
        {"a folder as input",
         {"process", "PLUGIN", "@folder", "OUT"},
         {},
         1,
         "cannot read '@folder': it is a directory"},
        {"a header with sample rate 0",
         {"process", "PLUGIN", "@rate0.wav", "OUT"},
         {},
         1,
         "cannot read '@rate0.wav': its header gives a sample rate of 0 Hz"},
        {"2 MHz to Ogg Vorbis",
         {"process", "PLUGIN", "@fast.wav", "@out.ogg"},
         {},
         1,
         "cannot write '@out.ogg': Ogg Vorbis holds sample rates up to 200000 Hz and the result "
         "is at 2000000 Hz; write .wav, .aiff, .au or .caf instead"},
        {"2 MHz to FLAC",
         {"process", "PLUGIN", "@fast.wav", "@out.flac"},
         {},
         1,
         "cannot write '@out.flac': FLAC holds sample rates up to 655350 Hz and the result is at "
         "2000000 Hz; write .wav, .aiff, .au or .caf instead"},
        {"the output is the input",
         {"process", "PLUGIN", "IN", "IN"},
         {},
         2,
         "the output '@in.wav' is the input file itself; name another output so that the "
         "input is kept"},
        {"the output is the input spelt another way",
         {"process", "PLUGIN", "IN", "@folder/../in.wav"},
         {},
         2,
         "the output '@folder/../in.wav' is the same file as the input '@in.wav'; name another "
         "output so that the input is kept"},
        {"the output is a symbolic link to the input",
         {"process", "PLUGIN", "IN", "@link.wav"},
         {},
         2,
         "the output '@link.wav' is the same file as the input '@in.wav'"},
        {"the output is a hard link to the input",
         {"process", "PLUGIN", "@hard.wav", "IN"},
         {},
         2,
         "the output '@in.wav' is the same file as the input '@hard.wav'"},
        {"a folder where the output goes",
         {"process", "PLUGIN", "IN", "@folder.wav"},
         {},
         1,
         "cannot write '@folder.wav': it is a directory"},
        {"a tail of 30 years",
         {"process", "PLUGIN", "IN", "OUT", "--tail", "1e9"},
         {},
         2,
         "--tail wants a number of seconds from 0 to 86400 (a day), not '1e9'"},
        {"more than any disk holds", // a day at 2 GHz: over a PiB
         {"process", "PLUGIN", "@huge-rate.wav", "OUT", "--tail", "86400"},
         {},
         1,
         "cannot write '@out.wav': the result needs about 1.2 PiB and its disk has only "},
        {"AIFF past 4 GiB",
         {"process", "PLUGIN", "IN", "@out.aiff", "--tail", "12500"},
         {},
         1,
         "cannot write '@out.aiff': the result would take about 4.1 GiB and an AIFF file holds "
         "at most 4 GiB; write .wav (as RF64), .caf, .flac or .ogg instead"},
        {"AU past 4 GiB",
         {"process", "PLUGIN", "IN", "@out.au", "--tail", "12500"},
         {},
         1,
         "cannot write '@out.au': the result would take about 4.1 GiB and an AU file holds at "
         "most 4 GiB"},
        {"an unknown WAV container",
         {"process", "PLUGIN", "IN", "OUT"},
         {"FXHOST_WAV_CONTAINER=riff"},
         2,
         "FXHOST_WAV_CONTAINER is 'auto' or 'rf64', not 'riff'"},
    };
    // Builds the unusual inputs: two folders, a symbolic and a hard link to in.wav, files at 2 MHz
    // and 2 GHz, and a WAV whose header gives 0 Hz.
    writeAudio(dir / "in.wav", monoImpulse(1000));
    // A distinctive mode, checked after every case along with the file's contents, so the input
    // must be left exactly as it was.
    fs::permissions(dir / "in.wav",
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_directory(dir / "folder");
    fs::create_directory(dir / "folder.wav");
    // The link's target is the relative name 'in.wav', resolved in the folder that holds the link.
    fs::create_symlink("in.wav", dir / "link.wav");
    // hard.wav and in.wav are one file under two names, so the case with hard.wav as input and
    // in.wav as output must find that they are the same.
    fs::create_hard_link(dir / "in.wav", dir / "hard.wav");
    Audio fast = monoImpulse(1000);
    // Only the header rate changes; the 1000 samples stay, so the 2 MHz file is small.
    fast.rate = 2'000'000;
    writeAudio(dir / "fast.wav", fast);
    // 2'000'000'000 still fits in an int, which is the type of SF_INFO's samplerate.
    fast.rate = 2'000'000'000;
    writeAudio(dir / "huge-rate.wav", fast);
    // Written as a good 44100 Hz file; its header rate is then set to 0.
    writeAudio(dir / "rate0.wav", monoImpulse(1000));
    setHeaderSampleRate(dir / "rate0.wav", 0);
    // Kept to compare against the input's bytes after each case.
    const std::string input = fileText(dir / "in.wav");
    const std::vector<std::string> before = filesInDir();
    for (const auto& c : cases) {
        const RunResult result = run(expanded(c.arguments), c.environment);
        std::string message = "fxhost: " + c.message;
        // Each '@' becomes the folder path plus a slash. The search resumes at the start of the
        // inserted path, which holds no '@', and moves on from there.
        for (auto at = message.find('@'); at != std::string::npos; at = message.find('@', at))
            message.replace(at, 1, dir.string() + "/");
        EXPECT_EQ(result.exitCode, c.exitCode) << c.what << ": " << result.err;
        // Compared as a prefix of stderr, so a message may go on past the expected text, as the
        // free-space one does.
        EXPECT_EQ(result.err.substr(0, message.size()), message) << c.what;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1)
            << c.what << ": " << result.err;
        // Wording from the library or the system must not reach the user.
        for (const char* jargon :
             {"Internal error", "SF_INFO", "Format not recognised", "System error"})
            EXPECT_EQ(result.err.find(jargon), std::string::npos) << c.what << ": " << result.err;
        EXPECT_TRUE(result.out.empty()) << c.what << ": " << result.out;
        EXPECT_EQ(filesInDir(), before) << c.what;
        EXPECT_TRUE(fileText(dir / "in.wav") == input) << c.what << ": the input changed";
        // Only the permission bits are compared, after masking with perms::all.
        EXPECT_EQ(fs::status(dir / "in.wav").permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read)
            << c.what;
    }
}

// The container decision, at lengths no test writes: a .wav becomes RF64 only where a
// plain header would wrap, the other formats refuse what they cannot hold and say which
// formats can.
TEST(OutputContainer, ContainerFollowsTheLengthAndRefusalsNameTheLimit) {
    // Calls outputLayoutFor directly with lengths that would take gigabytes to write. For stereo
    // float, 4 GiB is where the cases switch: 1 MiB less than 4 GiB stays plain WAV, and exactly 4
    // GiB becomes RF64.
    constexpr std::int64_t k4GiB = 4294967296;
    constexpr std::int64_t kStereoFloat = 8;        // bytes a frame
    // 44100 * 12501 = 551294100 frames. At 8 bytes a frame that is 4410352800 bytes, about 4.1
    // GiB; at 4 bytes a frame in mono it is 2205176400 bytes, about 2.1 GiB.
    constexpr std::int64_t kLong = 44100ll * 12501; // 4.1 GiB in stereo float, 2.1 GiB in mono
    constexpr int kWav = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    constexpr int kRf64 = SF_FORMAT_RF64 | SF_FORMAT_FLOAT;
    constexpr auto automatic = WavContainer::automatic;
    struct Case {
        const char* path;
        int channels;
        int rate;
        // nullopt stands for a length not known in advance; the stream case expects RF64 with a
        // downgrade then.
        std::optional<std::int64_t> frames;
        WavContainer wav;
        int format;          // when accepted
        bool downgrade;      // when accepted
        const char* refusal; // else: what the message says
    };
    // Each accepted case gives the expected format and whether the layout asks to downgrade when
    // the file turns out small; each refused case gives the exact message. The mono kLong case
    // stays plain WAV, because 2.1 GiB is under the limit.
    const Case cases[] = {
        {"o.wav", 2, 44100, 44100, automatic, kWav, false, nullptr},
        {"o.wav", 2, 44100, (k4GiB - (1 << 20)) / kStereoFloat, automatic, kWav, false, nullptr},
        {"o.wav", 2, 44100, k4GiB / kStereoFloat, automatic, kRf64, true, nullptr},
        {"o.wav", 2, 44100, kLong, automatic, kRf64, true, nullptr},
        {"o.WAVE", 2, 44100, kLong, automatic, kRf64, true, nullptr},
        {"o.wav", 1, 44100, kLong, automatic, kWav, false, nullptr},
        {"o.wav", 2, 44100, std::nullopt, automatic, kRf64, true, nullptr}, // a stream
        {"o.wav", 2, 44100, 44100, WavContainer::rf64, kRf64, false, nullptr},
        {"o.aiff", 2, 44100, 44100, automatic, SF_FORMAT_AIFF | SF_FORMAT_FLOAT, false, nullptr},
        {"o.aiff", 2, 44100, kLong, automatic, 0, false,
         "cannot write 'o.aiff': the result would take about 4.1 GiB and an AIFF file holds at "
         "most 4 GiB; write .wav (as RF64), .caf, .flac or .ogg instead"},
        {"o.au", 2, 44100, kLong, automatic, 0, false,
         "cannot write 'o.au': the result would take about 4.1 GiB and an AU file holds at most "
         "4 GiB; write .wav (as RF64), .caf, .flac or .ogg instead"},
        {"o.caf", 2, 44100, kLong, automatic, SF_FORMAT_CAF | SF_FORMAT_FLOAT, false, nullptr},
        {"o.flac", 2, 44100, kLong, automatic, SF_FORMAT_FLAC | SF_FORMAT_PCM_24, false, nullptr},
        {"o.flac", 2, 44100, 1ll << 36, automatic, 0, false,
         "cannot write 'o.flac': a FLAC file holds at most 68719476735 frames and the result has "
         "68719476736; write .wav (as RF64), .caf or .ogg instead"},
        {"o.flac", 9, 44100, 44100, automatic, 0, false,
         "cannot write 'o.flac': FLAC holds at most 8 channels and the result has 9; write .wav, "
         ".aiff, .au, .caf or .ogg instead"},
        {"o.flac", 2, 655350, 44100, automatic, SF_FORMAT_FLAC | SF_FORMAT_PCM_24, false, nullptr},
        {"o.flac", 2, 655351, 44100, automatic, 0, false,
         "cannot write 'o.flac': FLAC holds sample rates up to 655350 Hz and the result is at "
         "655351 Hz; write .wav, .aiff, .au or .caf instead"},
        {"o.ogg", 2, 200000, 44100, automatic, SF_FORMAT_OGG | SF_FORMAT_VORBIS, false, nullptr},
        {"o.ogg", 2, 2000000, 44100, automatic, 0, false,
         "cannot write 'o.ogg': Ogg Vorbis holds sample rates up to 200000 Hz and the result is "
         "at 2000000 Hz; write .wav, .aiff, .au or .caf instead"},
        {"o.caf", 1025, 44100, 100, automatic, 0, false,
         "cannot write 'o.caf': CAF holds at most 1024 channels and the result has 1025; no "
         "other format can hold it either"},
    };
    for (const auto& c : cases) {
        // A readable label for the failure output.
        const std::string what = std::string(c.path) + ", " + std::to_string(c.channels) +
                                 " channels at " + std::to_string(c.rate) + " Hz, " +
                                 (c.frames ? std::to_string(*c.frames) : "unknown") + " frames";
        // A refusal arrives as a std::runtime_error. Accepted cases must expect no refusal, and
        // refused cases must expect one with exactly this text.
        try {
            const OutputLayout layout =
                outputLayoutFor(c.path, c.channels, c.rate, c.frames, c.wav);
            EXPECT_EQ(c.refusal, nullptr) << what;
            EXPECT_EQ(layout.format, c.format) << what;
            EXPECT_EQ(layout.downgradeWhenSmall, c.downgrade) << what;
            // An estimate is present exactly when the frame count is known.
            EXPECT_EQ(layout.estimatedBytes.has_value(), c.frames.has_value()) << what;
            // For float encodings the estimate must cover at least the raw samples, 4 bytes each;
            // FLAC and Vorbis compress, so no lower bound is checked for them.
            if (c.frames && (c.format & SF_FORMAT_SUBMASK) == SF_FORMAT_FLOAT) {
                EXPECT_GE(layout.estimatedBytes.value_or(0), *c.frames * c.channels * 4) << what;
            }
        } catch (const std::runtime_error& refusal) {
            ASSERT_NE(c.refusal, nullptr) << what << ": " << refusal.what();
            EXPECT_STREQ(refusal.what(), c.refusal) << what;
        }
    }
}

// requireRoom passes when the need fits the free space, here 1000 bytes out of 1000; otherwise it
// throws a message that gives both sizes in sizeText's units.
TEST(OutputContainer, RoomCheckNamesWhatIsNeededAndWhatIsFree) {
    EXPECT_NO_THROW(requireRoom("o.wav", 1000, 1000));
    try {
        // 4410352912 bytes needed is about 4.1 GiB; 1073741824 bytes free is exactly 1.0 GiB.
        requireRoom("o.wav", 4410352912, 1073741824);
        ADD_FAILURE() << "4.1 GiB fitted into 1 GiB";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "cannot write 'o.wav': the result needs about 4.1 GiB and its "
                                   "disk has only 1.0 GiB free");
    }
    // Under 1024 the size is given in bytes, singular for 1. From 1024 on it is given with one
    // decimal in the largest binary unit reached: 1536 / 1024 = 1.5 KiB, and 2^50 = 1.0 PiB.
    const std::pair<std::int64_t, const char*> sizes[] = {
        {0, "0 bytes"},    {1, "1 byte"},           {1023, "1023 bytes"},   {1024, "1.0 KiB"},
        {1536, "1.5 KiB"}, {4294967296, "4.0 GiB"}, {1ll << 50, "1.0 PiB"},
    };
    for (const auto& [bytes, text] : sizes)
        EXPECT_EQ(sizeText(bytes), text) << bytes;
}

// Forced to the large-file container, a render of modest length is a real RF64 file that
// libsndfile reads back with the same samples as the plain WAV render.
TEST_F(FxhostTest, WavWrittenAsRf64ReadsBackLikePlainWav) {
    // The plain render gives the reference samples, which the RF64 run must reproduce.
    const Audio plain = process(noise(1, 20000), {"--tail", "0.5"});
    ASSERT_EQ(plain.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    // This environment setting forces RF64 for a .wav, even at a length a plain header can hold.
    const std::vector<std::string> rf64{"FXHOST_WAV_CONTAINER=rf64"};
    RunResult result =
        run(expanded({"process", "PLUGIN", "IN", "@large.wav", "--tail", "0.5"}), rf64);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // The file's first four bytes are the RF64 tag in place of RIFF.
    EXPECT_EQ(fileText(dir / "large.wav").substr(0, 4), "RF64");
    const Audio large = readAudio(dir / "large.wav");
    EXPECT_EQ(large.format, SF_FORMAT_RF64 | SF_FORMAT_FLOAT);
    EXPECT_EQ(large.channels, 2);
    EXPECT_EQ(large.rate, kRate);
    EXPECT_EQ(large.samples, plain.samples);

    // The signal command follows the same setting.
    result = run({"signal", dir / "signal.wav", "--seconds", "1"}, rf64);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const Audio signal = readAudio(dir / "signal.wav");
    EXPECT_EQ(signal.format, SF_FORMAT_RF64 | SF_FORMAT_FLOAT);
    EXPECT_EQ(signal.frames(), kRate);
}

// However a render is stopped, the temporary file goes and a file it was to replace stays
// as it was; the program still ends the way the signal means (exit status, core dump).
TEST_F(FxhostTest, EverySignalThatEndsARenderRemovesItsTemporaryFile) {
    // A short input. Most of the render is the 300 s tail, driven one frame at a time, so it is
    // still running when the signal arrives.
    writeAudio(dir / "in.wav", monoImpulse(1000));
    const int signals[] = {SIGINT,  SIGTERM, SIGQUIT, SIGHUP,  SIGPIPE,
                           SIGALRM, SIGUSR1, SIGXFSZ, SIGSEGV, SIGABRT};
    const std::string earlier = "an earlier render";
    for (const int signal : signals) {
        // strsignal gives a readable name for the failure output.
        const std::string name = strsignal(signal);
        // A file stands where the output goes, and a stopped render must not replace it; the
        // listing is taken with that file present.
        std::ofstream(dir / "out.wav") << earlier;
        const std::vector<std::string> before = filesInDir();
        // Five minutes of tail, a frame at a time: seconds of work, ended early (and an
        // output small enough for a nearly full disk).
        const pid_t render = startFxhost(
            expanded({"process", "PLUGIN", "IN", "OUT", "--tail", "300", "--block", "1"}), dir);
        // The signal is sent only once the temporary file exists, so the cleanup of that file is
        // what gets tested.
        EXPECT_TRUE(waitForTemporaryOf("out.wav")) << name;
        kill(render, signal);
        const RunResult result = finishFxhost(render, dir);
        // The child must end by the signal itself, not by a normal exit after cleaning up.
        EXPECT_EQ(result.signal, signal) << name << ": " << result.err;
        // The listing matches the earlier one: the partial file is gone and nothing was added.
        EXPECT_EQ(filesInDir(), before) << name;
        EXPECT_EQ(fileText(dir / "out.wav"), earlier) << name;
    }
}

// A render killed outright (SIGKILL, a power cut) leaves its temporary file; the next run
// for the same output clears it away, and leaves alone what is not such a leftover.
TEST_F(FxhostTest, LeftoversOfKilledRunsAreClearedAndLiveOnesKept) {
    writeAudio(dir / "in.wav", monoImpulse(1000));
    // The exact line fxhost is expected to print for each leftover it removes.
    const auto note = [&](const fs::path& path) {
        return "fxhost: removed '" + path.string() +
               "', left behind by an earlier run that was killed\n";
    };

    // SIGKILL cannot be caught, so the temporary file stays behind as a real leftover.
    const pid_t killed = startFxhost(
        expanded({"process", "PLUGIN", "IN", "OUT", "--tail", "300", "--block", "1"}), dir);
    ASSERT_TRUE(waitForTemporaryOf("out.wav"));
    kill(killed, SIGKILL);
    finishFxhost(killed, dir);
    const std::vector<std::string> left = filesInDir();
    // The leftover and in.wav; the hidden leftover sorts first because '.' comes before letters.
    ASSERT_EQ(left.size(), 2u);
    ASSERT_TRUE(left[0].starts_with(".out.wav.partial-"));
    // A leftover younger than fxhost's grace period is left alone, as the 'made an instant ago'
    // case shows; waiting 1.1 s ages this one past it.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100)); // past a fresh file's grace
    RunResult result = run(expanded({"process", "PLUGIN", "IN", "OUT"}));
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // stderr must hold the removal note and nothing else.
    EXPECT_EQ(result.err, note(dir / left[0]));
    EXPECT_EQ(filesInDir(), (std::vector<std::string>{"in.wav", "out.wav"}));

    struct Case {
        const char* what;
        const char* name;
        bool old;
        bool locked;
        bool removed;
    };
    // Each hand-made file uses the temporary file's name form. The flags say whether it is
    // backdated ten minutes, whether this process holds an flock on it while fxhost runs, and
    // whether it must be removed. Only the old, unlocked leftover of this output, with a suffix as
    // long as the others, is expected to go.
    const Case cases[] = {
        {"left by a killed run", ".out.wav.partial-Ab12Cd", true, false, true},
        {"being written by a run still going", ".out.wav.partial-Ef34Gh", true, true, false},
        {"made an instant ago", ".out.wav.partial-Ij56Kl", false, false, false},
        {"of another output", ".other.wav.partial-Mn78Op", true, false, false},
        {"named longer than ours", ".out.wav.partial-Qr90Stu", true, false, false},
    };
    for (const auto& c : cases) {
        const fs::path leftover = dir / c.name;
        std::ofstream(leftover) << "half a render";
        if (c.old)
            fs::last_write_time(leftover,
                                fs::file_time_type::clock::now() - std::chrono::minutes(10));
        // O_CLOEXEC closes the descriptor when the forked child execs fxhost, so the lock is held
        // only through this process's descriptor.
        const int holder = c.locked ? open(leftover.c_str(), O_RDONLY | O_CLOEXEC) : -1;
        if (c.locked) {
            ASSERT_EQ(flock(holder, LOCK_EX), 0);
        }
        result = run(expanded({"process", "PLUGIN", "IN", "OUT"}));
        // Released only after the run, so fxhost found the file locked the whole time.
        if (holder >= 0) close(holder);
        EXPECT_EQ(result.exitCode, 0) << c.what << ": " << result.err;
        EXPECT_EQ(fs::exists(leftover), !c.removed) << c.what;
        EXPECT_EQ(result.err, c.removed ? note(leftover) : "") << c.what;
        // Removed whatever happened, so the next case starts with a clean folder.
        fs::remove(leftover);
    }
}

// The editor on an X server of the test's own: however its window goes, it ends without
// waiting for --seconds and prints every parameter's final value.
TEST_F(FxhostTest, EditorEndsCleanlyWhateverBecomesOfItsWindow) {
    if (kSqueezer.empty()) GTEST_SKIP() << "this build has no plug-in with an editor";
    if (!onPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    struct Case {
        const char* what;
        void (*act)(Display*, Window);
        int exitCode;
        std::string err;
    };
    // Three ways the window can go: a close request, the window destroyed by another client, and
    // XKillClient on the window, which closes the editor's connection to the server. Only the last
    // is expected to end with exit code 1 and a message.
    const Case cases[] = {
        {"closed by the user", askToClose, 0, ""},
        {"destroyed by another program", [](Display* d, Window w) { XDestroyWindow(d, w); }, 0, ""},
        {"its connection closed by another program",
         [](Display* d, Window w) { XKillClient(d, w); }, 1,
         "fxhost: lost the connection to the X display\n"},
    };
    // One server serves every case. Its destructor stops it when the test ends, after every editor
    // has been collected.
    const VirtualDisplay server;
    ASSERT_FALSE(server.name().empty()) << "Xvfb did not start";
    for (const auto& c : cases) {
        // --seconds 30 is far longer than the 10 s the test allows, so an editor that ends in time
        // did so because of what happened to its window.
        const pid_t editor = startFxhost({"editor", kSqueezer, "--seconds", "30"}, dir,
                                         {"DISPLAY=" + server.name()});
        const Window window = waitForEditorWindow(editor);
        ASSERT_NE(window, 0u) << c.what << ": " << fileText(dir / "stderr.txt");
        // A second client acts on the editor's window, as another program or the window manager
        // would.
        Display* other = XOpenDisplay(server.name().c_str());
        ASSERT_NE(other, nullptr);
        c.act(other, window);
        // XSync sends the request and waits until the server has handled it before the connection
        // closes.
        XSync(other, False);
        XCloseDisplay(other);
        // Timed from just after the action until the editor process has ended.
        const auto start = std::chrono::steady_clock::now();
        const RunResult result = finishFxhost(editor, dir);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << c.what;
        EXPECT_EQ(result.exitCode, c.exitCode) << c.what << ": " << result.err;
        EXPECT_EQ(result.err, c.err) << c.what;
        std::vector<std::string> finalValues;
        std::istringstream lines(result.out);
        // The second word of each 'parameter' line is its index; the six expected indices mean
        // parameters 0 to 5 were all printed, in order.
        for (std::string line; std::getline(lines, line);)
            if (line.starts_with("parameter ")) finalValues.push_back(words(line)[1]);
        EXPECT_EQ(finalValues, (std::vector<std::string>{"0", "1", "2", "3", "4", "5"}))
            << c.what << ": " << result.out;
    }
}

} // namespace
