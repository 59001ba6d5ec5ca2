#pragma once

#include "Platform/AudioBuffer.h"

#include <QString>

#include <functional>
#include <vector>

namespace AudioExporter {

// The converted range of an export kept on disk while its level is measured: levelling needs the
// peak of the whole range before its first frame is written, and a range of an hour would not fit
// in memory. Blocks are appended as they are converted, each remembering its own peak, and read
// back in order afterwards. The file is unnamed, in the destination's folder (where the export
// needs room anyway), and gone when the spill is destroyed, whatever ends the process. Where the
// file system has no unnamed files it is a named one, removed as soon as it is open, and named as
// writers name their temporary files, so one a kill left in that moment goes with the next sweep.
class Spill {
public:
    // Throws AudioFileError (writeFailed) when no file can be made in the folder.
    Spill(const QString& folder, int channels);
    ~Spill();
    Spill(const Spill&) = delete;
    Spill& operator=(const Spill&) = delete;

    // Appends the buffer's held frames as the next block. Throws AudioFileError (writeFailed).
    void append(const AudioBuffer& buffer);

    qint64 frames() const { return frames_; }
    int blockCount() const { return int(blocks_.size()); }
    // Where block b starts in the range, its frame count and the largest absolute sample in it.
    qint64 blockStart(int b) const { return blocks_[size_t(b)].start; }
    qint64 blockLength(int b) const { return blocks_[size_t(b)].length; }
    float blockPeak(int b) const { return blocks_[size_t(b)].peak; }
    qint64 longestBlock() const { return longest_; }

    // For tests: every spill made afterwards takes the named file that a file system without
    // unnamed files gets, and whileNamed (when set) is called with its path while it still has
    // its name. Not for use while spills are being made on other threads.
    static void forceNamedFile(bool force, std::function<void(const QString& path)> whileNamed = {});

    // Reads block b into the buffer (which must hold longestBlock() frames of the spill's channel
    // count) and sets its frame length. Throws AudioFileError (readFailed).
    void read(int b, AudioBuffer& into) const;

private:
    struct Block {
        qint64 start;
        qint64 length;
        float peak;
    };

    int fd_ = -1;
    int channels_;
    qint64 frames_ = 0;
    qint64 longest_ = 0;
    std::vector<Block> blocks_;
};

} // namespace AudioExporter
