#include "Core/Search/SoundIndex.h"

#include "Platform/Deflate.h"
#include "Platform/JsonReader.h"

#include "Core/Search/SoundRanker.h"
#include "Platform/Text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <array>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>

namespace {

const QString developmentPath = QStringLiteral("Tools/index/sound-index.bin");
// The current folder and at most this many of its ancestors are searched for developmentPath.
constexpr int ancestorsSearched = 4;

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
std::optional<QUrl> webURL(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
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

int characterCount(const QString& word)
{
    for (const QChar c : word)
        if (c.unicode() >= 0x80)
            return Text::graphemeCount(word);
    return int(word.size());
}

// One key of an item as read: its JSON type decides whether it counts.
struct Field {
    enum Kind { absent, text, number, texts, other };
    Kind kind = absent;
    std::string string;
    double value = 0;
    std::vector<std::string> strings;
};

bool isAscii(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string lowered(const std::string& text)
{
    if (isAscii(text)) {
        std::string out = text;
        for (char& c : out)
            if (c >= 'A' && c <= 'Z')
                c = char(c - 'A' + 'a');
        return out;
    }
    return QString::fromUtf8(text.data(), qsizetype(text.size())).toLower().toStdString();
}

QString fromUtf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// The words of a lower-cased title in UTF-8, with whether each has at least 3 characters.
void titleWordsOf(const std::string& lowerTitle, std::vector<std::pair<std::string, bool>>& out)
{
    out.clear();
    if (isAscii(lowerTitle)) {
        size_t start = std::string::npos;
        for (size_t i = 0; i <= lowerTitle.size(); ++i) {
            const char ch = i < lowerTitle.size() ? lowerTitle[i] : ' ';
            const bool wordChar = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
            if (wordChar && start == std::string::npos)
                start = i;
            if (!wordChar && start != std::string::npos) {
                out.emplace_back(lowerTitle.substr(start, i - start), i - start >= 3);
                start = std::string::npos;
            }
        }
        return;
    }
    for (const QString& word : SoundIndex::titleWords(fromUtf8(lowerTitle)))
        out.emplace_back(word.toStdString(), characterCount(word) >= 3);
}

} // namespace

struct SoundIndex::Data {
    // Numbers for texts that repeat across records (tags, words, creators, licences).
    struct Table {
        // The number of text, added when new; isNew says whether it was.
        qint32 add(const std::string& text, bool* isNew = nullptr)
        {
            const auto [it, inserted] = numbers_.try_emplace(text, qint32(texts_.size()));
            if (inserted)
                texts_.push_back(text);
            if (isNew)
                *isNew = inserted;
            return it->second;
        }
        qint32 find(const std::string& text) const
        {
            const auto it = numbers_.find(text);
            return it == numbers_.end() ? -1 : it->second;
        }
        const std::string& text(qint32 number) const { return texts_[size_t(number)]; }
        size_t size() const { return texts_.size(); }

    private:
        std::unordered_map<std::string, qint32> numbers_;
        std::vector<std::string> texts_;
    };

    struct Record {
        // The record's texts lie one after another in the pool from here: id, title, lower-cased
        // title, audio URL, page URL.
        quint64 text = 0;
        quint32 idSize = 0, titleSize = 0, lowerTitleSize = 0, urlSize = 0, pageSize = 0;
        // Its tags (numbers in tagTexts, in the record's order) and its distinct title words
        // (numbers in words, ascending) in tagRefs and wordRefs.
        quint64 tagStart = 0, wordStart = 0;
        quint32 tagCount = 0, wordCount = 0;
        qint32 creator = -1;
        qint32 license = 0;
        bool hasPage = false;
        bool wikimedia = false;
        double duration = 0;
        double popularity = 0;
    };

    std::vector<Record> records;
    std::string pool;
    std::vector<qint32> tagRefs;
    std::vector<qint32> wordRefs;
    // Tags as the records give them, each with the number of its lower-cased form in lowerTags.
    std::vector<QString> tagTexts;
    std::vector<qint32> tagLower;
    Table lowerTags;
    std::vector<char> lowerTagUnwanted;
    std::vector<std::vector<qint32>> tagPostings;
    // Every title word; only words of at least 3 characters have postings.
    Table words;
    std::vector<std::vector<qint32>> wordPostings;
    std::vector<QString> creators;
    std::vector<QString> licenses;

    std::string_view view(quint64 offset, quint32 size) const { return {pool.data() + offset, size}; }
    std::string_view id(const Record& r) const { return view(r.text, r.idSize); }
    std::string_view title(const Record& r) const { return view(r.text + r.idSize, r.titleSize); }
    std::string_view lowerTitle(const Record& r) const
    {
        return view(r.text + r.idSize + r.titleSize, r.lowerTitleSize);
    }
    std::string_view url(const Record& r) const
    {
        return view(r.text + r.idSize + r.titleSize + r.lowerTitleSize, r.urlSize);
    }
    std::string_view page(const Record& r) const
    {
        return view(r.text + r.idSize + r.titleSize + r.lowerTitleSize + r.urlSize, r.pageSize);
    }

    OnlineSound sound(const Record& r) const
    {
        OnlineSound s;
        s.id = fromUtf8(id(r));
        s.title = fromUtf8(title(r));
        s.url = QUrl(fromUtf8(url(r)), QUrl::StrictMode);
        s.duration = r.duration;
        s.license = licenses[size_t(r.license)];
        if (r.creator >= 0)
            s.creator = creators[size_t(r.creator)];
        if (r.hasPage)
            s.pageURL = QUrl(fromUtf8(page(r)), QUrl::StrictMode);
        s.tags.reserve(qsizetype(r.tagCount));
        for (quint32 i = 0; i < r.tagCount; ++i)
            s.tags.append(tagTexts[size_t(tagRefs[r.tagStart + i])]);
        s.source = r.wikimedia ? QStringLiteral("wikimedia_audio") : QStringLiteral("freesound");
        s.popularity = r.popularity;
        return s;
    }
};

namespace {

// Adds record n to a posting list once.
void post(std::vector<std::vector<qint32>>& postings, qint32 key, qint32 n)
{
    std::vector<qint32>& list = postings[size_t(key)];
    if (list.empty() || list.back() != n)
        list.push_back(n);
}

// What the reading of one document keeps between items.
struct Builder {
    std::array<Field, 11> fields;
    SoundIndex::Data::Table tags;
    SoundIndex::Data::Table creators;
    SoundIndex::Data::Table licenses;
    std::vector<std::pair<std::string, bool>> words;
};

// The number of a tag as given, adding it with its lower-cased form when new.
qint32 tagNumber(SoundIndex::Data& data, Builder& builder, const std::string& tag)
{
    bool isNew = false;
    const qint32 number = builder.tags.add(tag, &isNew);
    if (!isNew)
        return number;
    data.tagTexts.push_back(QString::fromStdString(tag));
    const std::string lower = lowered(tag);
    const qint32 lowerNumber = data.lowerTags.add(lower, &isNew);
    data.tagLower.push_back(lowerNumber);
    if (isNew) {
        data.tagPostings.emplace_back();
        data.lowerTagUnwanted.push_back(SoundRanker::hasUnwantedTag({QString::fromStdString(lower)}));
    }
    return number;
}

// Turns the item in builder.fields into a record of data; false when the item is skipped.
bool addRecord(SoundIndex::Data& data, Builder& builder)
{
    std::array<Field, 11>& f = builder.fields;
    SoundIndex::Data::Table& creators = builder.creators;
    SoundIndex::Data::Table& licenses = builder.licenses;
    enum { i, t, u, g, a, d, l, c, p, s, r };
    if (f[i].kind != Field::text || f[t].kind != Field::text || f[u].kind != Field::text)
        return false;
    const std::optional<QUrl> url = webURL(QString::fromStdString(f[u].string));
    if (!url || hasSkippedExtension(*url))
        return false;
    if (f[a].kind == Field::number && f[a].value == 1.0)
        return false;
    if (data.records.size() >= size_t(std::numeric_limits<qint32>::max()))
        return false; // record numbers are 32-bit

    SoundIndex::Data::Record record;
    const auto n = qint32(data.records.size());
    const bool hasPage = f[p].kind == Field::text && webURL(QString::fromStdString(f[p].string)).has_value();
    const std::string lowerTitle = lowered(f[t].string);
    record.text = data.pool.size();
    record.idSize = quint32(f[i].string.size());
    record.titleSize = quint32(f[t].string.size());
    record.lowerTitleSize = quint32(lowerTitle.size());
    record.urlSize = quint32(f[u].string.size());
    record.pageSize = hasPage ? quint32(f[p].string.size()) : 0;
    data.pool += f[i].string;
    data.pool += f[t].string;
    data.pool += lowerTitle;
    data.pool += f[u].string;
    if (hasPage)
        data.pool += f[p].string;
    record.hasPage = hasPage;
    record.duration = f[d].kind == Field::number ? f[d].value : 0;
    record.popularity = f[r].kind == Field::number ? f[r].value : 0;
    record.wikimedia = f[s].kind == Field::text && f[s].string == "w";

    bool isNew = false;
    record.license = licenses.add(f[l].kind == Field::text ? f[l].string : std::string("cc0"), &isNew);
    if (isNew)
        data.licenses.push_back(QString::fromStdString(licenses.text(record.license)));
    if (f[c].kind == Field::text) {
        record.creator = creators.add(f[c].string, &isNew);
        if (isNew)
            data.creators.push_back(QString::fromStdString(f[c].string));
    }

    // Tags: each distinct text once, its lower-cased form once, the record listed once per form.
    record.tagStart = data.tagRefs.size();
    if (f[g].kind == Field::texts) {
        for (const std::string& tag : f[g].strings) {
            const qint32 number = tagNumber(data, builder, tag);
            data.tagRefs.push_back(number);
            post(data.tagPostings, data.tagLower[size_t(number)], n);
        }
    }
    record.tagCount = quint32(data.tagRefs.size() - record.tagStart);

    titleWordsOf(lowerTitle, builder.words);
    record.wordStart = data.wordRefs.size();
    for (const auto& [word, long3] : builder.words) {
        const qint32 number = data.words.add(word, &isNew);
        if (isNew)
            data.wordPostings.emplace_back();
        if (long3)
            post(data.wordPostings, number, n);
        data.wordRefs.push_back(number);
    }
    std::sort(data.wordRefs.begin() + qsizetype(record.wordStart), data.wordRefs.end());
    data.wordRefs.erase(std::unique(data.wordRefs.begin() + qsizetype(record.wordStart), data.wordRefs.end()),
                        data.wordRefs.end());
    record.wordCount = quint32(data.wordRefs.size() - record.wordStart);

    data.records.push_back(record);
    return true;
}

// Reads an item object into its fields; unknown keys are skipped, a repeated key's last value counts.
bool readItem(JsonReader& json, std::array<Field, 11>& fields)
{
    static constexpr std::string_view keys = "itugadlcpsr";
    for (Field& field : fields)
        field.kind = Field::absent;
    if (!json.consume('{'))
        return false;
    if (json.consume('}'))
        return true;
    std::string key;
    do {
        if (!json.string(key) || !json.consume(':'))
            return false;
        const size_t which = key.size() == 1 ? keys.find(key[0]) : std::string_view::npos;
        if (which == std::string_view::npos) {
            if (!json.skip())
                return false;
            continue;
        }
        Field& field = fields[which];
        const char next = json.peek();
        if (next == '"') {
            field.kind = Field::text;
            if (!json.string(field.string))
                return false;
        } else if (next == '-' || (next >= '0' && next <= '9')) {
            field.kind = Field::number;
            if (!json.number(field.value))
                return false;
        } else if (next == '[' && key == "g") {
            // An array counts only when every element is a string.
            json.consume('[');
            field.kind = Field::texts;
            field.strings.clear();
            if (!json.consume(']')) {
                do {
                    if (json.peek() == '"') {
                        field.strings.emplace_back();
                        if (!json.string(field.strings.back()))
                            return false;
                    } else {
                        field.kind = Field::other;
                        if (!json.skip())
                            return false;
                    }
                } while (json.consume(','));
                if (!json.consume(']'))
                    return false;
            }
        } else {
            field.kind = Field::other;
            if (!json.skip())
                return false;
        }
    } while (json.consume(','));
    return json.consume('}');
}

// Builds the index of a JSON document; nothing when it is not a JSON object with an "items" array
// of objects.
std::unique_ptr<SoundIndex::Data> build(const QByteArray& text)
{
    JsonReader json(text.constData(), text.constData() + text.size());
    if (!json.consume('{'))
        return nullptr;
    std::unique_ptr<SoundIndex::Data> data;
    if (json.consume('}'))
        return nullptr; // an empty object
    std::string key;
    auto builder = std::make_unique<Builder>();
    do {
        if (!json.string(key) || !json.consume(':'))
            return nullptr;
        if (key != "items") {
            if (!json.skip())
                return nullptr;
            continue;
        }
        // A repeated "items" key: the last one counts.
        data = std::make_unique<SoundIndex::Data>();
        builder = std::make_unique<Builder>();
        if (!json.consume('['))
            return nullptr;
        if (json.consume(']'))
            continue;
        do {
            if (json.peek() != '{' || !readItem(json, builder->fields))
                return nullptr;
            addRecord(*data, *builder);
        } while (json.consume(','));
        if (!json.consume(']'))
            return nullptr;
    } while (json.consume(','));
    if (!json.consume('}') || !json.atEnd())
        return nullptr;
    return data;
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
    std::optional<QByteArray> json = Deflate::inflateRaw(data);
    if (!json)
        return;
    std::unique_ptr<const Data> built = build(*json);
    json.reset();
    if (!built)
        return;

    std::lock_guard guard(lock_);
    data_ = std::move(built);
    scratch_.assign(data_->records.size(), 0.0f);
    isReady_ = !data_->records.empty();
}

QList<OnlineSound> SoundIndex::search(const QStringList& terms, const QStringList& primary,
                                      std::optional<double> maxSeconds, int limit) const
{
    std::lock_guard guard(lock_);
    if (terms.isEmpty() || limit <= 0 || !data_ || data_->records.empty())
        return {};
    const Data& data = *data_;
    const QSet<QString> primarySet(primary.cbegin(), primary.cend());

    struct Term {
        std::string text;
        bool isPrimary;
        qint32 lowerTag;
        qint32 word;
    };
    std::vector<Term> looked;
    looked.reserve(size_t(terms.size()));
    for (const QString& term : terms) {
        std::string text = term.toStdString();
        const qint32 lowerTag = data.lowerTags.find(text);
        const qint32 word = data.words.find(text);
        looked.push_back({std::move(text), primarySet.contains(term), lowerTag, word});
    }

    // First phase: gather the records listed under a term and give them a cheap score.
    std::vector<qint32> candidates;
    const auto gather = [&](const std::vector<qint32>& postings, float weight) {
        for (const qint32 n : postings) {
            float& score = scratch_[size_t(n)];
            if (score == 0.0f)
                candidates.push_back(n);
            score += weight;
        }
    };
    for (const Term& term : looked) {
        const float w = term.isPrimary ? 7.0f : 1.0f;
        const float p = term.isPrimary ? 1.0f : 0.5f;
        if (term.lowerTag >= 0)
            gather(data.tagPostings[size_t(term.lowerTag)], w + 5 * p);
        if (term.word >= 0)
            gather(data.wordPostings[size_t(term.word)], 0.5f * w + 4 * p);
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
        const Data::Record& record = data.records[size_t(n)];
        if (maxSeconds && record.duration > *maxSeconds)
            continue;
        score += 4 * float(record.popularity);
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
        const Data::Record& record = data.records[size_t(candidate.record)];
        const auto tagBegin = data.tagRefs.begin() + qsizetype(record.tagStart);
        const auto tagEnd = tagBegin + qsizetype(record.tagCount);
        const auto wordBegin = data.wordRefs.begin() + qsizetype(record.wordStart);
        const auto wordEnd = wordBegin + qsizetype(record.wordCount);
        const std::string_view title = data.lowerTitle(record);
        const auto partOf = [&](qsizetype i) {
            const Term& term = looked[size_t(i)];
            bool equal = false;
            bool inside = false;
            for (auto tag = tagBegin; tag != tagEnd && !equal; ++tag) {
                const qint32 lower = data.tagLower[size_t(*tag)];
                equal = lower == term.lowerTag;
                inside = inside || data.lowerTags.text(lower).find(term.text) != std::string::npos;
            }
            const bool wordEquals = term.word >= 0 && std::binary_search(wordBegin, wordEnd, term.word);
            const bool titleContains = !wordEquals && title.find(term.text) != std::string_view::npos;
            return std::pair{SoundRanker::termPart(equal, inside, wordEquals, titleContains), term.isPrimary};
        };
        std::optional<SoundRanker::Length> length;
        if (maxSeconds) {
            length = SoundRanker::Length{record.duration, std::any_of(tagBegin, tagEnd, [&](qint32 tag) {
                return bool(data.lowerTagUnwanted[size_t(data.tagLower[size_t(tag)])]);
            })};
        }
        const double s = SoundRanker::combinedScore(qsizetype(looked.size()), partOf, length);
        if (s > 0) {
            scored.push_back({candidate.record, s + 4 * record.popularity});
        }
    }
    std::stable_sort(scored.begin(), scored.end(),
                     [](const Scored& a, const Scored& b) { return a.score > b.score; });

    QList<OnlineSound> results;
    const size_t count = std::min(scored.size(), size_t(limit));
    results.reserve(qsizetype(count));
    for (size_t i = 0; i < count; ++i)
        results.append(data.sound(data.records[size_t(scored[i].record)]));
    return results;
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
