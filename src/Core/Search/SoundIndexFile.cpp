// Reading an index file into the compact store of SoundIndex: the stream is inflated a piece at a
// time and each item is parsed and stored as soon as it is whole, so neither the compressed file,
// nor its text, nor a tree of it is ever held at once.
#include "Core/Search/SoundIndexData.h"

#include "Core/Search/SoundRanker.h"
#include "Platform/Deflate.h"
#include "Platform/JsonReader.h"
#include "Platform/Text.h"

#include <QUrl>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <new>
#include <optional>
#include <sys/mman.h>

using Data = SoundIndex::Data;

namespace SoundIndexFile {

bool isAscii(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string lowered(std::string_view text)
{
    if (isAscii(text)) {
        std::string out(text);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z')
                c = char(c - 'A' + 'a');
        return out;
    }
    return Data::fromUtf8(text).toLower().toStdString();
}

bool hasPostings(std::string_view word)
{
    if (isAscii(word))
        return word.size() >= 3;
    return Text::graphemeCount(Data::fromUtf8(word)) >= 3;
}

void titleWords(std::string_view lowerTitle, std::vector<std::pair<std::string_view, bool>>& out,
                std::vector<std::string>& store)
{
    out.clear();
    if (isAscii(lowerTitle)) {
        size_t start = std::string_view::npos;
        for (size_t i = 0; i <= lowerTitle.size(); ++i) {
            const char ch = i < lowerTitle.size() ? lowerTitle[i] : ' ';
            const bool wordChar = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
            if (wordChar && start == std::string_view::npos)
                start = i;
            if (!wordChar && start != std::string_view::npos) {
                out.emplace_back(lowerTitle.substr(start, i - start), i - start >= 3);
                start = std::string_view::npos;
            }
        }
        return;
    }
    const QStringList words = SoundIndex::titleWords(Data::fromUtf8(lowerTitle));
    store.resize(size_t(words.size()));
    for (qsizetype i = 0; i < words.size(); ++i)
        store[size_t(i)] = words[i].toStdString();
    for (const std::string& word : store)
        out.emplace_back(word, hasPostings(word));
}

} // namespace SoundIndexFile

namespace {

bool isPlainHostCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

} // namespace

bool SoundIndexFile::isPlainPathCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '-'
        || c == '.' || c == '_' || c == '~';
}

bool SoundIndexFile::isPlainWebAddress(std::string_view text, std::string_view* path)
{
    size_t at = 0;
    if (text.substr(0, 8) == "https://")
        at = 8;
    else if (text.substr(0, 7) == "http://")
        at = 7;
    else
        return false;
    // Host: labels of lower-case letters and digits, joined by single dots or hyphens, not ending in one.
    const size_t hostStart = at;
    char previous = '.';
    for (; at < text.size() && text[at] != '/'; ++at) {
        const char c = text[at];
        if (c == '.' || c == '-') {
            if (previous == '.' || previous == '-')
                return false;
        } else if (!isPlainHostCharacter(c)) {
            return false;
        }
        previous = c;
    }
    if (at == hostStart || previous == '.' || previous == '-' || at - hostStart > 253)
        return false;
    // Every label short enough for a host name, and the last one beginning with a letter, so the host
    // is no IP address.
    const std::string_view host = text.substr(hostStart, at - hostStart);
    for (size_t labelStart = 0;;) {
        const size_t dot = host.find('.', labelStart);
        const size_t labelEnd = dot == std::string_view::npos ? host.size() : dot;
        if (labelEnd - labelStart > 63)
            return false;
        if (dot == std::string_view::npos) {
            if (!(host[labelStart] >= 'a' && host[labelStart] <= 'z'))
                return false;
            break;
        }
        labelStart = dot + 1;
    }
    for (size_t i = at; i < text.size(); ++i)
        if (!SoundIndexFile::isPlainPathCharacter(text[i]))
            return false;
    *path = text.substr(at);
    return true;
}

namespace {

using SoundIndexFile::isAscii;

// Audio formats that the program's player cannot be relied on to play.
bool hasSkippedExtension(QString path)
{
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

// The index only ever points the program at web addresses: anything but an http(s) URL with a
// host (a local file, another scheme, text that is no URL) does not count as a URL. The path
// comes back as QUrl gives it.
std::optional<QString> webAddressPath(std::string_view text)
{
    std::string_view plainPath;
    if (SoundIndexFile::isPlainWebAddress(text, &plainPath))
        return QString::fromLatin1(plainPath.data(), qsizetype(plainPath.size()));
    const QUrl url(Data::fromUtf8(text), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    const QString scheme = url.scheme();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return std::nullopt;
    return url.path();
}

// One key of an item as read: its JSON type decides whether it counts.
struct Field {
    enum Kind { absent, text, number, texts, other };
    Kind kind = absent;
    std::string string;
    double value = 0;
    std::vector<std::string> strings;
};

void putVarint(std::string& out, quint64 value)
{
    while (value >= 0x80) {
        out += char((value & 0x7f) | 0x80);
        value >>= 7;
    }
    out += char(value);
}

void putText(std::string& out, std::string_view text)
{
    putVarint(out, text.size());
    out.append(text);
}

// Record numbers of one kind of posting (tags or words) as they are found, in record order, each
// record's keys closed by -1; turned into Postings at the end. Kept in blocks mapped from the
// system and given back to it as they are read (memory freed to the allocator would stay with the
// process), so the lists are never held twice. A block is 1 MiB: each unmapping flushes the
// processor's address cache, which costs far more than the pages it frees (at 64 KiB a block
// the unmapping alone took 0.7 s of a million records' load), while a block mapped is only held
// as far as it is written, and one block at most is held twice at the end.
struct PendingPostings {
    static constexpr size_t blockSize = size_t(1) << 18;
    struct Unmap {
        void operator()(qint32* block) const { ::munmap(block, blockSize * sizeof(qint32)); }
    };
    std::vector<std::unique_ptr<qint32[], Unmap>> blocks;
    size_t used = blockSize;
    std::vector<size_t> counts; // per key

    void push(qint32 value)
    {
        if (used == blockSize) {
            void* mapped = ::mmap(nullptr, blockSize * sizeof(qint32), PROT_READ | PROT_WRITE,
                                  MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (mapped == MAP_FAILED)
                throw std::bad_alloc();
            blocks.emplace_back(static_cast<qint32*>(mapped));
            used = 0;
        }
        blocks.back()[used++] = value;
    }
    void add(qint32 key)
    {
        push(key);
        ++counts[size_t(key)];
    }
    void endRecord() { push(-1); }

    Data::Postings finish(size_t recordCount)
    {
        Data::Postings out;
        out.starts.resize(counts.size() + 1);
        out.starts[0] = 0;
        for (size_t key = 0; key < counts.size(); ++key)
            out.starts[key + 1] = out.starts[key] + counts[key];
        out.records.resize(out.starts.back());
        std::vector<size_t> next(out.starts.begin(), out.starts.end() - 1);
        qint32 record = 0;
        const size_t total = blocks.empty() ? 0 : (blocks.size() - 1) * blockSize + used;
        for (size_t i = 0; i < total && size_t(record) < recordCount; ++i) {
            const qint32 value = blocks[i / blockSize][i % blockSize];
            if (value < 0)
                ++record;
            else
                out.records[next[size_t(value)]++] = record;
            if (i % blockSize == blockSize - 1)
                blocks[i / blockSize].reset();
        }
        blocks.clear();
        counts = {};
        return out;
    }
};

// What the reading of one document keeps between items.
struct Builder {
    std::unique_ptr<Data> data = std::make_unique<Data>();
    std::array<Field, 11> fields;
    PendingPostings tagPostings;
    PendingPostings wordPostings;
    std::string blob;
    std::vector<qint32> recordTags;
    std::vector<std::pair<std::string_view, bool>> words;
    std::vector<std::string> wordStore;
    std::vector<qint32> recordWords;

    // The number of a tag as given, adding it with its lower-cased form when new.
    qint32 tagNumber(const std::string& tag)
    {
        bool isNew = false;
        const qint32 number = data->tags.add(tag, &isNew);
        if (!isNew)
            return number;
        const std::string lower = SoundIndexFile::lowered(tag);
        const qint32 lowerNumber = data->lowerTags.add(lower, &isNew);
        data->tagLower.push_back(lowerNumber);
        if (isNew) {
            tagPostings.counts.push_back(0);
            data->lowerTagUnwanted.push_back(SoundRanker::hasUnwantedTag({Data::fromUtf8(lower)}));
        }
        return number;
    }

    // Turns the item in fields into a record; false when the item is skipped.
    bool addRecord();

    std::unique_ptr<Data> finish()
    {
        Data& d = *data;
        d.tagPostings = tagPostings.finish(d.records.size());
        d.wordPostings = wordPostings.finish(d.records.size());
        for (Data::Strings* strings : {&d.tags, &d.lowerTags, &d.words, &d.creators, &d.licenses, &d.folders})
            strings->shrink();
        d.records.shrink_to_fit();
        d.gathering.shrink_to_fit();
        d.popularity4AtMost = 0.0f;
        for (const Data::Gathering& g : d.gathering) {
            if (std::isnan(g.popularity4)) {
                d.popularity4AtMost.reset();
                break;
            }
            d.popularity4AtMost = std::max(*d.popularity4AtMost, g.popularity4);
        }
        d.tagLower.shrink_to_fit();
        d.lowerTagUnwanted.shrink_to_fit();
        return std::move(data);
    }
};

bool Builder::addRecord()
{
    std::array<Field, 11>& f = fields;
    enum { i, t, u, g, a, d, l, c, p, s, r };
    if (f[i].kind != Field::text || f[t].kind != Field::text || f[u].kind != Field::text)
        return false;
    const std::optional<QString> urlPath = webAddressPath(f[u].string);
    if (!urlPath || hasSkippedExtension(*urlPath))
        return false;
    if (f[a].kind == Field::number && f[a].value == 1.0)
        return false;
    if (data->records.size() >= size_t(std::numeric_limits<qint32>::max()))
        return false; // record numbers are 32-bit
    const bool hasPage = f[p].kind == Field::text && webAddressPath(f[p].string).has_value();
    const std::string& title = f[t].string;
    const std::string lowerTitle = SoundIndexFile::lowered(title);
    const bool storeLowerTitle = !isAscii(title) && lowerTitle != title;

    quint32 flags = 0;
    if (f[s].kind == Field::text && f[s].string == "w")
        flags |= Data::Blob::wikimedia;
    if (hasPage)
        flags |= Data::Blob::hasPage;
    if (f[c].kind == Field::text)
        flags |= Data::Blob::hasCreator;
    if (storeLowerTitle)
        flags |= Data::Blob::lowerTitleStored;
    const bool uuid = Data::Blob::isPackableUuid(f[i].string);
    if (uuid)
        flags |= Data::Blob::uuidID;
    const double popularity = f[r].kind == Field::number ? f[r].value : 0;
    blob.assign(reinterpret_cast<const char*>(&popularity), sizeof popularity);
    putVarint(blob, flags);
    putVarint(blob, quint64(data->licenses.add(f[l].kind == Field::text ? f[l].string : std::string_view("cc0"))));
    if (f[c].kind == Field::text)
        putVarint(blob, quint64(data->creators.add(f[c].string)));
    if (uuid)
        Data::Blob::packUuid(f[i].string, blob);
    else
        putText(blob, f[i].string);
    putText(blob, title);
    if (storeLowerTitle)
        putText(blob, lowerTitle);
    const auto putAddress = [&](std::string_view address) {
        const size_t slash = address.rfind('/');
        const size_t cut = slash == std::string_view::npos ? 0 : slash + 1;
        putVarint(blob, quint64(data->folders.add(address.substr(0, cut))));
        putText(blob, address.substr(cut));
    };
    putAddress(f[u].string);
    if (hasPage)
        putAddress(f[p].string);

    // Tags: each distinct text once, its lower-cased form once, the record listed once per form.
    recordTags.clear();
    const bool hasTags = f[g].kind == Field::texts;
    putVarint(blob, hasTags ? f[g].strings.size() : 0);
    if (hasTags) {
        for (const std::string& tag : f[g].strings) {
            const qint32 number = tagNumber(tag);
            putVarint(blob, quint64(number));
            recordTags.push_back(data->tagLower[size_t(number)]);
        }
    }
    std::sort(recordTags.begin(), recordTags.end());
    recordTags.erase(std::unique(recordTags.begin(), recordTags.end()), recordTags.end());
    for (const qint32 key : recordTags)
        tagPostings.add(key);
    tagPostings.endRecord();

    SoundIndexFile::titleWords(lowerTitle, words, wordStore);
    recordWords.clear();
    for (const auto& [word, long3] : words) {
        if (!long3)
            continue;
        bool isNew = false;
        const qint32 number = data->words.add(word, &isNew);
        if (isNew)
            wordPostings.counts.push_back(0);
        recordWords.push_back(number);
    }
    std::sort(recordWords.begin(), recordWords.end());
    recordWords.erase(std::unique(recordWords.begin(), recordWords.end()), recordWords.end());
    for (const qint32 key : recordWords)
        wordPostings.add(key);
    wordPostings.endRecord();

    Data::Record record;
    record.blob = data->blocks.place(blob);
    record.duration = f[d].kind == Field::number ? f[d].value : 0;
    data->records.push_back(record);
    data->gathering.push_back({4 * float(popularity), float(record.duration)});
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

// The inflated text of the file, a window at a time: bytes from pos on are kept until consumed. Each
// JSON value is found whole in the window (growing it when one is larger) and then parsed on its own.
class Window {
public:
    explicit Window(QIODevice& compressed)
        : inflater_(compressed)
    {
    }

    bool failed() const { return failed_; }

    // The next character after white space, or 0 at the end of the text.
    char peek()
    {
        for (;;) {
            while (pos_ < text_.size() && isSpace(text_[pos_]))
                ++pos_;
            if (pos_ < text_.size())
                return text_[pos_];
            if (!more())
                return '\0';
        }
    }
    bool consume(char c)
    {
        if (peek() != c || pos_ >= text_.size())
            return false;
        ++pos_;
        return true;
    }
    bool atEnd()
    {
        peek();
        return pos_ >= text_.size() && !failed_;
    }

    // Parses the next value (after white space) with read, which must take all of it; the value is
    // found by matching brackets and quotes, and read then checks it as JSON.
    template <class Read>
    bool value(Read&& read)
    {
        peek();
        const size_t size = valueSize();
        if (size == 0)
            return false;
        JsonReader json(text_.data() + pos_, text_.data() + pos_ + size);
        if (!read(json) || !json.atEnd())
            return false;
        pos_ += size;
        return true;
    }

private:
    static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

    // Makes more text available after what is held; false at the end of the stream or on a failure.
    bool more()
    {
        if (failed_)
            return false;
        if (pos_ > 0 && pos_ >= text_.size() / 2) {
            text_.erase(0, pos_);
            pos_ = 0;
        }
        const size_t before = text_.size();
        if (!inflater_.read(text_, chunkSize)) {
            failed_ = true;
            return false;
        }
        return text_.size() > before;
    }

    // The length of the value that starts at pos_: to its closing bracket or quote, or for a bare
    // value to the next white space, comma or closing bracket. 0 when the text ends first.
    size_t valueSize()
    {
        int depth = 0;
        bool inString = false;
        bool escaped = false;
        for (size_t i = 0;; ++i) {
            if (pos_ + i >= text_.size() && !more())
                return 0;
            const char c = text_[pos_ + i];
            if (inString) {
                if (escaped)
                    escaped = false;
                else if (c == '\\')
                    escaped = true;
                else if (c == '"') {
                    inString = false;
                    if (depth == 0)
                        return i + 1;
                }
                continue;
            }
            switch (c) {
            case '"': inString = true; break;
            case '{':
            case '[': ++depth; break;
            case '}':
            case ']':
                if (depth == 0)
                    return i;
                if (--depth == 0)
                    return i + 1;
                break;
            case ',':
                if (depth == 0)
                    return i;
                break;
            default:
                if (depth == 0 && isSpace(c))
                    return i;
            }
        }
    }

    static constexpr size_t chunkSize = 256 * 1024;
    Deflate::RawInflater inflater_;
    std::string text_;
    size_t pos_ = 0;
    bool failed_ = false;
};

} // namespace

namespace SoundIndexFile {

std::unique_ptr<Data> build(QIODevice& compressed)
{
    Window text(compressed);
    if (!text.consume('{'))
        return nullptr;
    if (text.consume('}'))
        return nullptr; // an empty object
    std::string key;
    std::unique_ptr<Builder> builder;
    do {
        if (text.peek() != '"' || !text.value([&](JsonReader& json) { return json.string(key); }) || !text.consume(':'))
            return nullptr;
        if (key != "items") {
            if (!text.value([](JsonReader& json) { return json.skip(); }))
                return nullptr;
            continue;
        }
        // A repeated "items" key: the last one counts.
        builder = std::make_unique<Builder>();
        if (!text.consume('['))
            return nullptr;
        if (text.consume(']'))
            continue;
        do {
            if (text.peek() != '{' || !text.value([&](JsonReader& json) { return readItem(json, builder->fields); }))
                return nullptr;
            builder->addRecord();
        } while (text.consume(','));
        if (!text.consume(']'))
            return nullptr;
    } while (text.consume(','));
    if (!text.consume('}') || !text.atEnd())
        return nullptr;
    if (!builder)
        return nullptr; // no "items"
    return builder->finish();
}

} // namespace SoundIndexFile
