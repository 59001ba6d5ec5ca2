#include "Core/Search/SoundIndex.h"

#include "Core/Search/SoundIndexData.h"
#include "Platform/Async.h"
#include "Platform/Text.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

const QString developmentPath = QStringLiteral("Tools/index/sound-index.bin");
// The current folder and at most this many of its ancestors are searched for developmentPath.
constexpr int ancestorsSearched = 4;

} // namespace

SoundIndex& SoundIndex::shared()
{
    // Never destroyed: a load may still be running while the program exits.
    static SoundIndex* const instance = new SoundIndex;
    return *instance;
}

SoundIndex::SoundIndex(Reader reader)
    : reader_(std::move(reader))
{
}

namespace {

// Gives a buffer its room and writes it once, so that the pages are the process's before the first
// search fills them (a page first written costs a fault, which the first search would pay).
template <class Buffer>
void reserveWritten(Buffer& buffer, size_t count)
{
    buffer.resize(count);
    buffer.clear();
}

} // namespace

SoundIndex::Room::Room()
    : blockScores(blockSize, 0.0f)
    , blockPlaces(blockSize, 0)
    , containment(size_t(1) << containmentBits, ~quint64(0))
{
    reserveWritten(terms, 16);
    reserveWritten(lists, 32);
    reserveWritten(cursors, 32);
    reserveWritten(blockTouched, blockSize);
    reserveWritten(survivors, blockSize);
    reserveWritten(ranked, firstPhaseKept);
    reserveWritten(candidates, firstPhaseKept);
    reserveWritten(scored, firstPhaseKept);
    reserveWritten(titleBuffer, 256);
    reserveWritten(recordTags, 64);
    reserveWritten(titleWords, 32);
    reserveWritten(titleWordStore, 32);
    reserveWritten(containmentUsed, size_t(1) << containmentBits);
    reserveWritten(results, firstPhaseKept);
}

SoundIndex::~SoundIndex()
{
    std::optional<QFuture<void>> load;
    {
        std::lock_guard guard(lock_);
        load = loading_;
    }
    if (load)
        load->waitForFinished();
}

std::optional<QString> SoundIndex::locate()
{
    const QString fromEnvironment = qEnvironmentVariable("VANTORELL_INDEX");
    if (!fromEnvironment.isEmpty() && QFileInfo(fromEnvironment).isFile())
        return fromEnvironment;
    if (QFileInfo(resourcePath).isFile())
        return resourcePath;
    QDir folder(QDir::currentPath());
    for (int step = 0; step <= ancestorsSearched; ++step) {
        const QString candidate = folder.absoluteFilePath(developmentPath);
        if (QFileInfo(candidate).isFile())
            return candidate;
        if (!folder.cdUp())
            break;
    }
    return std::nullopt;
}

std::optional<QFuture<void>> SoundIndex::startLoadingIfNeeded()
{
    std::lock_guard guard(lock_);
    if (isReady_)
        return std::nullopt;
    if (!loading_) {
        // The task needs the lock to install, so it cannot finish before loading_ is set.
        loading_ = Async::run([this] {
            try {
                if (reader_) {
                    if (const std::optional<QByteArray> bytes = reader_())
                        install(*bytes);
                } else if (const std::optional<QString> path = locate()) {
                    // The file is read as it is inflated, never held whole.
                    QFile file(*path);
                    if (file.open(QIODevice::ReadOnly))
                        installFrom(file);
                }
            } catch (...) {
                // A load that fails in any way leaves the index empty.
            }
        });
    }
    return loading_;
}

void SoundIndex::install(const QByteArray& data)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    installFrom(buffer);
}

void SoundIndex::installFrom(QIODevice& compressed)
{
    std::unique_ptr<Data> built = SoundIndexFile::build(compressed);
    if (!built)
        return;
    // The room a search works in is made here, on the loading thread: made by the first search,
    // its allocations and first touches of fresh pages made that search many times slower.
    built->prepareCache();
    auto room = std::make_unique<Room>();
    std::lock_guard guard(lock_);
    data_ = std::move(built);
    room_ = std::move(room);
    isReady_ = !data_->records.empty();
}

QList<OnlineSound> SoundIndex::sounds() const
{
    std::lock_guard guard(lock_);
    QList<OnlineSound> out;
    if (!data_)
        return out;
    out.reserve(qsizetype(data_->records.size()));
    for (const Data::Record& record : data_->records)
        out.append(data_->sound(record));
    return out;
}

qsizetype SoundIndex::count() const
{
    std::lock_guard guard(lock_);
    return data_ ? qsizetype(data_->records.size()) : 0;
}

bool SoundIndex::isReady() const
{
    std::lock_guard guard(lock_);
    return isReady_;
}

QStringList SoundIndex::titleWords(const QString& lowerTitle)
{
    return Text::letterRuns(lowerTitle);
}
