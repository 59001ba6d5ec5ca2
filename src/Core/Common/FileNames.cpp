#include "Core/Common/FileNames.h"

#include "Platform/Text.h"

namespace {

bool isForbidden(QChar c)
{
    switch (c.unicode()) {
    case '/':
    case ':':
    case '\\':
    case '?':
    case '*':
    case '"':
    case '<':
    case '>':
    case '|':
        return true;
    default:
        return false;
    }
}

// C0, DEL and C1 (U+0080 … U+009F, which terminals take as escapes).
bool isControl(QChar c)
{
    return c.category() == QChar::Other_Control;
}

} // namespace

namespace FileNames {

namespace {

constexpr qsizetype maxBytes = 200;

} // namespace


QString safe(const QString& name)
{
    QString text = Text::withoutFormatCharacters(Text::withoutLoneSurrogates(name));
    for (QChar& c : text) {
        if (isForbidden(c))
            c = QLatin1Char('-');
    }
    // Line breaks and tabs at the ends go with the trim; those left inside become hyphens. A name
    // never starts with a dot: the file would be hidden, and could take the form of the program's
    // own temporary files, which the sweeps delete.
    text = text.trimmed();
    while (text.startsWith(QLatin1Char('.')))
        text = text.mid(1).trimmed();
    for (QChar& c : text) {
        if (isControl(c))
            c = QLatin1Char('-');
    }
    if (text.isEmpty())
        return QStringLiteral("Sound");
    text = Text::leftGraphemes(text, 80);
    // File systems hold 255 bytes of UTF-8 per name: keep whole characters within a budget that
    // leaves room for a number and an extension (" 12.wav").
    if (text.toUtf8().size() > maxBytes) {
        qsizetype bytes = 0;
        qsizetype end = 0;
        for (const QString& character : Text::graphemes(text)) {
            bytes += character.toUtf8().size();
            if (bytes > maxBytes)
                break;
            end += character.size();
        }
        text.truncate(end);
    }
    if (text.isEmpty())
        return QStringLiteral("Sound");
    return text;
}

QString outsideExtension(const QString& extension, const QString& fallback)
{
    if (!isPlainExtension(extension) || extension.compare(QLatin1String("part"), Qt::CaseInsensitive) == 0)
        return fallback;
    return extension;
}

bool isBareName(QStringView name)
{
    if (name.isEmpty() || name == u"." || name == u"..")
        return false;
    for (const QChar c : name) {
        if (c == u'/' || c == u'\\' || c.unicode() == 0)
            return false;
    }
    return true;
}

bool isPlainExtension(QStringView extension)
{
    if (extension.isEmpty() || extension.size() > 5)
        return false;
    for (const QChar c : extension) {
        const char16_t u = c.unicode();
        if (!((u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9')))
            return false;
    }
    return true;
}

} // namespace FileNames
