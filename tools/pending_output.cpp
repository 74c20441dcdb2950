#include "pending_output.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <stdexcept>

namespace {

// The temporary file to remove when the program ends abruptly. Only one output is pending
// at a time in these tools; a signal handler may only use what is async-signal-safe, hence
// a fixed buffer and a flag.
char armedPath[4096];
volatile std::sig_atomic_t armed = 0;

// The signals whose default action ends the program: from the terminal (Ctrl-C, Ctrl-\,
// hang-up), from other programs (kill, timers, limits), a reader that went away, and the
// crashes a plug-in may cause.
constexpr int kEndingSignals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM, SIGPIPE,   SIGALRM,
                                  SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF,
                                  SIGSEGV, SIGBUS,  SIGFPE,  SIGILL,  SIGABRT,   SIGSYS};

// A file younger than this may have been made by mkostemp an instant ago and not be
// locked yet.
constexpr double kSettleSeconds = 1.0;

void removeArmed() {
    if (!armed) return;
    armed = 0;
    unlink(armedPath);
}

extern "C" void removeArmedAndEnd(int signal) {
    removeArmed();
    // SA_RESETHAND has put the default action back and SA_NODEFER lets it through at
    // once: the program ends the way the signal meant it to, core dump or exit status.
    raise(signal);
}

extern "C" void removeArmedAtExit() {
    removeArmed();
}

void installHandlers() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    for (const int signal : kEndingSignals) {
        struct sigaction current {};
        if (sigaction(signal, nullptr, &current) != 0) continue;
        // What the shell ignores (SIGINT in a background job, SIGHUP under nohup) stays
        // ignored, and a handler someone else installed (a sanitizer's) stays theirs.
        if ((current.sa_flags & SA_SIGINFO) || current.sa_handler != SIG_DFL) continue;
        struct sigaction action {};
        action.sa_handler = removeArmedAndEnd;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESETHAND | SA_NODEFER;
        sigaction(signal, &action, nullptr);
    }
    // A plug-in that calls exit() ends the program without unwinding the stack.
    std::atexit(removeArmedAtExit);
}

// Holds off the ending signals while the file is made and armed: one that came in
// between would leave the file behind.
class SignalsHeldOff {
public:
    SignalsHeldOff() {
        sigset_t held;
        sigemptyset(&held);
        for (const int signal : kEndingSignals)
            sigaddset(&held, signal);
        pthread_sigmask(SIG_BLOCK, &held, &previous);
    }
    ~SignalsHeldOff() { pthread_sigmask(SIG_SETMASK, &previous, nullptr); }
    SignalsHeldOff(const SignalsHeldOff&) = delete;
    SignalsHeldOff& operator=(const SignalsHeldOff&) = delete;

private:
    sigset_t previous{};
};

void arm(const std::string& path) {
    armed = 0;
    if (path.size() >= sizeof armedPath) return; // the system takes no longer path anyway
    std::memcpy(armedPath, path.c_str(), path.size() + 1);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    armed = 1;
}

void disarm() {
    armed = 0;
}

std::string baseNameOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string temporaryPrefix(const std::string& destination) {
    const auto slash = destination.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : destination.substr(0, slash + 1);
    return folder + "." + baseNameOf(destination) + ".partial-";
}

constexpr const char* kUniqueSuffix = "XXXXXX";

mode_t defaultFileMode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

double secondsSince(const timespec& then) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<double>(now.tv_sec - then.tv_sec) +
           static_cast<double>(now.tv_nsec - then.tv_nsec) * 1e-9;
}

// Ours, not locked by a running writer, and not made a moment ago.
bool isStale(const std::string& path) {
    const int descriptor = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) return false;
    struct stat info {};
    const bool stale = fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode) &&
                       info.st_uid == geteuid() && secondsSince(info.st_mtim) >= kSettleSeconds &&
                       flock(descriptor, LOCK_EX | LOCK_NB) == 0;
    // Closing gives the lock back; no one else can make a file of this name while it
    // exists, so the name still means this file when it is removed.
    ::close(descriptor);
    return stale;
}

} // namespace

std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

PendingOutput::PendingOutput(std::string destination) : destinationPath(std::move(destination)) {
    struct stat existing {};
    if (stat(destinationPath.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode))
        throw std::runtime_error("cannot write '" + destinationPath + "': it is a directory");
    installHandlers();
    std::string name = temporaryPrefix(destinationPath) + kUniqueSuffix;
    int error = 0;
    {
        const SignalsHeldOff heldOff;
        descriptor = mkostemp(name.data(), O_CLOEXEC);
        error = errno;
        if (descriptor >= 0) arm(name);
    }
    if (descriptor < 0)
        throw std::runtime_error("cannot create '" + destinationPath +
                                 "': " + std::strerror(error));
    temporary = name;
    // The lock tells later runs that this file is being written (see isStale). It lives on
    // a descriptor of our own, as the writer closes the one it is given before commit().
    flock(descriptor, LOCK_EX);
    lockDescriptor = fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
}

PendingOutput::~PendingOutput() {
    if (descriptor >= 0) ::close(descriptor);
    if (!committed) {
        unlink(temporary.c_str());
        disarm();
    }
    if (lockDescriptor >= 0) ::close(lockDescriptor);
}

int PendingOutput::releaseDescriptor() {
    const int released = descriptor;
    descriptor = -1;
    return released;
}

void PendingOutput::commit() {
    if (descriptor >= 0) {
        ::close(descriptor);
        descriptor = -1;
    }
    // mkostemp makes the file private to its owner; an output file should not be, and one
    // that replaces another keeps the permissions the user gave that one.
    struct stat replaced {};
    const bool replacing =
        stat(destinationPath.c_str(), &replaced) == 0 && S_ISREG(replaced.st_mode);
    chmod(temporary.c_str(), replacing ? (replaced.st_mode & 0777) : defaultFileMode());
    if (std::rename(temporary.c_str(), destinationPath.c_str()) != 0)
        throw std::runtime_error("cannot write '" + destinationPath + "': " + std::strerror(errno));
    committed = true;
    disarm();
}

std::vector<std::string> removeStaleTemporaries(const std::string& destination) {
    const std::string prefix = temporaryPrefix(destination);
    const std::string namePrefix = baseNameOf(prefix);
    const std::size_t nameLength = namePrefix.size() + std::strlen(kUniqueSuffix);
    std::vector<std::string> removed;
    DIR* folder = opendir(folderOf(destination).c_str());
    if (!folder) return removed;
    while (const dirent* entry = readdir(folder)) {
        const std::string name = entry->d_name;
        if (name.size() != nameLength || name.compare(0, namePrefix.size(), namePrefix) != 0)
            continue;
        const std::string path = prefix.substr(0, prefix.size() - namePrefix.size()) + name;
        if (isStale(path) && unlink(path.c_str()) == 0) removed.push_back(path);
    }
    closedir(folder);
    return removed;
}
