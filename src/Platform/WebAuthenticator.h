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

class Clock;
class QLocalServer;
class QLocalSocket;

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
    // The browser never sent the sign-in back: the user closed its tab or left it unfinished.
    class NotFinished : public UserFacingErrorBase<NotFinished> {
    public:
        QString sentence() const override
        {
            return QStringLiteral("The sign-in wasn\u2019t finished in the browser. Try again when you\u2019re ready.");
        }
    };
    // The link scheme of the sign-in's return address could not be registered with the desktop.
    class CouldNotRegister : public UserFacingErrorBase<CouldNotRegister> {
    public:
        explicit CouldNotRegister(QString reason)
            : reason_(std::move(reason))
        {
        }
        QString sentence() const override
        {
            return QStringLiteral("The sign-in couldn\u2019t start: its link scheme couldn\u2019t be registered (%1).")
                .arg(reason_);
        }

    private:
        QString reason_;
    };

    virtual ~WebAuthenticator() = default;
    // Opens url and returns the first redirect whose scheme is callbackScheme. Throws Cancelled,
    // CouldNotOpen, NotFinished, or the browser's own error.
    virtual QCoro::Task<QUrl> authenticate(QUrl url, QString callbackScheme) = 0;
};

// The user's own browser. The redirect to the custom scheme reaches the program through a desktop
// entry that handles x-scheme-handler/<scheme>: the browser starts a second copy of the program
// with the address, which hands it to this one over a local socket and exits (see
// RedirectHandOver). Only one sign-in waits at a time; a newer one cancels the older. The browser
// never says that its tab was closed, so a wait ends by itself after waitLimitMs as NotFinished.
class SystemWebAuthenticator final : public QObject, public WebAuthenticator {
    Q_OBJECT
public:
    struct Options {
        // Opens the page; QDesktopServices::openUrl when empty.
        std::function<bool(const QUrl&)> openBrowser;
        // Registers the desktop entry for the scheme; the user's applications folder when empty.
        // Throws CouldNotRegister.
        std::function<void(const QString& scheme)> registerScheme;
        // The local socket the hand-over arrives on; RedirectHandOver::serverName() when empty.
        QString serverName;
        // Times the connections and the wait for the browser out; the system clock when null.
        Clock* clock = nullptr;
    };

    // A connection that has not sent its whole address this long after connecting is dropped, and
    // at most this many wait at once (the oldest goes first): a second copy sends at once.
    static constexpr qint64 idleLimitMs = 5000;
    static constexpr int mostWaitingConnections = 16;
    // The longest wait for the browser to send the sign-in back: time enough to type a password
    // and a second factor, not a wait for ever.
    static constexpr qint64 waitLimitMs = 10 * 60 * 1000;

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
    void finish(std::optional<QUrl> url, bool expired = false);
    bool listen();
    void accept(QLocalSocket* socket);

    Options options_;
    QLocalServer* server_ = nullptr;
    QList<QPointer<QLocalSocket>> connections_; // oldest first
    std::optional<QString> waiting_; // the scheme waited for
    std::shared_ptr<Waiting> pending_;
};

// The second copy of the program that the browser starts with a redirect address.
namespace RedirectHandOver {

// The per-user name of the local socket, in the user's runtime folder or private temporary folder;
// empty when neither can be used.
QString serverName();

// When the arguments hold one address of a custom scheme (as the desktop entry passes it), sends
// it to the running program and returns the process's exit status; otherwise nothing, and the
// program starts as usual. Call it first in main, before any application object exists.
// server: the socket to send to; serverName() when empty.
std::optional<int> forwardIfRedirect(int argc, char** argv, const QString& server = {});

// Writes the desktop entry "vantorell-signin.desktop" that starts program with the address, and
// makes it the default handler of x-scheme-handler/<scheme> in mimeapps.list. Both files live in
// the user's XDG folders. Only the scheme's line of mimeapps.list changes, the rest stays byte for
// byte, and the file is replaced atomically with its mode kept (through a link, its target). A
// mimeapps.list that exists but cannot be read, or is not UTF-8 text, is left as it is. False on
// failure, with the reason in error when given.
bool registerScheme(const QString& scheme, const QString& program, QString* error = nullptr);

} // namespace RedirectHandOver
