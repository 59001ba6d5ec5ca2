#include "Platform/WebAuthenticator.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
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

// An argument of an Exec line, quoted as desktop entries require.
QString execQuoted(const QString& argument)
{
    QString quoted;
    for (const QChar c : argument) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QStringLiteral("\\\\");
        if (c == QLatin1Char('%'))
            quoted += QLatin1Char('%');
        quoted += c;
    }
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

bool writeIfChanged(const QString& path, const QByteArray& content)
{
    QFile existing(path);
    if (existing.open(QIODevice::ReadOnly) && existing.readAll() == content)
        return true;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(content);
    return file.commit();
}

} // namespace

struct SystemWebAuthenticator::Waiting {
    QString scheme;
    bool done = false;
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
            RedirectHandOver::registerScheme(scheme, QCoreApplication::applicationFilePath());
        };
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
            while (QLocalSocket* socket = server_->nextPendingConnection()) {
                connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
                connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
                    if (!socket->canReadLine()) {
                        if (socket->bytesAvailable() > longestRedirect)
                            socket->abort();
                        return;
                    }
                    const QString line = QString::fromUtf8(socket->readLine(longestRedirect)).trimmed();
                    const bool taken = deliver(QUrl(line, QUrl::StrictMode));
                    socket->write(taken ? "ok\n" : "no\n");
                    socket->disconnectFromServer();
                });
            }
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
    QPointer<SystemWebAuthenticator> self(this);
    while (!waiting->done) {
        auto settling = qCoro(this, &SystemWebAuthenticator::settled);
        co_await std::move(settling);
        if (!self)
            throw Cancelled();
    }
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

void SystemWebAuthenticator::finish(std::optional<QUrl> url)
{
    if (!pending_)
        return;
    const std::shared_ptr<Waiting> waiting = std::move(pending_);
    pending_.reset();
    waiting->done = true;
    waiting->url = std::move(url);
    waiting_.reset();
    emit waitingChanged();
    emit settled();
}

namespace RedirectHandOver {

QString serverName()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    return QDir(folder).filePath(QStringLiteral("vantorell-signin"));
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

bool registerScheme(const QString& scheme, const QString& program)
{
    if (!isCustomScheme(scheme))
        return false;
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const QString configHome = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    const QString mimeType = QStringLiteral("x-scheme-handler/") + scheme;
    const QString entry = QStringLiteral("[Desktop Entry]\nType=Application\nName=Vantorell Sign-In\n"
                                         "Exec=%1 %u\nNoDisplay=true\nTerminal=false\nMimeType=%2;\n")
                              .arg(execQuoted(program), mimeType);
    if (!writeIfChanged(QDir(dataHome).filePath(QStringLiteral("applications/") + desktopEntryName), entry.toUtf8()))
        return false;

    // mimeapps.list: the one line for this scheme in [Default Applications], every other line kept.
    const QString listPath = QDir(configHome).filePath(QStringLiteral("mimeapps.list"));
    QStringList lines;
    QFile list(listPath);
    if (list.open(QIODevice::ReadOnly))
        lines = QString::fromUtf8(list.readAll()).split(QLatin1Char('\n'));
    list.close();
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    const QString line = mimeType + QLatin1Char('=') + desktopEntryName + QLatin1Char(';');
    const QString header = QStringLiteral("[Default Applications]");
    int section = -1;
    for (int i = 0; i < lines.size(); ++i) {
        if (lines[i].trimmed() == header) {
            section = i;
            break;
        }
    }
    if (section < 0) {
        if (!lines.isEmpty())
            lines << QString();
        lines << header << line;
    } else {
        int i = section + 1;
        bool replaced = false;
        for (; i < lines.size() && !lines[i].trimmed().startsWith(QLatin1Char('[')); ++i) {
            if (lines[i].trimmed().startsWith(mimeType + QLatin1Char('='))) {
                lines[i] = line;
                replaced = true;
            }
        }
        if (!replaced)
            lines.insert(section + 1, line);
    }
    return writeIfChanged(listPath, (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
}

} // namespace RedirectHandOver
