#include "Core/Library/LibraryStore.h"

#include "Platform/JsonReader.h"

#include "Core/Library/LibrarySynonyms.h"
#include "Core/Search/SearchTerms.h"
#include "Platform/AppPaths.h"
#include "Platform/AtomicFile.h"
#include "Platform/Text.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringMatcher>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace {

const QString indexName = QStringLiteral("index.json");

// ---- index.json -------------------------------------------------------------------------------

// A compact JSON writer for the index: the whole library is rewritten on every change, so this
// avoids building a QJsonDocument of thousands of objects first.
class IndexWriter {
public:
    QByteArray bytes;
    bool ok = true;

    void text(const QString& value)
    {
        const QByteArray utf8 = value.toUtf8();
        bytes.append('"');
        for (const char c : utf8) {
            const auto u = static_cast<unsigned char>(c);
            if (c == '"' || c == '\\') {
                bytes.append('\\').append(c);
            } else if (u < 0x20) {
                static const char hex[] = "0123456789abcdef";
                bytes.append("\\u00").append(hex[u >> 4]).append(hex[u & 15]);
            } else {
                bytes.append(c);
            }
        }
        bytes.append('"');
    }
    template <class T>
    void number(T value)
    {
        if (!std::isfinite(value)) {
            ok = false;
            return;
        }
        char buffer[64];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
        bytes.append(buffer, result.ptr - buffer);
    }
    void texts(const QStringList& values)
    {
        bytes.append('[');
        for (qsizetype i = 0; i < values.size(); ++i) {
            if (i)
                bytes.append(',');
            text(values.at(i));
        }
        bytes.append(']');
    }
    void key(const char* name)
    {
        bytes.append(',').append('"').append(name).append("\":");
    }
    void optionalText(const char* name, const std::optional<QString>& value)
    {
        if (value) {
            key(name);
            text(*value);
        }
    }

    void item(const SoundItem& item)
    {
        bytes.append("{\"id\":");
        text(Text::uuidString(item.id));
        key("name");
        text(item.name);
        key("fileName");
        text(item.fileName);
        key("duration");
        number(item.duration);
        key("tags");
        texts(item.tags);
        key("descriptors");
        texts(item.descriptors);
        key("origin");
        text(toString(item.origin));
        key("createdAt");
        number(item.createdAt);
        if (item.nameIsAuto) {
            key("nameIsAuto");
            bytes.append(*item.nameIsAuto ? "true" : "false");
        }
        optionalText("sourceID", item.sourceID);
        optionalText("license", item.license);
        optionalText("credit", item.credit);
        optionalText("pageURL", item.pageURL);
        if (item.thumbnail) {
            key("thumbnail");
            bytes.append('[');
            for (size_t i = 0; i < item.thumbnail->size(); ++i) {
                if (i)
                    bytes.append(',');
                number((*item.thumbnail)[i]);
            }
            bytes.append(']');
        }
        bytes.append('}');
    }
};

bool readText(JsonReader& json, QString& out)
{
    std::string text;
    if (!json.string(text))
        return false;
    out = QString::fromUtf8(text.data(), qsizetype(text.size()));
    return true;
}

bool readNumber(JsonReader& json, double& out)
{
    const char next = json.peek();
    if (next != '-' && (next < '0' || next > '9'))
        return false;
    return json.number(out) && std::isfinite(out);
}

bool readTexts(JsonReader& json, QStringList& out)
{
    out.clear();
    if (!json.consume('['))
        return false;
    if (json.consume(']'))
        return true;
    do {
        QString text;
        if (json.peek() != '"' || !readText(json, text))
            return false;
        out.append(std::move(text));
    } while (json.consume(','));
    return json.consume(']');
}

// An optional key: null leaves it out; a value of the wrong kind fails.
bool readOptionalText(JsonReader& json, std::optional<QString>& out)
{
    out.reset();
    if (json.null())
        return true;
    if (json.peek() != '"')
        return false;
    QString text;
    if (!readText(json, text))
        return false;
    out = std::move(text);
    return true;
}

bool readThumbnail(JsonReader& json, std::optional<std::vector<float>>& out)
{
    out.reset();
    if (json.null())
        return true;
    if (!json.consume('['))
        return false;
    std::vector<float> values;
    values.reserve(48);
    if (!json.consume(']')) {
        do {
            double value = 0;
            const char next = json.peek();
            if ((next != '-' && (next < '0' || next > '9')) || !json.number(value))
                return false;
            // A value no float holds would come back as infinity, which no later save can write.
            if (!(std::fabs(value) <= double(std::numeric_limits<float>::max())))
                return false;
            values.push_back(float(value));
        } while (json.consume(','));
        if (!json.consume(']'))
            return false;
    }
    out = std::move(values);
    return true;
}

// One record object. The eight keys from id to createdAt are required, the others may be missing
// (or null); other keys are skipped; where a key repeats, its last value counts.
bool decodeItem(JsonReader& json, SoundItem& item)
{
    enum Required : unsigned {
        hasId = 1,
        hasName = 2,
        hasFileName = 4,
        hasDuration = 8,
        hasTags = 16,
        hasDescriptors = 32,
        hasOrigin = 64,
        hasCreatedAt = 128,
        all = 255
    };
    unsigned seen = 0;
    if (!json.consume('{'))
        return false;
    if (!json.consume('}')) {
        std::string key;
        do {
            if (!json.string(key) || !json.consume(':'))
                return false;
            bool ok = true;
            if (key == "id") {
                QString text;
                ok = json.peek() == '"' && readText(json, text);
                if (ok) {
                    item.id = QUuid::fromString(text);
                    // QUuid reads malformed text as the nil UUID, which is itself a valid id.
                    static const QString nilText = QUuid().toString(QUuid::WithoutBraces);
                    ok = text.size() == 36 && (!item.id.isNull() || text == nilText);
                }
                seen |= hasId;
            } else if (key == "name") {
                ok = json.peek() == '"' && readText(json, item.name);
                seen |= hasName;
            } else if (key == "fileName") {
                ok = json.peek() == '"' && readText(json, item.fileName);
                seen |= hasFileName;
            } else if (key == "duration") {
                ok = readNumber(json, item.duration);
                seen |= hasDuration;
            } else if (key == "tags") {
                ok = readTexts(json, item.tags);
                seen |= hasTags;
            } else if (key == "descriptors") {
                ok = readTexts(json, item.descriptors);
                seen |= hasDescriptors;
            } else if (key == "origin") {
                QString text;
                ok = json.peek() == '"' && readText(json, text);
                const auto origin = ok ? soundOriginFromString(text) : std::nullopt;
                ok = ok && origin.has_value();
                if (ok)
                    item.origin = *origin;
                seen |= hasOrigin;
            } else if (key == "createdAt") {
                ok = readNumber(json, item.createdAt);
                seen |= hasCreatedAt;
            } else if (key == "nameIsAuto") {
                bool value = false;
                if (json.null())
                    item.nameIsAuto.reset();
                else if ((ok = json.boolean(value)))
                    item.nameIsAuto = value;
            } else if (key == "sourceID") {
                ok = readOptionalText(json, item.sourceID);
            } else if (key == "license") {
                ok = readOptionalText(json, item.license);
            } else if (key == "credit") {
                ok = readOptionalText(json, item.credit);
            } else if (key == "pageURL") {
                ok = readOptionalText(json, item.pageURL);
            } else if (key == "thumbnail") {
                ok = readThumbnail(json, item.thumbnail);
            } else {
                ok = json.skip();
            }
            if (!ok)
                return false;
        } while (json.consume(','));
        if (!json.consume('}'))
            return false;
    }
    return seen == all;
}

// The whole index decodes or nothing does. Read as it goes, without a document tree: opening a
// large library is mostly this.
std::optional<QList<SoundItem>> decodeIndex(const QByteArray& bytes)
{
    JsonReader json(bytes.constData(), bytes.constData() + bytes.size());
    QList<SoundItem> items;
    if (!json.consume('['))
        return std::nullopt;
    if (!json.consume(']')) {
        do {
            SoundItem item;
            if (!decodeItem(json, item))
                return std::nullopt;
            items.append(std::move(item));
        } while (json.consume(','));
        if (!json.consume(']'))
            return std::nullopt;
    }
    if (!json.atEnd())
        return std::nullopt;
    return items;
}

// ---- search -----------------------------------------------------------------------------------

void addRow(QSet<QString>& terms, const LibrarySynonymRow& row)
{
    terms.insert(row.key);
    for (const QString& s : row.synonyms)
        terms.insert(s);
}

// The terms that stand for one query word: the word, the English words of an Arabic word with
// their synonyms, and every synonym row that the word is the key or a synonym of.
QSet<QString> expanded(const QString& word)
{
    QSet<QString> terms{word};
    const auto& rows = librarySynonyms();
    if (SearchTerms::containsArabic(word)) {
        for (const QString& english : SearchTerms::english(word, true)) {
            terms.insert(english);
            for (const auto& row : rows) {
                if (row.key == english) {
                    for (const QString& s : row.synonyms)
                        terms.insert(s);
                    break;
                }
            }
        }
    }
    for (const auto& row : rows) {
        if (row.key == word || row.synonyms.contains(word))
            addRow(terms, row);
    }
    return terms;
}

} // namespace

LibraryStore::LibraryStore(const QString& folder, QObject* parent)
    : QObject(parent)
    , folder_(folder.isEmpty() ? AppPaths::libraryFolder() : folder)
{
    QDir().mkpath(folder_);
    load();
}

QString LibraryStore::filePath(const SoundItem& item) const
{
    return QDir(folder_).filePath(item.fileName);
}

bool LibraryStore::isBareFileName(const QString& fileName)
{
    if (fileName.isEmpty() || fileName == QLatin1String(".") || fileName == QLatin1String(".."))
        return false;
    for (const QChar c : fileName) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() == 0)
            return false;
    }
    return true;
}

void LibraryStore::load()
{
    const QString path = QDir(folder_).filePath(indexName);
    QFile file(path);
    if (!file.exists())
        return;
    std::optional<QList<SoundItem>> decoded;
    if (file.open(QIODevice::ReadOnly))
        decoded = decodeIndex(file.readAll());
    file.close();
    if (!decoded) {
        // Keep the user's index out of the way of the next write; the library starts empty.
        AtomicFile::keepAside(path);
        return;
    }
    // One listing of the folder instead of a file check per record.
    QSet<QString> files;
    files.reserve(decoded->size() + 1);
    QDirIterator entries(folder_, QDir::Files | QDir::System | QDir::Hidden);
    while (entries.hasNext()) {
        entries.next();
        files.insert(entries.fileName());
    }
    QList<SoundItem> kept;
    kept.reserve(decoded->size());
    for (SoundItem& item : *decoded) {
        if (isBareFileName(item.fileName) && files.contains(item.fileName))
            kept.append(std::move(item));
    }
    items_ = std::move(kept);
}

void LibraryStore::save()
{
    IndexWriter writer;
    writer.bytes.reserve(items_.size() * 900 + 2);
    writer.bytes.append('[');
    for (qsizetype i = 0; i < items_.size(); ++i) {
        if (i)
            writer.bytes.append(',');
        writer.item(items_.at(i));
    }
    writer.bytes.append(']');
    // A record that cannot be encoded (a number JSON cannot hold) leaves the file as it was.
    if (writer.ok)
        AtomicFile::write(QDir(folder_).filePath(indexName), writer.bytes);
}

void LibraryStore::setItems(QList<SoundItem> items)
{
    if (items == items_)
        return;
    items_ = std::move(items);
    searchCache_.valid = false;
    emit itemsChanged();
}

SoundItem LibraryStore::update(const SoundItem& item, const std::function<void(SoundItem&)>& change)
{
    const auto it = std::find_if(items_.cbegin(), items_.cend(), [&](const SoundItem& s) { return s.id == item.id; });
    if (it == items_.cend())
        return item;
    const qsizetype index = it - items_.cbegin();
    QList<SoundItem> next = items_;
    change(next[index]);
    setItems(std::move(next));
    save();
    return items_.at(index);
}

SoundItem LibraryStore::rename(const SoundItem& item, const QString& name, std::optional<bool> autoName)
{
    return update(item, [&](SoundItem& s) {
        s.name = name;
        if (autoName)
            s.nameIsAuto = *autoName;
    });
}

void LibraryStore::remove(const SoundItem& item)
{
    // Only a bare file name is ever joined to the folder, so nothing outside it can be deleted.
    if (isBareFileName(item.fileName))
        QFile::remove(filePath(item));
    QList<SoundItem> next;
    next.reserve(items_.size());
    for (const SoundItem& s : items_) {
        if (s.id != item.id)
            next.append(s);
    }
    setItems(std::move(next));
    save();
}

bool LibraryStore::contains(const QString& sourceID) const
{
    return std::any_of(items_.cbegin(), items_.cend(),
        [&](const SoundItem& s) { return s.sourceID && *s.sourceID == sourceID; });
}

const LibraryStore::SearchCache& LibraryStore::searchCache() const
{
    if (!searchCache_.valid) {
        searchCache_.names.clear();
        searchCache_.tags.clear();
        searchCache_.names.reserve(items_.size());
        searchCache_.tags.reserve(items_.size());
        for (const SoundItem& item : items_) {
            searchCache_.names.append(item.name.toLower());
            QStringList tags;
            tags.reserve(item.tags.size());
            for (const QString& tag : item.tags)
                tags.append(tag.toLower());
            searchCache_.tags.append(std::move(tags));
        }
        searchCache_.valid = true;
    }
    return searchCache_;
}

QList<SoundItem> LibraryStore::search(const QString& text) const
{
    const QStringList words = SearchTerms::tokens(text.toLower());
    if (words.isEmpty())
        return items_;

    // Weighted terms per query word; repeated words count again.
    struct Term {
        QString text;
        int weight;
        QStringMatcher matcher;
    };
    std::vector<std::vector<Term>> perWord;
    perWord.reserve(size_t(words.size()));
    for (const QString& w : words) {
        std::vector<Term> terms;
        for (const QString& t : expanded(w))
            terms.push_back({t, t == w ? 2 : 1, QStringMatcher(t)});
        perWord.push_back(std::move(terms));
    }

    const SearchCache& cache = searchCache();
    std::vector<std::pair<int, qsizetype>> scored;
    for (qsizetype i = 0; i < items_.size(); ++i) {
        const SoundItem& item = items_.at(i);
        const QString& name = cache.names.at(i);
        const QStringList& tags = cache.tags.at(i);
        int score = 0;
        for (const auto& terms : perWord) {
            for (const Term& t : terms) {
                if (t.matcher.indexIn(name) >= 0)
                    score += 3 * t.weight;
                if (std::any_of(tags.cbegin(), tags.cend(), [&](const QString& tag) { return t.matcher.indexIn(tag) >= 0; }))
                    score += 2 * t.weight;
                if (item.descriptors.contains(t.text))
                    score += t.weight;
            }
        }
        if (score >= 1)
            scored.emplace_back(score, i);
    }
    std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    QList<SoundItem> result;
    result.reserve(qsizetype(scored.size()));
    for (const auto& [score, index] : scored)
        result.append(items_.at(index));
    return result;
}
