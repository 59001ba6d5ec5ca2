// The shipped sound index: the input is the JSON inside the raw DEFLATE stream (compressed here so
// the fuzzer works on the text the reader parses), then searched once.
#include "Core/Search/SoundIndex.h"
#include "FuzzSupport.h"
#include "Platform/Deflate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzSupport::ensureApplication();
    const std::optional<QByteArray> packed = Deflate::compress(FuzzSupport::bytes(data, size), -15, 1);
    if (!packed)
        return 0;
    SoundIndex index([] { return std::optional<QByteArray>(); });
    index.install(*packed);
    const QList<OnlineSound> found = index.search({QStringLiteral("door"), QStringLiteral("a")},
                                                  {QStringLiteral("door")}, 5.0, 10);
    if (found.size() > 10 || found.size() > index.count())
        FuzzSupport::fault("a search returned more records than asked for or held");
    return 0;
}
