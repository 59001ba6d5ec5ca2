#pragma once

#include "Platform/AudioBuffer.h"
#include "Platform/UserFacingError.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

class FfmpegDecoder;

// A failure of the media layer. The sentence is the underlying library's message (or ours where it
// gave none); services wrap it into their own sentences.
class AudioFileError : public UserFacingErrorBase<AudioFileError> {
public:
    enum class Kind {
        notLocalFile, // not an existing regular file on this machine (URLs and protocols are refused)
        cannotOpen,   // not a media file we read, or unreadable
        noAudio,      // a media file without an audio stream
        readFailed,   // decoding or reading failed part-way
        writeFailed,  // the destination could not be written
        unsupported,  // a format or conversion the layer cannot make
    };

    AudioFileError(Kind kind, QString message)
        : kind_(kind)
        , message_(std::move(message))
    {
    }

    Kind kind() const { return kind_; }
    QString message() const { return message_; }
    QString sentence() const override { return message_; }

private:
    Kind kind_;
    QString message_;
};

// How a WAV file stores its samples.
enum class WavEncoding {
    int24,   // linear PCM, 24-bit signed integer, little-endian, interleaved
    float32, // IEEE float, 32-bit, little-endian, interleaved
};

// Reading, converting and writing sound check LongWork's stop between blocks: once the program
// ends they throw LongWork::Stopped, whatever else a function is said to throw, and a writer
// unwound by it removes what it wrote.

// A sound file written a block at a time: WAV at the format's rate and channel count, or AAC in an
// M4A file. It is written under a temporary name beside the path and appears there complete, synced
// to disk, when finish() returns, or not at all: until then an existing file at the path is
// untouched, and a writer destroyed unfinished removes what it wrote. Write failures carry the
// system's message ("No space left on device").
class AudioFileWriter {
public:
    // Throws AudioFileError (writeFailed, unsupported).
    static std::unique_ptr<AudioFileWriter> wav(const QString& path, const AudioFormat& format, WavEncoding encoding);
    static std::unique_ptr<AudioFileWriter> m4a(const QString& path, const AudioFormat& format, int bitRate);

    virtual ~AudioFileWriter() = default;
    // Appends frames first .. first+count-1 of the buffer (its channel count must be the format's).
    virtual void write(const AudioBuffer& buffer, qint64 first, qint64 count) = 0;
    void write(const AudioBuffer& buffer) { write(buffer, 0, buffer.frameLength()); }
    // Completes the file and moves it into place.
    virtual void finish() = 0;
};

// Converts audio to another rate and channel count a block at a time: one channel to many copies
// it at unity gain; two to one averages; more than two fold down to two (or one); the rate is
// changed by FFmpeg's resampler. Feeding a sound in any blocks gives what AudioFile::convert gives
// for it whole. Not thread-safe.
class AudioConverter {
public:
    // Throws AudioFileError (unsupported).
    AudioConverter(const AudioFormat& from, const AudioFormat& to);
    ~AudioConverter();
    AudioConverter(const AudioConverter&) = delete;
    AudioConverter& operator=(const AudioConverter&) = delete;

    // Converts the block's held frames (in the `from` format) and appends what comes out after the
    // held frames of `out` (in the `to` format), growing it when needed. The resampler holds a
    // filter length back until finish(). Throws AudioFileError (unsupported) or std::bad_alloc.
    void push(const AudioBuffer& block, AudioBuffer& out);
    // Appends what was held back; the sound is complete.
    void finish(AudioBuffer& out);

private:
    struct Resampler;
    // Fewer input frames than this in all come out of the resampler short or empty.
    static constexpr qint64 kShortestResample = 64;

    void resample(qint64 frames, AudioBuffer& out);

    AudioFormat from_;
    AudioFormat to_;
    std::vector<double> matrix_;
    std::unique_ptr<Resampler> resampler_;
    int inRate_ = 0;
    int outRate_ = 0;
    AudioBuffer mixed_; // input mixed to the output's channels, waiting for the resampler
    qint64 fed_ = 0;    // frames given to the resampler
    bool finished_ = false;
};

// A sound file opened for reading. Its processing format is the file's own sample rate and channel
// count in planar 32-bit float; reads decode from the read position forward. Not thread-safe: one
// thread at a time (any number of AudioFile objects may be used at once).
class AudioFile {
public:
    // Opens a local file. Throws AudioFileError (notLocalFile, cannotOpen, noAudio).
    explicit AudioFile(const QString& path);
    ~AudioFile();
    AudioFile(AudioFile&&) noexcept;
    AudioFile& operator=(AudioFile&&) noexcept;
    AudioFile(const AudioFile&) = delete;
    AudioFile& operator=(const AudioFile&) = delete;

    QString path() const { return path_; }
    AudioFormat processingFormat() const { return format_; }
    double sampleRate() const { return format_.sampleRate; }
    int channelCount() const { return format_.channels; }

    // The exact number of frames the file decodes to. Read from the file where it states it
    // exactly (PCM headers, MP4/MOV sample tables, MP3 encoder-delay headers, FLAC stream info) and
    // holds that much; otherwise the file is decoded once to count them, remembered for this file
    // (by path, identity and times, and by content when it changed in the last seconds) for every
    // later AudioFile, and known for free once a read has reached the end.
    qint64 length();
    // The length when it is known without decoding, else -1.
    qint64 knownLength() const;

    qint64 framePosition() const { return position_; }
    // Moves the read position; beyond the end reads give nothing.
    void setFramePosition(qint64 frame);

    // Reads up to `frames` frames (at most the buffer's capacity) from the read position into the
    // buffer from its first frame, sets its frame length and returns the count; 0 at the end.
    // The buffer must have the file's channel count. Throws AudioFileError (readFailed).
    qint64 read(AudioBuffer& buffer, qint64 frames);
    qint64 read(AudioBuffer& buffer) { return read(buffer, buffer.frameCapacity()); }

    // Frames first .. first+count-1 as a new buffer in the processing format (shorter at the end of
    // the file). Throws AudioFileError, or std::bad_alloc when the buffer cannot be had.
    AudioBuffer readRange(qint64 first, qint64 count);

    // Frames first .. first+count-1 (fewer at the end of the file) converted to `target`, read and
    // converted a block at a time and appended after the held frames of `out` (grown when needed).
    // After each block `drain`, when given, is called with `out`: it may write the frames away and
    // empty it, so a sound of any length passes through a buffer of one block. Returns the count
    // of converted frames. Throws AudioFileError, or std::bad_alloc when a buffer cannot be had.
    qint64 readConverted(qint64 first, qint64 count, const AudioFormat& target, AudioBuffer& out,
                         const std::function<void(AudioBuffer&)>& drain = {});

    // The buffer's held frames in another rate and channel count. One channel to two copies it at
    // unity gain; two to one averages; more than two fold down to two (or one). Equal formats give
    // a copy. Throws AudioFileError (unsupported) or std::bad_alloc.
    static AudioBuffer convert(const AudioBuffer& input, const AudioFormat& target);

    // Writes the buffer's held frames as a WAV file at its rate and channel count, or as AAC in an
    // M4A file at the given bit rate. The file appears complete or not at all: an existing file at
    // the path is replaced only once the new one is whole. Throws AudioFileError (writeFailed,
    // unsupported).
    static void writeWav(const QString& path, const AudioBuffer& buffer, WavEncoding encoding);
    static void writeM4A(const QString& path, const AudioBuffer& buffer, int bitRate);

    // Removes what writers killed part-way left in the folder (their temporary files, recognised by
    // name; those of writers still running are kept). Each write does this for its own folder; the
    // program calls it at start for the folders it writes into. Returns how many were removed.
    static int removeLeftovers(const QString& folder);
    // The same over a listing of folder's file names the caller has already taken.
    static int removeLeftovers(const QString& folder, const QStringList& names);
    // A hidden name in folder for a temporary file of the caller's, in the form removeLeftovers()
    // knows (".<stem>.vantorell-<pid>-<random>.part"), kept from every sweep until released. Names
    // of any other form are never swept.
    static QString holdTemporaryName(const QString& folder, const QString& stem);
    static void releaseTemporaryName(const QString& path);
    // Removes the temporary files of the writes this process has not finished: whatever is at a
    // name still held, by a writer of its own or through holdTemporaryName (an AtomicFile write, a
    // save into the user's folder), the newest first. The program calls it as it ends, once no
    // writer runs any more: a save that the quit cut short leaves nothing behind.
    static void removeUnfinished();
    // The same for an end forced by a signal while writers may still run: no allocation, no wait
    // of more than a second for another thread, and until the process ends no writer holds
    // another name (a caller waits), so none makes another file.
    static void removeUnfinishedAndStop();
    // Such a name, held while this lives (the file, if any, is the holder's to remove).
    class HeldTemporaryName {
    public:
        HeldTemporaryName(const QString& folder, const QString& stem)
            : path_(holdTemporaryName(folder, stem))
        {
        }
        ~HeldTemporaryName() { releaseTemporaryName(path_); }
        HeldTemporaryName(const HeldTemporaryName&) = delete;
        HeldTemporaryName& operator=(const HeldTemporaryName&) = delete;
        const QString& path() const { return path_; }

    private:
        QString path_;
    };

private:
    void reopen();
    bool seekDecoder();
    qint64 decodeInto(AudioBuffer& buffer, qint64 offset, qint64 frames);
    void learnLength(qint64 frames);

    QString path_;
    AudioFormat format_;
    std::unique_ptr<FfmpegDecoder> decoder_;
    qint64 position_ = 0;
    qint64 length_ = -1;
    QString countKey_; // among the counted lengths; empty when the file states its length
};
