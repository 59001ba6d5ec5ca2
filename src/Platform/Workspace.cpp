/*
 * Finds an application through its desktop entry, starts it on a document, shows files and opens
 * web pages. Lookup walks the applications folders in order, and the first entry with the right
 * name settles the answer. Opening reads the entry again and turns its Exec value into arguments
 * in three passes: entry-file escapes are undone, quoting splits the text into tokens, then the %
 * codes are filled in. Callers get their implementation from shared(), which can also be one that
 * only records requests.
 */
#include "Platform/Workspace.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace {

// Null means the system's workspace is used; a pointer set here must stay valid until it is
// replaced.
Workspace* installedWorkspace = nullptr;

// The keys of a desktop entry's [Desktop Entry] group that opening needs, with the entry-file
// escapes (\s \n \t \r \\) undone. Localised keys ("Name[de]") are skipped.
struct DesktopEntry {
    QHash<QString, QString> values;

    QString value(const QString& key) const { return values.value(key); }
    bool boolean(const QString& key) const { return values.value(key).trimmed() == u"true"; }
};

// Works in a single pass, so the output of one escape is never read as the start of another.
// Unknown escapes keep their backslash, which leaves \" whole for splitExec() to resolve; a lone
// backslash at the end is kept too.
QString unescapeValue(const QString& raw)
{
    QString out;
    out.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const QChar c = raw.at(i);
        if (c != u'\\' || i + 1 == raw.size()) {
            out += c;
            continue;
        }
        const QChar next = raw.at(++i);
        switch (next.unicode()) {
        case 's': out += u' '; break;
        case 'n': out += u'\n'; break;
        case 't': out += u'\t'; break;
        case 'r': out += u'\r'; break;
        case '\\': out += u'\\'; break;
        default:
            out += c;
            out += next;
        }
    }
    return out;
}

// Gives nothing when the file can't be opened or has no [Desktop Entry] group. Where a key is
// repeated, the first value counts.
std::optional<DesktopEntry> readDesktopEntry(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return std::nullopt;
    DesktopEntry entry;
    bool inMainGroup = false;
    bool sawMainGroup = false;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    for (const QString& rawLine : lines) {
        const QString line = rawLine.trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            inMainGroup = line == u"[Desktop Entry]";
            sawMainGroup = sawMainGroup || inMainGroup;
            continue;
        }
        if (!inMainGroup)
            continue;
        const qsizetype eq = line.indexOf(u'=');
        if (eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        if (key.contains(u'[') || entry.values.contains(key))
            continue;
        // Trimming comes before unescaping, so a space written as \s at either end of the value
        // survives.
        entry.values.insert(key, unescapeValue(line.mid(eq + 1).trimmed()));
    }
    if (!sawMainGroup)
        return std::nullopt;
    return entry;
}

// A program with a slash must be an absolute path to an executable file; a bare name is looked up
// in PATH.
bool isRunnable(const QString& program)
{
    if (program.isEmpty())
        return false;
    if (program.contains(u'/')) {
        const QFileInfo info(program);
        return info.isAbsolute() && info.isFile() && info.isExecutable();
    }
    return !QStandardPaths::findExecutable(program).isEmpty();
}

bool isFileCode(QChar c)
{
    return c == u'f' || c == u'F' || c == u'u' || c == u'U';
}

// Opens the containing folder without selecting the file; reveal() falls back on this when the
// D-Bus route fails.
void revealByOpeningFolder(const QUrl& file)
{
    const QString folder = QFileInfo(file.toLocalFile()).absolutePath();
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

} // namespace

// Workspace

bool Workspace::isWebURL(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == u"http" || scheme == u"https") && !url.host().isEmpty();
}

bool Workspace::openURL(const QUrl& url)
{
    // The check sits here, outside the virtual openWebURL(), so each implementation gets the same
    // filter.
    if (!isWebURL(url))
        return false;
    return openWebURL(url);
}

Workspace& Workspace::shared()
{
    static SystemWorkspace system;
    return installedWorkspace ? *installedWorkspace : system;
}

void Workspace::setShared(Workspace* workspace)
{
    installedWorkspace = workspace;
}

// SystemWorkspace

SystemWorkspace::SystemWorkspace(QString fileManagerService)
    : fileManagerService_(std::move(fileManagerService))
{
}

QString SystemWorkspace::desktopFileName(const QString& identifier)
{
    if (identifier == u"com.apple.FinalCut")
        return QStringLiteral("com.blackmagicdesign.resolve.desktop");
    return identifier + QStringLiteral(".desktop");
}

QStringList SystemWorkspace::applicationFolders()
{
    QStringList folders;
    QString home = qEnvironmentVariable("XDG_DATA_HOME");
    if (home.isEmpty())
        home = QDir::homePath() + QStringLiteral("/.local/share");
    folders << home + QStringLiteral("/applications");
    QString dirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dirs.isEmpty())
        dirs = QStringLiteral("/usr/local/share:/usr/share");
    for (const QString& dir : dirs.split(u':', Qt::SkipEmptyParts))
        folders << dir + QStringLiteral("/applications");
    // The first of two equal folders is kept, so the order of precedence holds.
    folders.removeDuplicates();
    return folders;
}

std::optional<QUrl> SystemWorkspace::applicationURL(const QString& identifier) const
{
    const QString name = desktopFileName(identifier);
    // The identifier becomes a file name, so a slash could lead out of the folders. An empty
    // identifier gives ".desktop" and is refused by the dot test.
    if (name.contains(u'/') || name.startsWith(u'.'))
        return std::nullopt;
    for (const QString& folder : applicationFolders()) {
        const QString path = folder + u'/' + name;
        if (!QFileInfo(path).isFile())
            continue;
        // The first entry found stands for the application, also when it hides it.
        const auto entry = readDesktopEntry(path);
        if (!entry || entry->value(QStringLiteral("Type")) != u"Application" || entry->boolean(QStringLiteral("Hidden")))
            return std::nullopt;
        const auto args = splitExec(entry->value(QStringLiteral("Exec")));
        if (!args || args->isEmpty())
            return std::nullopt;
        const QString tryExec = entry->value(QStringLiteral("TryExec"));
        // TryExec, where present, decides instead of the Exec program whether the application
        // counts as installed.
        if (!isRunnable(tryExec.isEmpty() ? args->first() : tryExec))
            return std::nullopt;
        return QUrl::fromLocalFile(path);
    }
    return std::nullopt;
}

// Quotes may open and close inside a token: app "my file".txt gives app and my file.txt. A
// backslash escapes the next character only inside quotes; outside them it is an ordinary
// character.
std::optional<QStringList> SystemWorkspace::splitExec(const QString& exec)
{
    QStringList args;
    QString current;
    bool inQuotes = false;
    bool hasToken = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec.at(i);
        if (inQuotes) {
            if (c == u'\\' && i + 1 < exec.size())
                current += exec.at(++i);
            else if (c == u'"')
                inQuotes = false;
            else
                current += c;
        } else if (c == u' ' || c == u'\t' || c == u'\n') {
            if (hasToken)
                args << current;
            current.clear();
            hasToken = false;
        } else if (c == u'"') {
            inQuotes = true;
            // An opening quote already starts a token, so "" yields an empty argument rather than
            // none.
            hasToken = true;
        } else {
            current += c;
            hasToken = true;
        }
    }
    if (inQuotes)
        return std::nullopt;
    if (hasToken)
        args << current;
    return args;
}

// Codes are filled in after the split, so spaces in the path can't break it up. With /tmp/a b.mov,
// app --in=%f 50%% %c becomes app, --in=/tmp/a b.mov and 50%.
std::optional<QStringList> SystemWorkspace::commandLine(const QString& exec, const QString& documentPath)
{
    const auto tokens = splitExec(exec);
    if (!tokens || tokens->isEmpty())
        return std::nullopt;
    QStringList args;
    bool placedDocument = false;
    for (const QString& token : *tokens) {
        // A code standing alone that expands to nothing leaves no empty argument behind.
        if (token.size() == 2 && token.at(0) == u'%' && token.at(1) != u'%' && !isFileCode(token.at(1)))
            continue;
        QString arg;
        // Within a longer token a code that isn't a file code expands to nothing: --name=%c leaves
        // --name=.
        for (qsizetype i = 0; i < token.size(); ++i) {
            const QChar c = token.at(i);
            if (c != u'%' || i + 1 == token.size()) {
                arg += c;
                continue;
            }
            const QChar code = token.at(++i);
            if (code == u'%') {
                arg += u'%';
            } else if (isFileCode(code)) {
                arg += documentPath;
                placedDocument = true;
            }
        }
        args << arg;
    }
    // Dropping codes can leave no program, as with an Exec of just %c. This is checked before the
    // path is appended, or the document itself would be taken as the program.
    if (args.isEmpty() || args.first().isEmpty())
        return std::nullopt;
    if (!placedDocument)
        args << documentPath;
    return args;
}

bool SystemWorkspace::openDocument(const QUrl& document, const QUrl& application)
{
    if (!document.isLocalFile() || !application.isLocalFile())
        return false;
    const auto entry = readDesktopEntry(application.toLocalFile());
    if (!entry)
        return false;
    auto command = commandLine(entry->value(QStringLiteral("Exec")), document.toLocalFile());
    if (!command)
        return false;
    const QString program = command->takeFirst();
    // Path is the working directory; without one the new process inherits this program's.
    return QProcess::startDetached(program, *command, entry->value(QStringLiteral("Path")));
}

void SystemWorkspace::reveal(const QUrl& file)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        revealByOpeningFolder(file);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(fileManagerService_, QStringLiteral("/org/freedesktop/FileManager1"),
                                                      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{file.toString(QUrl::FullyEncoded)} << QString();
    // The call is asynchronous, so reveal() returns before the answer comes. The handler therefore
    // captures its own copy of file, and it deletes the watcher, which has no parent.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [file](QDBusPendingCallWatcher* w) {
        if (w->isError())
            revealByOpeningFolder(file);
        w->deleteLater();
    });
}

bool SystemWorkspace::openWebURL(const QUrl& url)
{
    return QDesktopServices::openUrl(url);
}

// RecordingWorkspace

std::optional<QUrl> RecordingWorkspace::applicationURL(const QString& identifier) const
{
    const auto it = applications.constFind(identifier);
    if (it == applications.cend())
        return std::nullopt;
    return *it;
}

bool RecordingWorkspace::openDocument(const QUrl& document, const QUrl& application)
{
    // The request is recorded even when openSucceeds makes the answer false.
    opened.push_back({document, application});
    return openSucceeds;
}

void RecordingWorkspace::reveal(const QUrl& file)
{
    revealed.push_back(file);
}

bool RecordingWorkspace::openWebURL(const QUrl& url)
{
    // Calls through openURL() arrive here already checked, so the addresses it refuses leave no
    // record.
    webPages.push_back(url);
    return true;
}
