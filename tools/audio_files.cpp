#include "audio_files.h"

#include "usage_error.h"

#include <sndfile.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace {

constexpr std::int64_t k32BitSizes = 0xFFFFFFFFll;
// libsndfile's limit for every format.
constexpr int kMaxChannels = 1024;
// Room for the header and the chunks libsndfile adds (a peak chunk has an entry per
// channel): what a file holds beyond its samples.
constexpr double kHeaderAllowance = 65536.0;

// What a format can hold; 0 for no limit. The plain containers describe their length in
// 32-bit fields; a .wav that may pass that is written as RF64 instead.
struct Limits {
    std::int64_t bytes = 0;
    std::int64_t frames = 0;
    int rate = 0;
    int channels = kMaxChannels;
};

struct FormatTraits {
    const char* extensions[2]; // the first one is the one suggested to users
    const char* name;
    int format;
    double bytesPerSample; // for the compressed formats a generous estimate
    Limits limits;
};

constexpr int kWav = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
constexpr int kRf64 = SF_FORMAT_RF64 | SF_FORMAT_FLOAT;
constexpr int kFlac = SF_FORMAT_FLAC | SF_FORMAT_PCM_24;
constexpr int kVorbis = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
constexpr std::int64_t kFlacFrames = (1ll << 36) - 1; // its header counts in 36 bits

// Vorbis at libsndfile's default quality stays well below half a byte a sample, even on
// noise at low rates; FLAC stores incompressible audio at about its sample width.
constexpr FormatTraits kFormats[] = {
    {{"wav", "wave"}, "WAV", kWav, 4.0, {.bytes = k32BitSizes}},
    {{"aiff", "aif"}, "AIFF", SF_FORMAT_AIFF | SF_FORMAT_FLOAT, 4.0, {.bytes = k32BitSizes}},
    {{"au", nullptr}, "AU", SF_FORMAT_AU | SF_FORMAT_FLOAT, 4.0, {.bytes = k32BitSizes}},
    {{"caf", nullptr}, "CAF", SF_FORMAT_CAF | SF_FORMAT_FLOAT, 4.0, {}},
    {{"flac", nullptr}, "FLAC", kFlac, 3.0, {.frames = kFlacFrames, .rate = 655350, .channels = 8}},
    {{"ogg", nullptr}, "Ogg Vorbis", kVorbis, 0.5, {.rate = 200000, .channels = 255}},
};

std::string lowerCaseExtension(const std::string& path) {
    const auto slash = path.rfind('/');
    const auto dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string extension = path.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

const FormatTraits& traitsForPath(const std::string& path) {
    const std::string extension = lowerCaseExtension(path);
    for (const auto& f : kFormats)
        for (const char* e : f.extensions)
            if (e && extension == e) return f;
    throw UsageError("cannot tell the output format of '" + path +
                     "' (use .wav, .aiff, .flac, .au, .caf or .ogg)");
}

const FormatTraits& traitsForFormat(int format) {
    for (const auto& f : kFormats)
        if (f.format == format) return f;
    return kFormats[0]; // RF64 is what a .wav becomes
}

double estimatedBytes(const FormatTraits& traits, int channels, double frames) {
    return frames * channels * traits.bytesPerSample + kHeaderAllowance;
}

bool past32BitSizes(const FormatTraits& traits, int channels, std::int64_t frames) {
    return traits.limits.bytes && estimatedBytes(traits, channels, static_cast<double>(frames)) >
                                      static_cast<double>(traits.limits.bytes);
}

std::int64_t clampedBytes(double bytes) {
    constexpr double kMax = static_cast<double>(std::numeric_limits<std::int64_t>::max());
    return bytes >= kMax ? std::numeric_limits<std::int64_t>::max()
                         : static_cast<std::int64_t>(bytes);
}

// Why `traits` cannot hold the result, or an empty text when it can. A .wav is never too
// long: past 4 GiB it becomes RF64.
std::string whyNot(const FormatTraits& traits, int channels, int sampleRate,
                   std::optional<std::int64_t> frames) {
    const std::string name = traits.name;
    if (channels > traits.limits.channels)
        return name + " holds at most " + std::to_string(traits.limits.channels) +
               " channels and the result has " + std::to_string(channels);
    if (traits.limits.rate && sampleRate > traits.limits.rate)
        return name + " holds sample rates up to " + std::to_string(traits.limits.rate) +
               " Hz and the result is at " + std::to_string(sampleRate) + " Hz";
    if (!frames) return "";
    if (traits.limits.frames && *frames > traits.limits.frames)
        return "a " + name + " file holds at most " + std::to_string(traits.limits.frames) +
               " frames and the result has " + std::to_string(*frames);
    if (traits.format != kWav && past32BitSizes(traits, channels, *frames))
        return "the result would take about " +
               sizeText(
                   clampedBytes(estimatedBytes(traits, channels, static_cast<double>(*frames)))) +
               " and an " + name + " file holds at most 4 GiB";
    return "";
}

// "write .wav, .caf or .flac instead": the formats that can hold the result.
std::string alternativesTo(const FormatTraits& refused, int channels, int sampleRate,
                           std::optional<std::int64_t> frames) {
    std::vector<std::string> usable;
    for (const auto& f : kFormats)
        if (&f != &refused && whyNot(f, channels, sampleRate, frames).empty()) {
            const bool rf64 = f.format == kWav && frames && past32BitSizes(f, channels, *frames);
            usable.push_back(std::string(".") + f.extensions[0] + (rf64 ? " (as RF64)" : ""));
        }
    if (usable.empty()) return "no other format can hold it either";
    std::string list = usable[0];
    for (std::size_t i = 1; i < usable.size(); ++i)
        list += (i + 1 == usable.size() ? " or " : ", ") + usable[i];
    return "write " + list + " instead";
}

// An encoder that refuses a layout may say so only at the first write (Vorbis does, past
// its highest rate): a trial run into nowhere shows it before the file is made.
struct DiscardedFile {
    sf_count_t position = 0;
    sf_count_t length = 0;
};

sf_count_t discardedLength(void* data) {
    return static_cast<DiscardedFile*>(data)->length;
}
sf_count_t discardedSeek(sf_count_t offset, int whence, void* data) {
    auto* file = static_cast<DiscardedFile*>(data);
    const sf_count_t base = whence == SEEK_SET   ? 0
                            : whence == SEEK_CUR ? file->position
                                                 : file->length;
    file->position = std::max<sf_count_t>(0, base + offset);
    return file->position;
}
sf_count_t discardedRead(void*, sf_count_t, void*) {
    return 0;
}
sf_count_t discardedWrite(const void*, sf_count_t count, void* data) {
    auto* file = static_cast<DiscardedFile*>(data);
    file->position += count;
    file->length = std::max(file->length, file->position);
    return count;
}
sf_count_t discardedTell(void* data) {
    return static_cast<DiscardedFile*>(data)->position;
}

bool encoderAccepts(int format, int channels, int sampleRate) {
    SF_VIRTUAL_IO io{discardedLength, discardedSeek, discardedRead, discardedWrite, discardedTell};
    DiscardedFile nowhere;
    SF_INFO info{};
    info.channels = channels;
    info.samplerate = sampleRate;
    info.format = format;
    SNDFILE* trial = sf_open_virtual(&io, SFM_WRITE, &info, &nowhere);
    if (!trial) return false;
    constexpr sf_count_t kFrames = 64;
    const std::vector<float> silence(static_cast<std::size_t>(kFrames * channels), 0.0f);
    const bool written = sf_writef_float(trial, silence.data(), kFrames) == kFrames;
    return sf_close(trial) == 0 && written;
}

// What went wrong with an open file (or the last failed open), in plain words: the
// system's reason for a system error, else what failed.
std::string failureText(SNDFILE* file) {
    if (sf_error(file) == SF_ERR_SYSTEM) {
        const std::string text = sf_strerror(file);
        const auto colon = text.find(" : ");
        return colon == std::string::npos ? text : text.substr(colon + 3);
    }
    return "the encoder failed";
}

// A number that libsndfile's log of its last failed open reports after `label`.
std::optional<long long> loggedNumber(const std::string& log, const std::string& label) {
    const auto at = log.find("\n " + label);
    if (at == std::string::npos) return std::nullopt;
    const auto colon = log.find(':', at + 1);
    if (colon == std::string::npos) return std::nullopt;
    char* end = nullptr;
    const long long value = std::strtoll(log.c_str() + colon + 1, &end, 10);
    if (end == log.c_str() + colon + 1) return std::nullopt;
    return value;
}

// Why libsndfile could not open `path` for reading, in words a user knows.
std::string unreadableReason(std::int64_t fileSize) {
    const int code = sf_error(nullptr);
    if (code == SF_ERR_UNRECOGNISED_FORMAT)
        return fileSize == 0 ? "the file is empty" : "it is not a sound file of a known format";
    if (code == SF_ERR_UNSUPPORTED_ENCODING) return "its audio is encoded in a way not supported";
    if (code == SF_ERR_SYSTEM) return errno ? std::strerror(errno) : "the system refused it";
    // libsndfile checks the header's figures last and logs what it found: the two a
    // broken header most often gets wrong have a plain answer.
    std::vector<char> buffer(16384, 0);
    sf_command(nullptr, SFC_GET_LOG_INFO, buffer.data(), static_cast<int>(buffer.size()));
    const std::string log(buffer.data());
    const auto rate = loggedNumber(log, "Sample rate");
    if (rate && *rate <= 0)
        return *rate == 0 ? "its header gives a sample rate of 0 Hz"
                          : "its header gives no valid sample rate";
    const auto channels = loggedNumber(log, "Channels");
    if (channels && *channels <= 0) return "its header gives no audio channels";
    return "its header is damaged or incomplete";
}

// `path`, once a trial shows that the encoder takes the layout; before the output file is
// made, so that a refusal leaves nothing behind.
const std::string& acceptedByEncoder(const std::string& path, int format, int channels,
                                     int sampleRate) {
    if (encoderAccepts(format, channels, sampleRate)) return path;
    throw std::runtime_error("cannot write '" + path + "': the " + traitsForFormat(format).name +
                             " encoder does not take " + std::to_string(channels) +
                             " channels at " + std::to_string(sampleRate) + " Hz");
}

} // namespace

int outputFormatFor(const std::string& path) {
    return traitsForPath(path).format;
}

WavContainer wavContainerFromEnvironment() {
    const char* setting = std::getenv("FXHOST_WAV_CONTAINER");
    if (!setting || !*setting || std::strcmp(setting, "auto") == 0) return WavContainer::automatic;
    if (std::strcmp(setting, "rf64") == 0) return WavContainer::rf64;
    throw UsageError(std::string("FXHOST_WAV_CONTAINER is 'auto' or 'rf64', not '") + setting +
                     "'");
}

OutputLayout outputLayoutFor(const std::string& path, int channels, int sampleRate,
                             std::optional<std::int64_t> frames, WavContainer wav) {
    const FormatTraits& traits = traitsForPath(path);
    const std::string reason = whyNot(traits, channels, sampleRate, frames);
    if (!reason.empty())
        throw std::runtime_error("cannot write '" + path + "': " + reason + "; " +
                                 alternativesTo(traits, channels, sampleRate, frames));

    OutputLayout layout;
    layout.format = traits.format;
    if (frames)
        layout.estimatedBytes =
            clampedBytes(estimatedBytes(traits, channels, static_cast<double>(*frames)));
    if (traits.format == kWav) {
        if (wav == WavContainer::rf64) {
            layout.format = kRf64;
        } else if (!frames || past32BitSizes(traits, channels, *frames)) {
            // Past 4 GiB, or of a length nobody knows yet: RF64, which libsndfile writes
            // as a plain WAV header after all should the file end smaller.
            layout.format = kRf64;
            layout.downgradeWhenSmall = true;
        }
    }
    return layout;
}

void refuseToOverwriteInput(const std::string& inputPath, const std::string& outputPath) {
    struct stat input {};
    struct stat output {};
    if (stat(inputPath.c_str(), &input) != 0 || stat(outputPath.c_str(), &output) != 0) return;
    if (input.st_dev != output.st_dev || input.st_ino != output.st_ino) return;
    const std::string clash =
        inputPath == outputPath
            ? "the output '" + outputPath + "' is the input file itself"
            : "the output '" + outputPath + "' is the same file as the input '" + inputPath + "'";
    throw UsageError(clash + "; name another output so that the input is kept");
}

void requireRoom(const std::string& path, std::int64_t neededBytes, std::int64_t freeBytes) {
    if (neededBytes <= freeBytes) return;
    throw std::runtime_error("cannot write '" + path + "': the result needs about " +
                             sizeText(neededBytes) + " and its disk has only " +
                             sizeText(freeBytes) + " free");
}

std::optional<std::int64_t> freeBytesFor(const std::string& path) {
    struct statvfs disk {};
    if (statvfs(folderOf(path).c_str(), &disk) != 0) return std::nullopt;
    const double bytes = static_cast<double>(disk.f_bavail) * static_cast<double>(disk.f_frsize);
    return clampedBytes(bytes);
}

std::string sizeText(std::int64_t bytes) {
    if (bytes < 1024) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    static const char* const kUnits[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    double value = static_cast<double>(bytes) / 1024.0;
    std::size_t unit = 0;
    while (value >= 1024.0 && unit + 1 < std::size(kUnits)) {
        value /= 1024.0;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
    return text;
}

SoundFileReader::SoundFileReader(const std::string& path) : path(path) {
    // libsndfile words a missing file as "System error : ..." and a folder as an unknown
    // format; the system's own words are clearer.
    struct stat entry {};
    if (stat(path.c_str(), &entry) != 0 || access(path.c_str(), R_OK) != 0)
        throw std::runtime_error("cannot read '" + path + "': " + std::strerror(errno));
    if (S_ISDIR(entry.st_mode))
        throw std::runtime_error("cannot read '" + path + "': it is a directory");
    SF_INFO info{};
    errno = 0;
    file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file)
        throw std::runtime_error("cannot read '" + path + "': " +
                                 unreadableReason(static_cast<std::int64_t>(entry.st_size)));
    channelCount = info.channels;
    rate = info.samplerate;
    // A stream that cannot tell its length says so with the largest count.
    if (info.frames >= 0 && info.frames < std::numeric_limits<sf_count_t>::max() / 2)
        frameCount = info.frames;
}

SoundFileReader::~SoundFileReader() {
    sf_close(file);
}

std::int64_t SoundFileReader::read(float* interleaved, std::int64_t frames) {
    const sf_count_t got = sf_readf_float(file, interleaved, frames);
    if (got < frames && sf_error(file) != SF_ERR_NO_ERROR)
        throw std::runtime_error("cannot read '" + path + "': " + failureText(file));
    return got;
}

std::vector<float> SoundFileReader::readAll() {
    std::vector<float> samples;
    constexpr std::int64_t kChunk = 65536;
    std::vector<float> chunk(static_cast<std::size_t>(kChunk * channelCount));
    while (const std::int64_t got = read(chunk.data(), kChunk))
        samples.insert(samples.end(), chunk.begin(), chunk.begin() + got * channelCount);
    return samples;
}

AudioFileOutput::AudioFileOutput(const std::string& path, const OutputLayout& layout, int channels,
                                 int sampleRate)
    : layout(layout), channels(channels),
      pending(acceptedByEncoder(path, layout.format, channels, sampleRate)) {
    SF_INFO info{};
    info.channels = channels;
    info.samplerate = sampleRate;
    info.format = layout.format;
    file = sf_open_fd(pending.releaseDescriptor(), SFM_WRITE, &info, SF_TRUE);
    if (!file) throw std::runtime_error("cannot write '" + path + "': " + failureText(nullptr));
    if (layout.downgradeWhenSmall) sf_command(file, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
    // Integer formats clip overs instead of wrapping them around.
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
}

AudioFileOutput::~AudioFileOutput() {
    closeFile();
}

void AudioFileOutput::write(const float* interleaved, std::int64_t frames) {
    // A plain container whose length was not known in advance must not wrap its sizes.
    const FormatTraits& traits = traitsForFormat(layout.format);
    if (layout.format != kRf64 && past32BitSizes(traits, channels, framesWritten + frames))
        throw std::runtime_error("cannot write '" + pending.destination() +
                                 "': the result grew past the 4 GiB that a plain " + traits.name +
                                 " file holds; write " +
                                 (traits.format == kWav ? ".caf" : ".wav or .caf") + " instead");
    if (sf_writef_float(file, interleaved, frames) != frames)
        throw std::runtime_error("cannot write '" + pending.destination() +
                                 "': " + failureText(file));
    framesWritten += frames;
}

void AudioFileOutput::commit() {
    const int status = file ? sf_close(file) : SF_ERR_NO_ERROR;
    file = nullptr;
    if (status != SF_ERR_NO_ERROR)
        throw std::runtime_error("cannot write '" + pending.destination() + "': " +
                                 (status == SF_ERR_SYSTEM ? "the system could not finish the file"
                                                          : "the encoder failed"));
    pending.commit();
}

void AudioFileOutput::closeFile() {
    if (file) sf_close(file);
    file = nullptr;
}
