// The compact store of SoundIndex: numbered texts, fixed blocks of record bytes, and the reading of
// a record back into an OnlineSound.
#include "Core/Search/SoundIndexData.h"

#include <QUrl>

#include <algorithm>
#include <functional>

using Data = SoundIndex::Data;

namespace {

size_t hashOf(std::string_view text)
{
    return std::hash<std::string_view>{}(text);
}

} // namespace

// Linear probing from hash & mask: with 64 slots a hash of 130 starts at slot 2, then tries 3, 4
// and so on, wrapping at the end. Gives the slot holding text, or the first empty one, where it
// would go. The table must have a power-of-two size and an empty slot, or the search for an absent
// text would not end.
size_t Data::Strings::slotOf(std::string_view text, quint32 hash) const
{
    const size_t mask = slots_.size() - 1;
    for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        const Slot& s = slots_[slot];
        if (s.number < 0 || (s.hash == hash && this->text(s.number) == text))
            return slot;
    }
}

void Data::Strings::grow()
{
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(std::max<size_t>(64, old.size() * 2), Slot{});
    const size_t mask = slots_.size() - 1;
    // The texts held are all distinct, so their stored hashes alone place them again; the numbers
    // stay as they were.
    for (const Slot& s : old) {
        if (s.number < 0)
            continue;
        size_t slot = s.hash & mask;
        while (slots_[slot].number >= 0)
            slot = (slot + 1) & mask;
        slots_[slot] = s;
    }
}

qint32 Data::Strings::add(std::string_view text, bool* isNew)
{
    // Keeps the table at most three quarters full: 64 slots take 48 texts, and the next add
    // doubles them. The first add makes the table here too. This must come before slot is taken,
    // as growing moves the slots.
    if ((size() + 1) * 4 > slots_.size() * 3)
        grow();
    const auto hash = quint32(hashOf(text));
    Slot& slot = slots_[slotOf(text, hash)];
    if (isNew)
        *isNew = slot.number < 0;
    if (slot.number >= 0)
        return slot.number;
    // size() is still the count before this text, so it serves as the new number. starts_ keeps
    // one entry more than there are texts: after "abc" and "de" it holds 0, 3, 5, and text(1) is
    // bytes 3 and 4.
    slot = {qint32(size()), hash};
    bytes_.insert(bytes_.end(), text.begin(), text.end());
    starts_.push_back(bytes_.size());
    return slot.number;
}

qint32 Data::Strings::find(std::string_view text) const
{
    // slotOf() needs a table; with none its mask would wrap round. Otherwise an empty slot's
    // number, -1, is the answer for a text not held.
    if (slots_.empty())
        return -1;
    return slots_[slotOf(text, quint32(hashOf(text)))].number;
}

void Data::Strings::shrink()
{
    bytes_.shrink_to_fit();
    starts_.shrink_to_fit();
}

const char* Data::Blocks::place(std::string_view bytes)
{
    // What is left of the open block is given up when a new one is opened. With 100,000 bytes
    // left, a blob of 200,000 opens a new block, while one of 300,000, above the quarter of
    // 262,144, goes into its own and the 100,000 stay usable.
    if (bytes.size() > room_) {
        // A blob larger than a quarter block gets a block of its own; the current one stays open.
        if (bytes.size() > blockSize / 4) {
            blocks_.push_back(std::make_unique_for_overwrite<char[]>(bytes.size()));
            std::memcpy(blocks_.back().get(), bytes.data(), bytes.size());
            return blocks_.back().get();
        }
        blocks_.push_back(std::make_unique_for_overwrite<char[]>(blockSize));
        free_ = blocks_.back().get();
        room_ = blockSize;
    }
    char* const out = free_;
    std::memcpy(out, bytes.data(), bytes.size());
    free_ += bytes.size();
    room_ -= bytes.size();
    return out;
}

// Each read moves p on, so the order here must match the layout exactly. The popularity is copied
// out because p need not be aligned for a double. The texts are views into the blob and copy
// nothing.
Data::Blob::Blob(const char* p)
{
    std::memcpy(&popularity, p, sizeof popularity);
    p += sizeof popularity;
    flags = quint32(varint(p));
    license = qint32(varint(p));
    if (flags & hasCreator)
        creator = qint32(varint(p));
    if (flags & uuidID) {
        id = std::string_view(p, 16);
        p += 16;
    } else {
        id = text(p);
    }
    title = text(p);
    if (flags & lowerTitleStored)
        lowerTitle = text(p);
    urlFolder = qint32(varint(p));
    urlRest = text(p);
    if (flags & hasPage) {
        pageFolder = qint32(varint(p));
        pageRest = text(p);
    }
    tagCount = quint32(varint(p));
    tags = p;
}

namespace {

constexpr bool isDashAt(size_t i) { return i == 8 || i == 13 || i == 18 || i == 23; }

// Upper-case digits are refused: idText() writes lower case, so an id with them would not come
// back as given.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

} // namespace

bool Data::Blob::isPackableUuid(std::string_view text)
{
    if (text.size() != 36)
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        if (isDashAt(i) ? text[i] != '-' : hexValue(text[i]) < 0)
            return false;
    }
    return true;
}

// Needs a text that isPackableUuid() accepts. The groups between dashes have even lengths (8, 4,
// 4, 4, 12), so a pair never spans a dash; "7f" becomes 7 * 16 + 15 = 127.
void Data::Blob::packUuid(std::string_view text, std::string& out)
{
    for (size_t i = 0; i < text.size();) {
        if (isDashAt(i)) {
            ++i;
            continue;
        }
        out.push_back(char(hexValue(text[i]) << 4 | hexValue(text[i + 1])));
        i += 2;
    }
}

QString Data::Blob::idText() const
{
    if (!(flags & uuidID))
        return fromUtf8(id);
    static constexpr char digits[] = "0123456789abcdef";
    QString out(36, Qt::Uninitialized);
    QChar* c = out.data();
    // Dashes fall before bytes 4, 6, 8 and 10, so 32 digits and 4 dashes fill the 36 characters
    // left uninitialized above.
    for (size_t byte = 0, at = 0; byte < 16; ++byte) {
        if (isDashAt(at))
            c[at++] = QLatin1Char('-');
        const auto value = static_cast<unsigned char>(id[byte]);
        c[at++] = QLatin1Char(digits[value >> 4]);
        c[at++] = QLatin1Char(digits[value & 15]);
    }
    return out;
}

// The view points into the blob's bytes or into buffer, so one made in buffer holds only until
// buffer is next changed.
std::string_view Data::lowerTitle(const Blob& blob, std::string& buffer)
{
    if (blob.flags & Blob::lowerTitleStored)
        return blob.lowerTitle;
    if (!SoundIndexFile::isAscii(blob.title))
        return blob.title; // lower-casing leaves it as it is
    buffer.assign(blob.title);
    for (char& c : buffer)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return buffer;
}

namespace {

// A null entry marks a text not made yet. The reference is good until the cache is resized.
const QString& cached(std::vector<QString>& cache, const Data::Strings& strings, qint32 number)
{
    if (cache.size() != strings.size())
        cache.resize(strings.size());
    QString& text = cache[size_t(number)];
    if (text.isNull())
        text = Data::fromUtf8(strings.text(number));
    return text;
}

} // namespace

void Data::prepareCache()
{
    cache.tags.resize(tags.size());
    cache.creators.resize(creators.size());
    cache.licenses.resize(licenses.size());
    cache.folders.resize(folders.size());
    const auto fill = [](std::vector<QString>& made, const Strings& strings) {
        for (size_t i = 0; i < made.size(); ++i)
            made[i] = fromUtf8(strings.text(qint32(i)));
    };
    fill(cache.tags, tags);
    fill(cache.creators, creators);
    fill(cache.licenses, licenses);
    // The origins of plain folders; an index with very many origins has the rest parsed whole.
    constexpr size_t originsKept = 64;
    cache.folderOrigins.assign(folders.size(), -1);
    // Numbered in step with cache.origins, which must therefore be empty at the start: the cache
    // is to be prepared once per Data.
    std::vector<std::string> originTexts;
    for (size_t f = 0; f < folders.size(); ++f) {
        const std::string_view text = folders.text(qint32(f));
        std::string_view path;
        if (!SoundIndexFile::isPlainWebAddress(text, &path))
            continue;
        const std::string_view origin = text.substr(0, text.size() - path.size());
        const auto known = std::find(originTexts.begin(), originTexts.end(), origin);
        if (known != originTexts.end()) {
            cache.folderOrigins[f] = qint32(known - originTexts.begin());
        } else if (originTexts.size() < originsKept) {
            originTexts.emplace_back(origin);
            cache.origins.push_back({origin.size(), QUrl(QString::fromLatin1(origin.data(), qsizetype(origin.size())),
                                                         QUrl::StrictMode)});
            cache.folderOrigins[f] = qint32(cache.origins.size() - 1);
        }
    }
}

QUrl Data::address(qint32 folder, std::string_view rest) const
{
    // A plain address is its origin's QUrl with the path set, which is what parsing its text gives
    // (a test holds them equal), for a fraction of the parse.
    const qint32 origin = size_t(folder) < cache.folderOrigins.size() ? cache.folderOrigins[size_t(folder)] : -1;
    // An empty rest passes as well. A folder without a kept origin, or a rest with other
    // characters, goes to the full parse below.
    if (origin >= 0 && std::all_of(rest.begin(), rest.end(), SoundIndexFile::isPlainPathCharacter)) {
        const Cache::Origin& known = cache.origins[size_t(origin)];
        const std::string_view folderPath = folders.text(folder).substr(known.length);
        QString path(qsizetype(folderPath.size() + rest.size()), Qt::Uninitialized);
        QChar* out = path.data();
        for (const char c : folderPath)
            *out++ = QLatin1Char(c);
        for (const char c : rest)
            *out++ = QLatin1Char(c);
        QUrl url = known.url;
        url.setPath(path, QUrl::TolerantMode);
        return url;
    }
    // A copy, so appending leaves the cached folder text as it was.
    QString text = cached(cache.folders, folders, folder);
    text += fromUtf8(rest);
    return QUrl(text, QUrl::StrictMode);
}

// Only hints to the processor, changing no result. The first pass asks for the slots without
// reading them; the second reads each slot to reach its text, so it gains from coming after. The
// size checks cover caches not yet sized.
void Data::prefetchSounds(const std::vector<qint32>& numbers) const
{
    // Each record's cached texts, as sound() reads them.
    const auto eachSlot = [&](const auto& visit) {
        for (const qint32 n : numbers) {
            const Blob blob(records[size_t(n)].blob);
            visit(cache.licenses, blob.license);
            if (blob.flags & Blob::hasCreator)
                visit(cache.creators, blob.creator);
            const char* tag = blob.tags;
            for (quint32 i = 0; i < blob.tagCount; ++i)
                visit(cache.tags, Blob::nextTag(tag));
        }
    };
    eachSlot([](const std::vector<QString>& made, qint32 number) {
        if (size_t(number) < made.size())
            __builtin_prefetch(&made[size_t(number)]);
    });
    // A made text is shared by taking a reference, which writes its header.
    eachSlot([](const std::vector<QString>& made, qint32 number) {
        if (size_t(number) < made.size() && !made[size_t(number)].isNull())
            __builtin_prefetch(const_cast<QString&>(made[size_t(number)]).data_ptr().d_ptr(), 1);
    });
}

// The texts are copied or shared as QString, not viewed in the blob, so the sound stays valid
// after the index is replaced.
OnlineSound Data::sound(const Record& record) const
{
    const Blob blob(record.blob);
    OnlineSound s;
    s.id = blob.idText();
    s.title = fromUtf8(blob.title);
    s.url = address(blob.urlFolder, blob.urlRest);
    s.duration = record.duration;
    s.license = cached(cache.licenses, licenses, blob.license);
    if (blob.flags & Blob::hasCreator)
        s.creator = cached(cache.creators, creators, blob.creator);
    if (blob.flags & Blob::hasPage)
        s.pageURL = address(blob.pageFolder, blob.pageRest);
    s.tags.reserve(qsizetype(blob.tagCount));
    const char* tag = blob.tags;
    for (quint32 i = 0; i < blob.tagCount; ++i)
        s.tags.append(cached(cache.tags, tags, Blob::nextTag(tag)));
    s.source = (blob.flags & Blob::wikimedia) ? QStringLiteral("wikimedia_audio") : QStringLiteral("freesound");
    s.popularity = blob.popularity;
    return s;
}
