#include "Audio/AudioExporterPipeline.h"

#include "Platform/AudioFile.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <exception>
#include <thread>

namespace AudioExporter {

namespace {

// A hand-over of blocks from one thread to another through a ring of a few buffers, without a
// lock: each side counts its own blocks and waits on the other's count. A flag bit in the counts
// says the producer closed the ring (no more blocks) or the consumer cancelled it (stop making
// them).
class Ring {
public:
    // The producer's next buffer to fill, or nullptr once the consumer cancelled.
    AudioBuffer* slotToFill()
    {
        while (true) {
            const qint64 consumed = consumed_.load(std::memory_order_acquire);
            if (consumed & kFlag)
                return nullptr;
            if (producedOwn_ - consumed < qint64(slots_.size()))
                return &slots_[size_t(producedOwn_ % qint64(slots_.size()))];
            consumed_.wait(consumed, std::memory_order_acquire);
        }
    }

    void publish()
    {
        ++producedOwn_;
        produced_.fetch_add(1, std::memory_order_release);
        produced_.notify_one();
    }

    void close()
    {
        produced_.fetch_or(kFlag, std::memory_order_release);
        produced_.notify_one();
    }

    // The consumer's next block, or nullptr once the ring is closed and empty.
    AudioBuffer* next()
    {
        while (true) {
            const qint64 produced = produced_.load(std::memory_order_acquire);
            if ((produced & ~kFlag) > consumedOwn_)
                return &slots_[size_t(consumedOwn_ % qint64(slots_.size()))];
            if (produced & kFlag)
                return nullptr;
            produced_.wait(produced, std::memory_order_acquire);
        }
    }

    void release()
    {
        ++consumedOwn_;
        consumed_.fetch_add(1, std::memory_order_release);
        consumed_.notify_one();
    }

    void cancel()
    {
        consumed_.fetch_or(kFlag, std::memory_order_release);
        consumed_.notify_one();
    }

private:
    static constexpr qint64 kFlag = qint64(1) << 62;

    std::array<AudioBuffer, 4> slots_;
    qint64 producedOwn_ = 0;       // the producer's own count
    qint64 consumedOwn_ = 0; // the consumer's own count
    std::atomic<qint64> produced_{0};
    std::atomic<qint64> consumed_{0};
};

// A thread that runs one stage and keeps what it threw; joined when destroyed.
class Stage {
public:
    template <typename Work>
    explicit Stage(Work work)
        : thread_([this, work]() mutable {
            try {
                work();
            } catch (...) {
                error_ = std::current_exception();
            }
        })
    {
    }
    ~Stage() { join(); }
    Stage(const Stage&) = delete;
    Stage& operator=(const Stage&) = delete;

    void join()
    {
        if (thread_.joinable())
            thread_.join();
    }
    std::exception_ptr error() const { return error_; }

private:
    std::exception_ptr error_;
    std::thread thread_;
};

// Runs a function when the scope ends, however it ends.
class AtExit {
public:
    explicit AtExit(std::function<void()> f)
        : f_(std::move(f))
    {
    }
    ~AtExit() { f_(); }
    AtExit(const AtExit&) = delete;
    AtExit& operator=(const AtExit&) = delete;

private:
    std::function<void()> f_;
};

} // namespace

qint64 convertRange(const QString& source, qint64 first, qint64 count, const AudioFormat& target,
                    const std::function<void(AudioBuffer&)>& consume)
{
    first = std::max<qint64>(first, 0);
    count = std::max<qint64>(count, 0);
    Ring decoded;
    Ring converted;
    AudioFile file(source);
    file.length(); // as every reader of a range asks it first, so the decoder is in the same state
    const AudioFormat from = file.processingFormat();
    AudioConverter converter(from, target);
    // A block is bounded in samples, whatever the channel count.
    const qint64 blockFrames = std::max<qint64>(1, std::min<qint64>(qint64(1) << 16, (qint64(1) << 21) / from.channels));

    // Each ring is closed by its producer and cancelled by its consumer however a stage ends, so no
    // side waits for ever.
    Stage decoding([&] {
        const AtExit close([&] { decoded.close(); });
        file.setFramePosition(first);
        for (qint64 left = count; left > 0;) {
            AudioBuffer* block = decoded.slotToFill();
            if (!block)
                return;
            if (block->frameCapacity() == 0)
                *block = AudioBuffer::unset(from, std::min(blockFrames, count));
            const qint64 n = file.read(*block, std::min(left, block->frameCapacity()));
            if (n == 0)
                return;
            left -= n;
            decoded.publish();
        }
    });
    Stage converting([&] {
        const AtExit close([&] {
            decoded.cancel();
            converted.close();
        });
        auto handOver = [&](AudioBuffer* out, auto&& fill) {
            out->setFrameLength(0);
            fill(*out);
            if (out->frameLength() > 0)
                converted.publish();
        };
        while (AudioBuffer* block = decoded.next()) {
            AudioBuffer* out = converted.slotToFill();
            if (!out)
                return;
            handOver(out, [&](AudioBuffer& o) { converter.push(*block, o); });
            decoded.release();
        }
        if (AudioBuffer* out = converted.slotToFill())
            handOver(out, [&](AudioBuffer& o) { converter.finish(o); });
    });

    const AtExit stop([&] {
        converted.cancel();
        decoded.cancel();
    });
    qint64 total = 0;
    while (AudioBuffer* block = converted.next()) {
        total += block->frameLength();
        consume(*block);
        converted.release();
    }
    converting.join();
    decoding.join();
    for (const std::exception_ptr& error : {decoding.error(), converting.error()})
        if (error)
            std::rethrow_exception(error);
    return total;
}

} // namespace AudioExporter
