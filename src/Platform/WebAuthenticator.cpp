#include "Platform/WebAuthenticator.h"

#include "Platform/AppPaths.h"
#include "Platform/AtomicFile.h"
#include "Platform/Clock.h"
#include "Platform/DesktopFile.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTextStream>
#include <qcoro/qcorosignal.h>

namespace {

// The longest redirect address a second copy may hand over.
constexpr qint64 longestRedirect = 16 * 1024;

const QString desktopEntryName = QStringLiteral("vantorell-signin.desktop");

bool isCustomScheme(const QString& scheme)
{
    static const QRegularExpression form(QStringLiteral("^[a-z][a-z0-9+.-]*$"));
    return form.match(scheme).hasMatch() && scheme != QStringLiteral("http") && scheme != QStringLiteral("https")
           && scheme != QStringLiteral("file");
}

// A redirect address of a custom scheme, as a desktop entry hands it over.
std::optional<QUrl> redirectIn(const QString& argument)
{
    const QUrl url(argument, QUrl::StrictMode);
    if (!url.isValid() || !isCustomScheme(url.scheme().toLower()) || !url.scheme().contains(QLatin1Char('.')))
        return std::nullopt;
    return url;
}

// mimeapps.list with the one default-handler line for mimeType set to line, every other byte as
// it was: the key's first line in [Default Applications] is replaced (its line ending kept) and
// any repeats of the key there go; without one, the line goes first in the section, and without
// the section, the section goes at the end.
QByteArray withDefaultHandler(const QByteArray& text, const QByteArray& mimeType, const QByteArray& line)
{
    // Lines with their endings.
    QList<QByteArray> lines;
    for (qsizetype start = 0; start < text.size();) {
        const qsizetype newline = text.indexOf('\n', start);
        const qsizetype end = newline < 0 ? text.size() : newline + 1;
        lines.append(text.mid(start, end - start));
        start = end;
    }
    const auto content = [](const QByteArray& l) { return l.trimmed(); };
    const auto key = [&](const QByteArray& l) {
        const QByteArray c = content(l);
        const qsizetype equals = c.indexOf('=');
        return equals < 0 ? QByteArray() : c.left(equals).trimmed();
    };
    const QByteArray header = "[Default Applications]";
    qsizetype section = -1;
    for (qsizetype i = 0; i < lines.size() && section < 0; ++i) {
        if (content(lines[i]) == header)
            section = i;
    }
    if (section < 0) {
        QByteArray result = text;
        if (!result.isEmpty() && !result.endsWith('\n'))
            result += '\n';
        if (!result.isEmpty())
            result += '\n';
        return result + header + '\n' + line + '\n';
    }
    bool replaced = false;
    for (qsizetype i = section + 1; i < lines.size() && !content(lines[i]).startsWith('[');) {
        if (key(lines[i]) != mimeType) {
            ++i;
            continue;
        }
        if (replaced) {
            lines.removeAt(i);
            continue;
        }
        const QByteArray& old = lines[i];
        const QByteArray ending = old.endsWith("\r\n") ? QByteArray("\r\n") : old.endsWith('\n') ? QByteArray("\n") : QByteArray();
        lines[i] = line + ending;
        replaced = true;
        ++i;
    }
    if (!replaced) {
        QByteArray& head = lines[section];
        if (!head.endsWith('\n'))
            head += '\n';
        lines.insert(section + 1, line + '\n');
    }
    return lines.join();
}

bool writeIfChanged(const QString& path, const QByteArray& content)
{
    QFile existing(path);
    if (existing.open(QIODevice::ReadOnly) && existing.readAll() == content)
        return true;
    // Whole or not at all: a short write on a full disk is a failure, never a cut entry.
    QDir().mkpath(QFileInfo(path).absolutePath());
    return AtomicFile::write(path, content);
}

} // namespace

struct SystemWebAuthenticator::Waiting {
    QString scheme;
    bool done = false;
    bool expired = false;
    std::optional<QUrl> url;
};

SystemWebAuthenticator::SystemWebAuthenticator()
    : SystemWebAuthenticator(Options{})
{
}

SystemWebAuthenticator::SystemWebAuthenticator(Options options, QObject* parent)
    : QObject(parent)
    , options_(std::move(options))
{
    if (!options_.openBrowser)
        options_.openBrowser = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    if (!options_.registerScheme)
        options_.registerScheme = [](const QString& scheme) {
            QString reason;
            if (!RedirectHandOver::registerScheme(scheme, QCoreApplication::applicationFilePath(), &reason))
                throw CouldNotRegister(reason);
        };
    if (!options_.clock)
        options_.clock = &Clock::system();
    if (options_.serverName.isEmpty())
        options_.serverName = RedirectHandOver::serverName();
}

SystemWebAuthenticator::~SystemWebAuthenticator() = default;

bool SystemWebAuthenticator::listen()
{
    if (server_ && server_->isListening())
        return true;
    if (!server_) {
        server_ = new QLocalServer(this);
        server_->setSocketOptions(QLocalServer::UserAccessOption);
        connect(server_, &QLocalServer::newConnection, this, [this] {
            while (QLocalSocket* socket = server_->nextPendingConnection())
                accept(socket);
        });
    }
    if (server_->listen(options_.serverName))
        return true;
    // A socket left by a copy that ended without closing it: take it over. One that answers belongs
    // to a running copy, which keeps it.
    QLocalSocket probe;
    probe.connectToServer(options_.serverName);
    if (probe.waitForConnected(200))
        return false;
    QLocalServer::removeServer(options_.serverName);
    return server_->listen(options_.serverName);
}

void SystemWebAuthenticator::accept(QLocalSocket* socket)
{
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    // Connections that never send their line would otherwise pile up and hold the socket.
    connections_.removeAll(nullptr);
    connections_.append(socket);
    while (connections_.size() > mostWaitingConnections) {
        if (const QPointer<QLocalSocket> oldest = connections_.takeFirst())
            oldest->abort();
    }
    options_.clock->singleShot(idleLimitMs, socket, [socket] { socket->abort(); });
    connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
        if (!socket->canReadLine()) {
            if (socket->bytesAvailable() > longestRedirect)
                socket->abort();
            return;
        }
        connections_.removeAll(socket);
        const QString line = QString::fromUtf8(socket->readLine(longestRedirect)).trimmed();
        const bool taken = deliver(QUrl(line, QUrl::StrictMode));
        socket->write(taken ? "ok\n" : "no\n");
        socket->disconnectFromServer();
    });
}

QCoro::Task<QUrl> SystemWebAuthenticator::authenticate(QUrl url, QString callbackScheme)
{
    cancel();
    if (!isCustomScheme(callbackScheme.toLower()) || !listen())
        throw CouldNotOpen();
    options_.registerScheme(callbackScheme.toLower());
    auto waiting = std::make_shared<Waiting>();
    waiting->scheme = callbackScheme.toLower();
    pending_ = waiting;
    waiting_ = waiting->scheme;
    emit waitingChanged();
    if (!options_.openBrowser(url)) {
        pending_.reset();
        waiting_.reset();
        emit waitingChanged();
        throw CouldNotOpen();
    }
    std::weak_ptr<Waiting> weak = waiting;
    options_.clock->singleShot(waitLimitMs, this, [this, weak] {
        if (const auto own = weak.lock(); own && own == pending_)
            finish(std::nullopt, true);
    });
    QPointer<SystemWebAuthenticator> self(this);
    while (!waiting->done) {
        auto settling = qCoro(this, &SystemWebAuthenticator::settled);
        co_await std::move(settling);
        if (!self)
            throw Cancelled();
    }
    if (waiting->expired)
        throw NotFinished();
    if (!waiting->url)
        throw Cancelled();
    co_return *waiting->url;
}

void SystemWebAuthenticator::cancel()
{
    finish(std::nullopt);
}

bool SystemWebAuthenticator::deliver(const QUrl& redirect)
{
    if (!pending_ || !redirect.isValid() || redirect.scheme().toLower() != pending_->scheme)
        return false;
    finish(redirect);
    return true;
}

void SystemWebAuthenticator::finish(std::optional<QUrl> url, bool expired)
{
    if (!pending_)
        return;
    const std::shared_ptr<Waiting> waiting = std::move(pending_);
    pending_.reset();
    waiting->done = true;
    waiting->expired = expired;
    waiting->url = std::move(url);
    waiting_.reset();
    emit waitingChanged();
    emit settled();
}

namespace RedirectHandOver {

QString serverName()
{
    // Never a name in the shared temporary folder: another user could listen there first and be
    // handed the sign-in's address. The program's own private folder is checked before use (and
    // asking Qt for the runtime folder would warn on every start where the session sets none).
    try {
        return QDir(AppPaths::tempFolder()).filePath(QStringLiteral("vantorell-signin"));
    } catch (const AppPaths::TempFolderError&) {
        return {};
    }
}

std::optional<int> forwardIfRedirect(int argc, char** argv, const QString& server)
{
    std::optional<QUrl> redirect;
    for (int i = 1; i < argc; ++i) {
        if (auto url = redirectIn(QString::fromLocal8Bit(argv[i]))) {
            if (redirect)
                return std::nullopt;
            redirect = url;
        }
    }
    if (!redirect)
        return std::nullopt;
    // The socket needs an application object; this copy never gets further than here.
    int count = argc;
    std::optional<QCoreApplication> app;
    if (!QCoreApplication::instance())
        app.emplace(count, argv);
    QLocalSocket socket;
    socket.connectToServer(server.isEmpty() ? serverName() : server);
    bool delivered = false;
    if (socket.waitForConnected(3000)) {
        socket.write(redirect->toString(QUrl::FullyEncoded).toUtf8() + '\n');
        if (socket.waitForBytesWritten(3000)) {
            while (!socket.canReadLine() && socket.waitForReadyRead(3000)) {
            }
            delivered = socket.readLine().trimmed() == "ok";
        }
        socket.disconnectFromServer();
    }
    if (delivered)
        return 0;
    QTextStream(stderr) << "Vantorell isn't waiting for this sign-in. Start the sign-in again from Vantorell.\n";
    return 1;
}

bool registerScheme(const QString& scheme, const QString& program, QString* error)
{
    const auto fail = [error](const QString& reason) {
        if (error)
            *error = reason;
        return false;
    };
    if (!isCustomScheme(scheme))
        return fail(QStringLiteral("\u201C%1\u201D isn\u2019t a link scheme of an application").arg(scheme));
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const QString configHome = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    const QString mimeType = QStringLiteral("x-scheme-handler/") + scheme;

    // mimeapps.list is the user's own list of default applications: it is edited only when it can
    // be read whole as text, and then only in the scheme's line. Through a link, the file linked to
    // is edited and the link stays.
    QString listPath = QDir(configHome).filePath(QStringLiteral("mimeapps.list"));
    const QFileInfo listInfo(listPath);
    if (listInfo.isSymLink())
        listPath = listInfo.exists() ? listInfo.canonicalFilePath() : listInfo.symLinkTarget();
    QByteArray text;
    if (QFileInfo::exists(listPath)) {
        QFile list(listPath);
        if (!list.open(QIODevice::ReadOnly))
            return fail(QStringLiteral("\u201C%1\u201D can\u2019t be read: %2").arg(listPath, list.errorString()));
        text = list.readAll();
        if (list.error() != QFileDevice::NoError)
            return fail(QStringLiteral("\u201C%1\u201D can\u2019t be read: %2").arg(listPath, list.errorString()));
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        [[maybe_unused]] const QString decoded = utf8(text);
        if (utf8.hasError())
            return fail(QStringLiteral("\u201C%1\u201D isn\u2019t UTF-8 text").arg(listPath));
    }

    const QString entry = QStringLiteral("[Desktop Entry]\nType=Application\nName=Vantorell Sign-In\n"
                                         "Exec=%1 %u\nNoDisplay=true\nTerminal=false\nMimeType=%2;\n")
                              .arg(DesktopFile::execArgument(program), mimeType);
    const QString entryPath = QDir(dataHome).filePath(QStringLiteral("applications/") + desktopEntryName);
    if (!writeIfChanged(entryPath, entry.toUtf8()))
        return fail(QStringLiteral("\u201C%1\u201D can\u2019t be written").arg(entryPath));

    const QByteArray line = (mimeType + QLatin1Char('=') + desktopEntryName + QLatin1Char(';')).toUtf8();
    const QByteArray edited = withDefaultHandler(text, mimeType.toUtf8(), line);
    if (edited == text)
        return true;
    QDir().mkpath(QFileInfo(listPath).absolutePath());
    QString reason;
    if (!AtomicFile::write(listPath, edited, &reason))
        return fail(QStringLiteral("\u201C%1\u201D can\u2019t be written: %2").arg(listPath, reason));
    return true;
}

} // namespace RedirectHandOver
