#pragma once

#include "Platform/UserFacingError.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QLocalServer;

// Shows a sign-in page in a browser and gives back the address the page finally redirects to.
class WebAuthenticator {
public:
    // The user cancelled, or the browser gave up.
    class Cancelled : public UserFacingErrorBase<Cancelled> {
    public:
        QString sentence() const override { return QStringLiteral("Sign-in was cancelled."); }
    };
    // The browser could not be started.
    class CouldNotOpen : public UserFacingErrorBase<CouldNotOpen> {
    public:
        QString sentence() const override { return QStringLiteral("The sign-in window couldn't open."); }
    };

    virtual ~WebAuthenticator() = default;
    // Opens url and returns the first redirect whose scheme is callbackScheme. Throws Cancelled,
    // CouldNotOpen, or the browser's own error.
    virtual QCoro::Task<QUrl> authenticate(QUrl url, QString callbackScheme) = 0;
};

// The user's own browser. The redirect to the custom scheme reaches the program through a desktop
// entry that handles x-scheme-handler/<scheme>: the browser starts a second copy of the program
// with the address, which hands it to this one over a local socket and exits (see
// RedirectHandOver). Only one sign-in waits at a time; a newer one cancels the older.
class SystemWebAuthenticator final : public QObject, public WebAuthenticator {
    Q_OBJECT
public:
    struct Options {
        // Opens the page; QDesktopServices::openUrl when empty.
        std::function<bool(const QUrl&)> openBrowser;
        // Registers the desktop entry for the scheme; the user's applications folder when empty.
        std::function<void(const QString& scheme)> registerScheme;
        // The local socket the hand-over arrives on; RedirectHandOver::serverName() when empty.
        QString serverName;
    };

    SystemWebAuthenticator();
    explicit SystemWebAuthenticator(Options options, QObject* parent = nullptr);
    ~SystemWebAuthenticator() override;

    QCoro::Task<QUrl> authenticate(QUrl url, QString callbackScheme) override;
    // Ends the waiting sign-in, if any, as cancelled.
    void cancel();
    bool isWaiting() const { return waiting_.has_value(); }

    // Gives a redirect to the waiting sign-in; false when none waits for its scheme.
    bool deliver(const QUrl& redirect);

signals:
    void waitingChanged();
    // A waiting sign-in got its answer or was cancelled.
    void settled();

private:
    struct Waiting;
    void finish(std::optional<QUrl> url);
    bool listen();

    Options options_;
    QLocalServer* server_ = nullptr;
    std::optional<QString> waiting_; // the scheme waited for
    std::shared_ptr<Waiting> pending_;
};

// The second copy of the program that the browser starts with a redirect address.
namespace RedirectHandOver {

// The per-user name of the local socket.
QString serverName();

// When the arguments hold one address of a custom scheme (as the desktop entry passes it), sends
// it to the running program and returns the process's exit status; otherwise nothing, and the
// program starts as usual. Call it first in main, before any application object exists.
// server: the socket to send to; serverName() when empty.
std::optional<int> forwardIfRedirect(int argc, char** argv, const QString& server = {});

// Writes the desktop entry "vantorell-signin.desktop" that starts program with the address, and
// makes it the default handler of x-scheme-handler/<scheme> in mimeapps.list. Both files live in
// the user's XDG folders; other lines of mimeapps.list are kept.
bool registerScheme(const QString& scheme, const QString& program);

} // namespace RedirectHandOver
