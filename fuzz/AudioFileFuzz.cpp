// Media files from anywhere, through AudioFile: opened, measured and read to the end or refused
// with AudioFileError. The first byte picks the file's extension; the rest is the file.
#include "FuzzSupport.h"
#include "Platform/AudioBuffer.h"
#include "Platform/AudioFile.h"

#include <QFile>
#include <QTemporaryDir>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzSupport::ensureApplication();
    if (size < 1)
        return 0;
    static const char* const extensions[] = {"wav", "aiff", "mp3", "m4a", "flac", "ogg", "caf", "mov"};
    static QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("input.") + QLatin1String(extensions[data[0] % 8]));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(reinterpret_cast<const char*>(data + 1), qint64(size - 1));
    }
    try {
        AudioFile audio(path);
        const qint64 length = audio.length();
        AudioBuffer buffer(audio.processingFormat(), 4096);
        qint64 total = 0;
        // A bound on the work per input: a small file that decodes to hours is not a finding here.
        while (total < 4'000'000) {
            const qint64 got = audio.read(buffer, 4096);
            if (got <= 0)
                break;
            total += got;
        }
        // What the file reports, before reading and after, is what reading gives.
        if (total < 4'000'000 && (total != length || audio.length() != total))
            qFatal("fuzz: the length (%lld, then %lld) differs from what the file decodes to (%lld)",
                   qlonglong(length), qlonglong(audio.length()), qlonglong(total));
    } catch (const AudioFileError&) {
    }
    QFile::remove(path);
    return 0;
}
