// Reading an index document into the compact store of SoundIndex.
#include "Core/Search/SoundIndexData.h"

#include "Core/Search/SoundRanker.h"
#include "Platform/JsonReader.h"
#include "Platform/Text.h"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>

namespace {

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
    for (const QString& word : SoundIndex::titleWords(SoundIndex::Data::fromUtf8(lowerTitle)))
        out.emplace_back(word.toStdString(), characterCount(word) >= 3);
}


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

} // namespace

namespace SoundIndexFile {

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

} // namespace SoundIndexFile
