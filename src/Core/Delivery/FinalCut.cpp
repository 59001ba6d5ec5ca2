/*
 * Turns a list of audio clips into an FCPXML document, saves it in a given folder and hands it to
 * a video editor. send() runs the whole path: documentName() picks a free name, fcpxml() builds
 * the text, AtomicFile writes it, and the Workspace then opens the document or, failing that,
 * reveals it. Text from outside passes through the escaping helpers before it enters the XML. No
 * state is kept between calls, so the editor is looked up again each time.
 */
#include "Core/Delivery/FinalCut.h"

#include "Core/Common/SaveFailure.h"
#include "Platform/AtomicFile.h"
#include "Platform/Text.h"

#include <QDir>
#include <QFile>
#include <QTextStream>
#include <QFileInfo>
#include <cmath>
#include <limits>

namespace FinalCut {

namespace {

const QString bundleIdentifier = QStringLiteral("com.apple.FinalCut");

// Takes a whole code point, while escape() passes single UTF-16 units; half of a surrogate pair is
// refused here, so escape() has to let those through itself.
bool allowedInXml(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD)
        || (c >= 0x10000 && c <= 0x10FFFF);
}

// Drops what XML 1.0 cannot carry (control characters, unpaired surrogates, U+FFFE and U+FFFF)
// so the document stays well-formed, then escapes & < > and the double quote, in that order.
QString escape(const QString& text)
{
    QString kept;
    kept.reserve(text.size());
    // Once lone surrogates are gone, a surrogate still present is half of a valid pair, so keeping
    // it preserves characters above U+FFFF.
    for (const QChar c : Text::withoutLoneSurrogates(text)) {
        if (c.isSurrogate() || allowedInXml(c.unicode()))
            kept += c;
    }
    // The ampersand goes first: done after the others, it would turn the "&lt;" made from "<" into
    // "&amp;lt;".
    kept.replace(u'&', QStringLiteral("&amp;"));
    kept.replace(u'<', QStringLiteral("&lt;"));
    kept.replace(u'>', QStringLiteral("&gt;"));
    kept.replace(u'"', QStringLiteral("&quot;"));
    return kept;
}

// A name shown by the video editor: escaped, and without invisible format characters that could
// make it read as something else.
QString escapedName(const QString& name)
{
    return escape(Text::withoutFormatCharacters(name));
}

qint64 wholeRate(double sampleRate)
{
    // Rates outside what a 64-bit count can hold are not rates at all; keep the cast defined.
    if (!std::isfinite(sampleRate) || std::fabs(sampleRate) >= 9.0e18)
        return 0;
    // The cast drops any fraction, so 44100.5 gives 44100.
    return static_cast<qint64>(sampleRate);
}

// The file URL as text with its percent-escapes. Qt leaves "[" and "]" raw in a path, which
// URL parsers reject there; a local file's path keeps only the unreserved characters, the
// sub-delimiters, ":", "@" and "/" as they are and escapes everything else.
QString urlText(const QUrl& file)
{
    if (!file.isLocalFile())
        return file.toString(QUrl::FullyEncoded);
    // The path is decoded fully and then encoded once, so "a[1] 50%.wav" ends as
    // "a%5B1%5D%2050%25.wav". An "&" stays raw here, which is why the caller must still pass the
    // result through escape().
    return QStringLiteral("file://") + file.host(QUrl::FullyEncoded)
        + QString::fromLatin1(QUrl::toPercentEncoding(file.path(QUrl::FullyDecoded), "!$&'()*+,/:;=@"));
}

// Length as a fraction of a second, which stays exact where a decimal could round: 72000 frames at
// 48000 give "72000/48000s", not reduced.
QString duration(const Clip& clip)
{
    return QString::number(clip.frames) + u'/' + QString::number(wholeRate(clip.sampleRate)) + u's';
}

} // namespace

QString WriteError::sentence() const
{
    return SaveFailure::sentence(fileName_, folder_, message_);
}

std::optional<QUrl> appURL(Workspace& workspace)
{
    return workspace.applicationURL(bundleIdentifier);
}

bool isInstalled(Workspace& workspace)
{
    return appURL(workspace).has_value();
}

// Reads the name from the desktop entry file that appURL() points to. The fallback is returned
// when there is no local file, it cannot be opened, or it has no usable name.
QString editorName(Workspace& workspace)
{
    const QString fallback = QStringLiteral("DaVinci Resolve");
    const auto url = appURL(workspace);
    if (!url || !url->isLocalFile())
        return fallback;
    QFile file(url->toLocalFile());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return fallback;
    QTextStream in(&file);
    bool inEntry = false;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        // Every group header resets the flag, so a "Name=" in another group is not taken.
        // Translated keys such as "Name[de]=" do not match the prefix either.
        if (line.startsWith(u'['))
            inEntry = line == u"[Desktop Entry]";
        else if (inEntry && line.startsWith(QStringLiteral("Name="))) {
            const QString name = line.mid(5).trimmed();
            return name.isEmpty() ? fallback : name.left(60);
        }
    }
    return fallback;
}

QString fcpxml(const std::vector<Clip>& clips, const QString& eventName)
{
    QString out;
    out += QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    out += QStringLiteral("<!DOCTYPE fcpxml>\n");
    out += QStringLiteral("<fcpxml version=\"1.10\">\n");
    out += QStringLiteral("    <resources>\n");
    for (size_t i = 0; i < clips.size(); ++i) {
        const Clip& clip = clips[i];
        // Ids follow the position in clips, from r1; the second loop must count the same way for
        // each ref to reach its asset.
        const QString id = QStringLiteral("r") + QString::number(i + 1);
        const QString rate = clip.sampleRate == 44100 ? QStringLiteral("44.1k") : QStringLiteral("48k");
        // The values go in through one arg() call, so a clip name that contains "%3" is not itself
        // filled in.
        out += QStringLiteral("    <asset id=\"%1\" name=\"%2\" start=\"0s\" duration=\"%3\" hasAudio=\"1\" "
                              "audioSources=\"1\" audioChannels=\"%4\" audioRate=\"%5\">\n")
                   .arg(id, escapedName(clip.name), duration(clip), QString::number(clip.channels), rate);
        out += QStringLiteral("        <media-rep kind=\"original-media\" src=\"%1\"/>\n")
                   .arg(escape(urlText(clip.file)));
        out += QStringLiteral("    </asset>\n");
    }
    out += QStringLiteral("    </resources>\n");
    out += QStringLiteral("    <library>\n");
    out += QStringLiteral("        <event name=\"%1\">\n").arg(escapedName(eventName));
    for (size_t i = 0; i < clips.size(); ++i) {
        const Clip& clip = clips[i];
        out += QStringLiteral("        <asset-clip ref=\"r%1\" name=\"%2\" duration=\"%3\"/>\n")
                   .arg(QString::number(i + 1), escapedName(clip.name), duration(clip));
    }
    out += QStringLiteral("        </event>\n");
    out += QStringLiteral("    </library>\n");
    out += QStringLiteral("</fcpxml>\n");
    return out;
}

QString documentName(const QString& folder, qint64 unixSeconds)
{
    const QString stem = QStringLiteral("Vantorell ") + QString::number(unixSeconds);
    QString name = stem + QStringLiteral(".fcpxml");
    const QDir dir(folder);
    // Counting starts at 2: if "Vantorell 1000.fcpxml" exists, "Vantorell 1000 2.fcpxml" is tried
    // next.
    for (int n = 2; QFileInfo::exists(dir.filePath(name)); ++n)
        name = stem + u' ' + QString::number(n) + QStringLiteral(".fcpxml");
    return name;
}

// True only when the editor accepted the document; false means it was written and revealed
// instead. A failed write throws before the workspace is asked for anything.
bool send(const std::vector<Clip>& clips, const QString& to, const QString& eventName, Workspace& workspace,
          const Clock& clock)
{
    const QString name = documentName(to, clock.wallNow().toSecsSinceEpoch());
    const QString path = QDir(to).filePath(name);
    QString message;
    if (!AtomicFile::write(path, fcpxml(clips, eventName).toUtf8(), &message))
        throw WriteError(name, to, message);

    // Made absolute because the folder may be given as a relative path, which a file URL cannot
    // carry.
    const QUrl document = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
    if (const auto app = appURL(workspace)) {
        if (workspace.openDocument(document, *app))
            return true;
    }
    workspace.reveal(document);
    return false;
}

} // namespace FinalCut
