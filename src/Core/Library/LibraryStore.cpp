#include "Core/Library/LibraryStore.h"

#include "Core/Library/LibrarySynonyms.h"
#include "Core/Search/SearchTerms.h"
#include "Platform/AppPaths.h"
#include "Platform/AtomicFile.h"
#include "Platform/Text.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QStringMatcher>
#include <algorithm>
#include <charconv>
#include <cmath>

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

bool readString(const QJsonObject& o, const QString& key, QString& out)
{
    const QJsonValue v = o.value(key);
    if (!v.isString())
        return false;
    out = v.toString();
    return true;
}

bool readNumber(const QJsonObject& o, const QString& key, double& out)
{
    const QJsonValue v = o.value(key);
    if (!v.isDouble())
        return false;
    out = v.toDouble();
    return std::isfinite(out);
}

bool readStrings(const QJsonObject& o, const QString& key, QStringList& out)
{
    const QJsonValue v = o.value(key);
    if (!v.isArray())
        return false;
    const QJsonArray a = v.toArray();
    out.clear();
    out.reserve(a.size());
    for (const QJsonValue& e : a) {
        if (!e.isString())
            return false;
        out.append(e.toString());
    }
    return true;
}

// An optional key: absent (or null) leaves out empty; a value of the wrong kind fails.
bool readOptionalString(const QJsonObject& o, const QString& key, std::optional<QString>& out)
{
    const QJsonValue v = o.value(key);
    if (v.isUndefined() || v.isNull())
        return true;
    if (!v.isString())
        return false;
    out = v.toString();
    return true;
}

bool decodeItem(const QJsonValue& value, SoundItem& item)
{
    if (!value.isObject())
        return false;
    const QJsonObject o = value.toObject();
    QString text;
    if (!readString(o, QStringLiteral("id"), text))
        return false;
    item.id = QUuid::fromString(text);
    // QUuid reads malformed text as the nil UUID, which is itself a valid id.
    static const QString nilText = QUuid().toString(QUuid::WithoutBraces);
    if (text.size() != 36 || (item.id.isNull() && text != nilText))
        return false;
    if (!readString(o, QStringLiteral("name"), item.name) || !readString(o, QStringLiteral("fileName"), item.fileName)
        || !readNumber(o, QStringLiteral("duration"), item.duration)
        || !readStrings(o, QStringLiteral("tags"), item.tags)
        || !readStrings(o, QStringLiteral("descriptors"), item.descriptors)
        || !readString(o, QStringLiteral("origin"), text))
        return false;
    const auto origin = soundOriginFromString(text);
    if (!origin)
        return false;
    item.origin = *origin;
    if (!readNumber(o, QStringLiteral("createdAt"), item.createdAt))
        return false;

    const QJsonValue autoValue = o.value(QStringLiteral("nameIsAuto"));
    if (autoValue.isBool())
        item.nameIsAuto = autoValue.toBool();
    else if (!autoValue.isUndefined() && !autoValue.isNull())
        return false;
    if (!readOptionalString(o, QStringLiteral("sourceID"), item.sourceID)
        || !readOptionalString(o, QStringLiteral("license"), item.license)
        || !readOptionalString(o, QStringLiteral("credit"), item.credit)
        || !readOptionalString(o, QStringLiteral("pageURL"), item.pageURL))
        return false;
    const QJsonValue thumb = o.value(QStringLiteral("thumbnail"));
    if (thumb.isArray()) {
        std::vector<float> values;
        const QJsonArray a = thumb.toArray();
        values.reserve(size_t(a.size()));
        for (const QJsonValue& e : a) {
            if (!e.isDouble())
                return false;
            values.push_back(float(e.toDouble()));
        }
        item.thumbnail = std::move(values);
    } else if (!thumb.isUndefined() && !thumb.isNull()) {
        return false;
    }
    return true;
}

// The whole index decodes or nothing does.
std::optional<QList<SoundItem>> decodeIndex(const QByteArray& bytes)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        return std::nullopt;
    const QJsonArray array = doc.array();
    QList<SoundItem> items;
    items.reserve(array.size());
    for (const QJsonValue& value : array) {
        SoundItem item;
        if (!decodeItem(value, item))
            return std::nullopt;
        items.append(std::move(item));
    }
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
