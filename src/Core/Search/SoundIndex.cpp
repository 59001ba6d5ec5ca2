#include "Core/Search/SoundIndex.h"

#include "Core/Search/SoundRanker.h"
#include "Platform/Text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTextBoundaryFinder>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace {

const QString developmentPath = QStringLiteral("Tools/index/sound-index.bin");
// The current folder and at most this many of its ancestors are searched for developmentPath.
constexpr int ancestorsSearched = 4;

// Inflates one raw DEFLATE stream (no zlib or gzip wrapper, no checksum). A stream that is
// corrupt, wrapped or cut short gives nothing.
std::optional<QByteArray> inflateRaw(const QByteArray& input)
{
    z_stream stream{};
    if (inflateInit2(&stream, -15) != Z_OK)
        return std::nullopt;
    QByteArray out;
    out.resize(std::max<qsizetype>(input.size() * 4, 4096));
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.constData()));
    qsizetype inputLeft = input.size();
    int status = Z_OK;
    while (status == Z_OK) {
        if (stream.avail_in == 0 && inputLeft > 0) {
            const auto chunk = uInt(std::min<qsizetype>(inputLeft, std::numeric_limits<uInt>::max()));
            stream.avail_in = chunk;
            inputLeft -= chunk;
        }
        if (qsizetype(stream.total_out) == out.size())
            out.resize(out.size() * 2);
        const qsizetype room = out.size() - qsizetype(stream.total_out);
        stream.next_out = reinterpret_cast<Bytef*>(out.data() + stream.total_out);
        stream.avail_out = uInt(std::min<qsizetype>(room, std::numeric_limits<uInt>::max()));
        status = inflate(&stream, Z_NO_FLUSH);
        if (status == Z_BUF_ERROR && stream.avail_in == 0 && inputLeft == 0)
            break; // the input ended before the stream did
        if (status == Z_BUF_ERROR)
            status = Z_OK; // only the output was full
    }
    const auto produced = qsizetype(stream.total_out);
    inflateEnd(&stream);
    if (status != Z_STREAM_END)
        return std::nullopt;
    out.truncate(produced);
    return out;
}

std::optional<QByteArray> readIndexFile()
{
    const std::optional<QString> path = SoundIndex::locate();
    if (!path)
        return std::nullopt;
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

// The index only ever points the program at web addresses: anything but an http(s) URL with a
// host (a local file, another scheme, text that is no URL) does not count as a URL.
std::optional<QUrl> webURL(const QJsonValue& value)
{
    if (!value.isString())
        return std::nullopt;
    const QUrl url(value.toString(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    const QString scheme = url.scheme();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return std::nullopt;
    return url;
}

// Audio formats that the program's player cannot be relied on to play.
bool hasSkippedExtension(const QUrl& url)
{
    QString path = url.path();
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot < 0 || dot < slash)
        return false;
    const QString extension = path.mid(dot + 1).toLower();
    return extension == QLatin1String("ogg") || extension == QLatin1String("oga")
        || extension == QLatin1String("opus") || extension == QLatin1String("webm");
}

QStringList stringList(const QJsonValue& value)
{
    QStringList out;
    if (!value.isArray())
        return out;
    const QJsonArray array = value.toArray();
    out.reserve(array.size());
    for (const QJsonValue& element : array) {
        if (!element.isString())
            return {};
        out.append(element.toString());
    }
    return out;
}

// Makes equal strings share one buffer, so the many repeats of tags, words, licences and
// creators across records cost their text once.
class Interner {
public:
    QString operator()(const QString& text)
    {
        const auto it = strings_.constFind(text);
        if (it != strings_.constEnd())
            return *it;
        strings_.insert(text);
        return text;
    }

private:
    QSet<QString> strings_;
};

// Adds record n to key's posting list (once) and returns the key as stored, to share its text.
QString post(QHash<QString, QList<qint32>>& postings, const QString& key, qint32 n)
{
    auto it = postings.find(key);
    if (it == postings.end())
        it = postings.insert(key, {});
    if (it->isEmpty() || it->constLast() != n)
        it->append(n);
    return it.key();
}

int characterCount(const QString& word)
{
    for (const QChar c : word)
        if (c.unicode() >= 0x80)
            return Text::graphemeCount(word);
    return int(word.size());
}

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
        loading_ = QtConcurrent::run(QThreadPool::globalInstance(), [this] {
            try {
                const std::optional<QByteArray> bytes = reader_ ? reader_() : readIndexFile();
                if (bytes)
                    install(*bytes);
            } catch (...) {
                // A load that fails in any way leaves the index empty.
            }
        });
    }
    return loading_;
}

void SoundIndex::install(const QByteArray& data)
{
    const std::optional<QByteArray> json = inflateRaw(data);
    if (!json)
        return;
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(*json, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return;
    const QJsonObject top = document.object();
    if (top.isEmpty() || !top.value(QLatin1String("items")).isArray())
        return;
    const QJsonArray items = top.value(QLatin1String("items")).toArray();
    for (const QJsonValue& item : items)
        if (!item.isObject())
            return;

    QList<OnlineSound> sounds;
    std::vector<QStringList> lowerTags;
    QStringList lowerTitles;
    std::vector<QStringList> titleWordSets;
    QHash<QString, QList<qint32>> tagPostings;
    QHash<QString, QList<qint32>> wordPostings;
    Interner intern;
    sounds.reserve(items.size());
    lowerTags.reserve(size_t(items.size()));
    lowerTitles.reserve(items.size());
    titleWordSets.reserve(size_t(items.size()));

    const QString defaultLicense = QStringLiteral("cc0");
    const QString freesound = QStringLiteral("freesound");
    const QString wikimedia = QStringLiteral("wikimedia_audio");

    for (const QJsonValue& value : items) {
        if (sounds.size() >= std::numeric_limits<qint32>::max())
            break; // record numbers are 32-bit
        const QJsonObject item = value.toObject();
        const QJsonValue id = item.value(QLatin1String("i"));
        const QJsonValue title = item.value(QLatin1String("t"));
        if (!id.isString() || !title.isString())
            continue;
        const std::optional<QUrl> url = webURL(item.value(QLatin1String("u")));
        if (!url || hasSkippedExtension(*url))
            continue;
        const QJsonValue skip = item.value(QLatin1String("a"));
        if (skip.isDouble() && skip.toDouble() == 1.0)
            continue;

        OnlineSound sound;
        sound.id = id.toString();
        sound.title = title.toString();
        sound.url = *url;
        const QJsonValue duration = item.value(QLatin1String("d"));
        sound.duration = duration.isDouble() ? duration.toDouble() : 0;
        const QJsonValue license = item.value(QLatin1String("l"));
        sound.license = license.isString() ? intern(license.toString()) : defaultLicense;
        const QJsonValue creator = item.value(QLatin1String("c"));
        if (creator.isString())
            sound.creator = intern(creator.toString());
        sound.pageURL = webURL(item.value(QLatin1String("p")));
        sound.tags = stringList(item.value(QLatin1String("g")));
        for (QString& tag : sound.tags)
            tag = intern(tag);
        const QJsonValue source = item.value(QLatin1String("s"));
        sound.source = source.isString() && source.toString() == QLatin1String("w") ? wikimedia : freesound;
        sound.isArabic = false;
        const QJsonValue popularity = item.value(QLatin1String("r"));
        sound.popularity = popularity.isDouble() ? popularity.toDouble() : 0;

        const auto n = qint32(sounds.size());
        QStringList tags;
        tags.reserve(sound.tags.size());
        for (const QString& tag : std::as_const(sound.tags))
            tags.append(post(tagPostings, tag.toLower(), n));
        QString lowerTitle = sound.title.toLower();
        QStringList words = titleWords(lowerTitle);
        std::sort(words.begin(), words.end());
        words.erase(std::unique(words.begin(), words.end()), words.end());
        for (QString& word : words)
            word = characterCount(word) >= 3 ? post(wordPostings, word, n) : intern(word);

        sounds.append(std::move(sound));
        lowerTags.push_back(std::move(tags));
        lowerTitles.append(std::move(lowerTitle));
        titleWordSets.push_back(std::move(words));
    }

    std::lock_guard guard(lock_);
    sounds_ = std::move(sounds);
    lowerTags_ = std::move(lowerTags);
    lowerTitles_ = std::move(lowerTitles);
    titleWordSets_ = std::move(titleWordSets);
    tagPostings_ = std::move(tagPostings);
    wordPostings_ = std::move(wordPostings);
    arabicIndexes_.clear();
    scratch_.assign(size_t(sounds_.size()), 0.0f);
    isReady_ = !sounds_.isEmpty();
}

QList<OnlineSound> SoundIndex::search(const QStringList& terms, const QStringList& primary,
                                      std::optional<double> maxSeconds, int limit,
                                      bool preferArabic) const
{
    std::lock_guard guard(lock_);
    if (terms.isEmpty() || limit <= 0 || sounds_.isEmpty())
        return {};
    const QSet<QString> primarySet(primary.cbegin(), primary.cend());

    // First phase: gather the records listed under a term and give them a cheap score.
    std::vector<qint32> candidates;
    const auto gather = [&](const QHash<QString, QList<qint32>>& postings, const QString& term,
                            float weight) {
        const auto it = postings.constFind(term);
        if (it == postings.constEnd())
            return;
        for (const qint32 n : *it) {
            float& score = scratch_[size_t(n)];
            if (score == 0.0f)
                candidates.push_back(n);
            score += weight;
        }
    };
    for (const QString& term : terms) {
        const bool isPrimary = primarySet.contains(term);
        const float w = isPrimary ? 7.0f : 1.0f;
        const float p = isPrimary ? 1.0f : 0.5f;
        gather(tagPostings_, term, w + 5 * p);
        gather(wordPostings_, term, 0.5f * w + 4 * p);
    }

    struct Gathered {
        qint32 record;
        float score;
    };
    std::vector<Gathered> gathered;
    gathered.reserve(candidates.size());
    for (const qint32 n : candidates) {
        float score = scratch_[size_t(n)];
        scratch_[size_t(n)] = 0.0f; // ready for the next search
        const OnlineSound& sound = sounds_.at(n);
        if (maxSeconds && sound.duration > *maxSeconds)
            continue;
        score += 4 * float(sound.popularity);
        gathered.push_back({n, score});
    }
    std::stable_sort(gathered.begin(), gathered.end(),
                     [](const Gathered& a, const Gathered& b) { return a.score > b.score; });
    const size_t cap = size_t(std::max(limit, 400));
    if (gathered.size() > cap)
        gathered.resize(cap);

    // Second phase: rescore the best candidates by their tags and titles.
    struct Scored {
        qint32 record;
        double score;
    };
    std::vector<Scored> scored;
    scored.reserve(gathered.size());
    for (const Gathered& candidate : gathered) {
        const qint32 n = candidate.record;
        const QStringList& tags = lowerTags_[size_t(n)];
        const QString& title = lowerTitles_.at(n);
        const QStringList& words = titleWordSets_[size_t(n)];
        const OnlineSound& sound = sounds_.at(n);
        double total = 0;
        int matched = 0;
        int primaryMatched = 0;
        for (const QString& term : terms) {
            double part = 0;
            if (tags.contains(term))
                part = 5;
            else if (std::any_of(tags.cbegin(), tags.cend(),
                                 [&](const QString& tag) { return tag.contains(term); }))
                part = 2;
            if (std::binary_search(words.cbegin(), words.cend(), term))
                part += 4;
            else if (title.contains(term))
                part += 2;
            if (part > 0) {
                ++matched;
                if (primarySet.contains(term)) {
                    ++primaryMatched;
                    total += part + 4;
                } else {
                    total += part * 0.5;
                }
            }
        }
        double s = total + 3.0 * primaryMatched + matched;
        if (maxSeconds) {
            const double d = sound.duration;
            if (d <= 3)
                s += 3;
            else if (d <= 6)
                s += 1.5;
            else if (d > 12)
                s -= 1.5;
            if (SoundRanker::hasUnwantedTag(tags))
                s -= 2;
        }
        if (s > 0) {
            const double arabic = preferArabic && sound.isArabic ? 3 : 0;
            scored.push_back({n, s + 4 * sound.popularity + arabic});
        }
    }
    std::stable_sort(scored.begin(), scored.end(),
                     [](const Scored& a, const Scored& b) { return a.score > b.score; });

    QList<OnlineSound> results;
    const size_t count = std::min(scored.size(), size_t(limit));
    results.reserve(qsizetype(count));
    for (size_t i = 0; i < count; ++i)
        results.append(sounds_.at(scored[i].record));
    return results;
}

QList<OnlineSound> SoundIndex::sounds() const
{
    std::lock_guard guard(lock_);
    return sounds_;
}

qsizetype SoundIndex::count() const
{
    std::lock_guard guard(lock_);
    return sounds_.size();
}

bool SoundIndex::isReady() const
{
    std::lock_guard guard(lock_);
    return isReady_;
}

QStringList SoundIndex::titleWords(const QString& lowerTitle)
{
    QStringList words;
    qsizetype start = -1;
    const auto cut = [&](qsizetype end) {
        if (start >= 0)
            words.append(lowerTitle.mid(start, end - start));
        start = -1;
    };
    const bool ascii = std::all_of(lowerTitle.cbegin(), lowerTitle.cend(),
                                   [](QChar c) { return c.unicode() < 0x80; });
    if (ascii) {
        for (qsizetype i = 0; i < lowerTitle.size(); ++i) {
            if (lowerTitle.at(i).isLetterOrNumber()) {
                if (start < 0)
                    start = i;
            } else {
                cut(i);
            }
        }
        cut(lowerTitle.size());
        return words;
    }
    // A user-perceived character counts as a letter or a number by its first code point, so marks
    // and joiners stay inside their word.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, lowerTitle);
    qsizetype position = 0;
    qsizetype next;
    while ((next = finder.toNextBoundary()) != -1) {
        char32_t first = lowerTitle.at(position).unicode();
        if (lowerTitle.at(position).isHighSurrogate() && position + 1 < lowerTitle.size())
            first = QChar::surrogateToUcs4(lowerTitle.at(position), lowerTitle.at(position + 1));
        if (QChar::isLetterOrNumber(first)) {
            if (start < 0)
                start = position;
        } else {
            cut(position);
        }
        position = next;
    }
    cut(lowerTitle.size());
    return words;
}
