// Audio file reading and writing through libsndfile.
#pragma once

#include "pending_output.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct sf_private_tag; // libsndfile's SNDFILE

// The libsndfile format for an output path, chosen by its extension: .wav/.wave, .aif/.aiff,
// .au and .caf hold 32-bit float, .flac 24-bit integers, .ogg Vorbis. Throws UsageError
// for any other extension.
int outputFormatFor(const std::string& path);

// Whether a .wav output is written as RF64 only when it may pass the 4 GiB a plain WAV
// header can describe, or always (for programs that want RF64 whatever the length).
enum class WavContainer { automatic, rf64 };

// FXHOST_WAV_CONTAINER: "auto" (or unset) or "rf64". Throws UsageError for anything else.
WavContainer wavContainerFromEnvironment();

// How an output file is written, decided from its name and length before any work.
struct OutputLayout {
    int format = 0; // libsndfile's major format and encoding
    // An RF64 file that libsndfile turns into a plain WAV file when it ends below 4 GiB.
    bool downgradeWhenSmall = false;
    // The file's size; for the compressed formats a generous estimate. Nothing when the
    // length is not known in advance.
    std::optional<std::int64_t> estimatedBytes;
};

// Chooses the container for `frames` frames (nothing: unknown) of `channels` channels at
// `sampleRate`: a .wav that may pass 4 GiB becomes RF64. Throws UsageError for an unknown
// extension and std::runtime_error, naming the limit and the formats that can, when the
// format cannot hold the result: too long for its header, too many channels, a rate
// beyond its range.
OutputLayout outputLayoutFor(const std::string& path, int channels, int sampleRate,
                             std::optional<std::int64_t> frames,
                             WavContainer wav = WavContainer::automatic);

// Throws UsageError when the output would replace the input: the same file, however the
// paths are spelt (links, "..", a second hard link).
void refuseToOverwriteInput(const std::string& inputPath, const std::string& outputPath);

// Throws std::runtime_error with both figures when `neededBytes` exceed `freeBytes`.
void requireRoom(const std::string& path, std::int64_t neededBytes, std::int64_t freeBytes);

// The bytes the folder that will hold `path` has free for us, or nothing when the
// system cannot tell.
std::optional<std::int64_t> freeBytesFor(const std::string& path);

// "4.0 GiB", "512 KiB", "100 bytes": sizes the way a user reads them.
std::string sizeText(std::int64_t bytes);

// A file of any format libsndfile reads, read as interleaved float frames.
class SoundFileReader {
public:
    // Throws std::runtime_error, in plain words, when the file is missing, a folder, not
    // audio or has a broken header.
    explicit SoundFileReader(const std::string& path);
    ~SoundFileReader();

    SoundFileReader(const SoundFileReader&) = delete;
    SoundFileReader& operator=(const SoundFileReader&) = delete;

    int channels() const { return channelCount; }
    int sampleRate() const { return rate; }
    // Nothing when the file does not tell its length (a stream).
    std::optional<std::int64_t> frames() const { return frameCount; }

    // Reads up to `frames` frames; returns how many it read, 0 at the end of the file.
    std::int64_t read(float* interleaved, std::int64_t frames);
    // The rest of the file, interleaved.
    std::vector<float> readAll();

private:
    std::string path;
    sf_private_tag* file = nullptr;
    int channelCount = 0;
    int rate = 0;
    std::optional<std::int64_t> frameCount;
};

// An audio file that appears under its name only once completely written (see
// PendingOutput); abandoned without commit(), it leaves nothing behind.
class AudioFileOutput {
public:
    // Throws std::runtime_error when the format's encoder refuses these channels at this
    // rate or the file cannot be created.
    AudioFileOutput(const std::string& path, const OutputLayout& layout, int channels,
                    int sampleRate);
    ~AudioFileOutput();

    AudioFileOutput(const AudioFileOutput&) = delete;
    AudioFileOutput& operator=(const AudioFileOutput&) = delete;

    // Throws std::runtime_error when the file cannot take the frames, including a plain
    // file that would outgrow what its header can describe.
    void write(const float* interleaved, std::int64_t frames);
    // Finishes the file and moves it to its name.
    void commit();

private:
    void closeFile();

    OutputLayout layout;
    int channels;
    std::int64_t framesWritten = 0;
    PendingOutput pending;
    sf_private_tag* file = nullptr;
};
