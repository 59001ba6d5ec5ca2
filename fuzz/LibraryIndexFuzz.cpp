// The library's index.json as found on disk, in any encoding: decoding never crashes, reads the
// text as valid UTF-8 (and bytes that are UTF-8 throughout as they are), keeps what it can read,
// and what it keeps survives an encode and decode unchanged and is read back as the UTF-8 it was
// written in (a save never changes the library it writes), both as the records are saved (their
// texts as read where kept) and encoded anew.
#include "Core/Library/LibraryIndexFile.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzSupport::ensureApplication();
    const QByteArray bytes = FuzzSupport::bytes(data, size);
    const LibraryIndexFile::Decoded decoded = LibraryIndexFile::decodeWithRecords(bytes);
    if (!QByteArrayView(decoded.text).isValidUtf8())
        FuzzSupport::fault("the index's text is not read as UTF-8");
    // Bytes that are UTF-8 throughout are read as they are, whatever letters they hold (zero bytes
    // beside ASCII mark UTF-16 and UTF-32).
    if (!bytes.contains('\0') && QByteArrayView(bytes).isValidUtf8()
        && (decoded.encoding != LibraryIndexFile::Encoding::utf8 || decoded.text != bytes))
        FuzzSupport::fault("a text that is UTF-8 throughout is not read as it is");
    if (decoded.records.size() != decoded.items.size())
        FuzzSupport::fault("a decoded record has no text for the index");
    const std::optional<QList<SoundItem>> strict = LibraryIndexFile::decode(bytes);
    if (strict.has_value() != decoded.whole() || (strict && *strict != decoded.items))
        FuzzSupport::fault("the whole index decodes otherwise than record by record");
    // Read again in UTF-8 (never taken for another encoding) and whole, as it was written.
    const auto savedAndReadAgain = [&](const QList<QByteArray>& records) {
        const LibraryIndexFile::Decoded again = LibraryIndexFile::decodeWithRecords(LibraryIndexFile::join(records));
        if (!again.whole() || again.items != decoded.items || again.encoding != LibraryIndexFile::Encoding::utf8
            || again.unreadableCharacters || again.padding.any())
            FuzzSupport::fault("a decoded index changes when saved and read again");
    };
    savedAndReadAgain(decoded.records);
    QList<QByteArray> encoded;
    for (const SoundItem& item : decoded.items) {
        const std::optional<QByteArray> record = LibraryIndexFile::encode(item);
        if (!record)
            FuzzSupport::fault("a decoded record cannot be encoded");
        encoded << *record;
    }
    savedAndReadAgain(encoded);
    return 0;
}
