#include "Core/Library/LibraryStore.h"

#include "Core/Library/LibrarySynonyms.h"
#include "Core/Search/SearchTerms.h"
#include "Platform/AppPaths.h"
#include "Platform/AtomicFile.h"
#include "Platform/Text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <algorithm>
#include <cmath>

namespace {

const QString indexName = QStringLiteral("index.json");

// ---- index.json -------------------------------------------------------------------------------

QJsonObject encodeItem(const SoundItem& item)
{
    QJsonObject o;
    o.insert(QStringLiteral("id"), Text::uuidString(item.id));
    o.insert(QStringLiteral("name"), item.name);
    o.insert(QStringLiteral("fileName"), item.fileName);
    o.insert(QStringLiteral("duration"), item.duration);
    o.insert(QStringLiteral("tags"), QJsonArray::fromStringList(item.tags));
    o.insert(QStringLiteral("descriptors"), QJsonArray::fromStringList(item.descriptors));
    o.insert(QStringLiteral("origin"), toString(item.origin));
    o.insert(QStringLiteral("createdAt"), item.createdAt);
    if (item.nameIsAuto)
        o.insert(QStringLiteral("nameIsAuto"), *item.nameIsAuto);
    if (item.sourceID)
        o.insert(QStringLiteral("sourceID"), *item.sourceID);
    if (item.license)
        o.insert(QStringLiteral("license"), *item.license);
    if (item.credit)
        o.insert(QStringLiteral("credit"), *item.credit);
    if (item.pageURL)
        o.insert(QStringLiteral("pageURL"), *item.pageURL);
    if (item.thumbnail) {
        QJsonArray values;
        for (float v : *item.thumbnail)
            values.append(double(v));
        o.insert(QStringLiteral("thumbnail"), values);
    }
    return o;
}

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
    if (item.id.isNull() || text.size() != 36)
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
    QList<SoundItem> kept;
    kept.reserve(decoded->size());
    for (SoundItem& item : *decoded) {
        if (isBareFileName(item.fileName) && QFileInfo::exists(filePath(item)))
            kept.append(std::move(item));
    }
    items_ = std::move(kept);
}

void LibraryStore::save()
{
    QJsonArray array;
    for (const SoundItem& item : items_)
        array.append(encodeItem(item));
    const QByteArray bytes = QJsonDocument(array).toJson(QJsonDocument::Compact);
    AtomicFile::write(QDir(folder_).filePath(indexName), bytes);
}

void LibraryStore::setItems(QList<SoundItem> items)
{
    if (items == items_)
        return;
    items_ = std::move(items);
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

QList<SoundItem> LibraryStore::search(const QString& text) const
{
    const QStringList words = SearchTerms::tokens(text.toLower());
    if (words.isEmpty())
        return items_;

    // Weighted terms per query word; repeated words count again.
    struct Term {
        QString text;
        int weight;
    };
    std::vector<std::vector<Term>> perWord;
    perWord.reserve(size_t(words.size()));
    for (const QString& w : words) {
        std::vector<Term> terms;
        for (const QString& t : expanded(w))
            terms.push_back({t, t == w ? 2 : 1});
        perWord.push_back(std::move(terms));
    }

    std::vector<std::pair<int, qsizetype>> scored;
    for (qsizetype i = 0; i < items_.size(); ++i) {
        const SoundItem& item = items_.at(i);
        const QString name = item.name.toLower();
        QStringList tags;
        tags.reserve(item.tags.size());
        for (const QString& tag : item.tags)
            tags.append(tag.toLower());
        int score = 0;
        for (const auto& terms : perWord) {
            for (const Term& t : terms) {
                if (name.contains(t.text))
                    score += 3 * t.weight;
                if (std::any_of(tags.cbegin(), tags.cend(), [&](const QString& tag) { return tag.contains(t.text); }))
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
