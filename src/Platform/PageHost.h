#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>
#include <functional>
#include <memory>

// A web page the program drives from C++: it loads addresses, runs scripts in the main frame,
// injects scripts into documents as they are created and hears the messages those scripts post.
//
// The real host (a Qt WebEngine view with a persistent profile) lives in its own library that
// only the program and its own tests link; everything else talks to this interface, so tests of
// the layers above never start a browser engine. Scripts post messages with
// window.webkit.messageHandlers.vantorell.postMessage(body); the host delivers each object body
// as messageReceived().
class PageHost : public QObject {
    Q_OBJECT
public:
    // What a script evaluation gave back: a value, or an error text when it failed.
    struct ScriptResult {
        bool ok = false;
        QVariant value;
        QString error;
    };

    using QObject::QObject;

    // Starts loading url in the main frame (the request gives up after 60 s where the engine
    // allows). loadEnded() follows when this or any other main-frame navigation ends.
    virtual void load(const QUrl& url) = 0;
    // The address the main frame shows; empty before the first load.
    virtual QUrl url() const = 0;
    // Runs source in the main frame of the current page; done gets its result exactly once.
    // done may outlive the caller: it must hold only what stays valid.
    virtual void runScript(const QString& source, std::function<void(ScriptResult)> done) = 0;
    // Injects source into every frame of every later document whose address matches one of
    // urlPatterns (e.g. "https://gemini.google.com/*"), when the document is created and before
    // the page's own scripts. Other documents never see it.
    virtual void addDocumentScript(const QString& name, const QString& source, const QStringList& urlPatterns) = 0;
    // Forgets everything the profile stored: cookies and the shown page's site storage at once,
    // the cache and the other sites' storage at the next start that has the profile to itself.
    // done runs afterwards.
    virtual void clearAllData(std::function<void()> done) = 0;
    // The main frame shows an https page that loaded without a certificate error.
    virtual bool isSecure() const { return url().scheme() == QLatin1String("https"); }
    // Why the last main-frame navigation could not reach its page, as a short phrase for the
    // user ("the connection was refused"); empty when the page loaded. The engine then shows an
    // error page of its own, which is not the page asked for.
    virtual QString loadError() const { return {}; }

    // The widget that shows the page (a QWidget in a real host, nothing in an inert one). Screens
    // may put it into their own layouts; park() takes it back.
    virtual QObject* view() = 0;
    // Puts the view back into its hidden home: shown, sized to the home, but off every screen.
    virtual void park() = 0;

    // The host that the program uses when nobody installed a factory: one that loads nothing and
    // answers every script with an error, for builds and tests without a browser engine.
    static std::unique_ptr<PageHost> make();
    // Installs how make() creates hosts (the program installs the web engine's).
    static void setFactory(std::function<std::unique_ptr<PageHost>()> factory);

signals:
    // A main-frame navigation ended, finished (ok) or failed.
    void loadEnded(bool ok);
    // A script posted body (an object) while the main frame showed pageUrl. fromMainFrame tells
    // whether the main frame itself posted it.
    void messageReceived(const QVariantMap& body, bool fromMainFrame, const QUrl& pageUrl);
};
