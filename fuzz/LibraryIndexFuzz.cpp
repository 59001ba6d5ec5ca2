// The library's index.json as found on disk: decoding never crashes, and what decodes survives an
// encode and decode unchanged (a save never changes the library it writes).
#include "Core/Library/LibraryIndexFile.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzSupport::ensureApplication();
    const std::optional<QList<SoundItem>> items = LibraryIndexFile::decode(FuzzSupport::bytes(data, size));
    if (!items)
        return 0;
    QList<QByteArray> records;
    for (const SoundItem& item : *items) {
        const std::optional<QByteArray> record = LibraryIndexFile::encode(item);
        if (!record)
            FuzzSupport::fault("a decoded record cannot be encoded");
        records << *record;
    }
    const std::optional<QList<SoundItem>> again = LibraryIndexFile::decode(LibraryIndexFile::join(records));
    if (!again || *again != *items)
        FuzzSupport::fault("a decoded index changes when saved and read again");
    return 0;
}
