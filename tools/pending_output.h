// A file written under a temporary name beside its destination and renamed there only
// when complete, so that a failed or interrupted run leaves no partial file behind.
//
// The temporary file is removed when the object goes without commit(), when the program
// is ended by a signal that ends it (Ctrl-C, Ctrl-\, a closed terminal, a broken pipe,
// kill, a crash) or calls exit(). Only SIGKILL and a power cut leave it behind; such a
// file is not locked by any running program any more, which is how
// removeStaleTemporaries() tells it from one being written.
#pragma once

#include <string>
#include <vector>

class PendingOutput {
public:
    // Creates the temporary file in the destination's folder. Throws std::runtime_error,
    // also when the destination is a folder.
    explicit PendingOutput(std::string destination);
    // Removes the temporary file unless it was committed.
    ~PendingOutput();

    PendingOutput(const PendingOutput&) = delete;
    PendingOutput& operator=(const PendingOutput&) = delete;

    const std::string& destination() const { return destinationPath; }
    const std::string& temporaryPath() const { return temporary; }

    // Hands the open descriptor to a writer that closes it itself.
    int releaseDescriptor();
    // Moves the file to its destination, with the permissions of the file it replaces or
    // else the usual ones for a new file.
    void commit();

private:
    std::string destinationPath;
    std::string temporary;
    int descriptor = -1;
    int lockDescriptor = -1; // keeps the lock while the writer has the descriptor
    bool committed = false;
};

// Removes the temporary files of `destination` that earlier runs left behind when they
// were killed outright; returns their paths. Files that another run is still writing,
// or that were made a moment ago, are left alone.
std::vector<std::string> removeStaleTemporaries(const std::string& destination);

// The folder a path names a file in: "." for a bare name.
std::string folderOf(const std::string& path);
