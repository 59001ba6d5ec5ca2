#pragma once

#include "Platform/PageHost.h"
#include "Views/WebEngine/WebProfileFolder.h"

#include <QPointer>
#include <memory>
#include <vector>

class PageMessageRelay;
class QWebChannel;
class QWebEnginePage;
class QWebEngineProfile;
class QWebEngineView;
class QWidget;

// A page host over a Qt WebEngine view with a persistent profile.
//
// Document scripts run in the page's own world at document creation; before them a small shim
// gives the page window.webkit.messageHandlers.vantorell.postMessage(body), which queues bodies
// until the page's web channel is connected and then hands them to C++.
//
// The view lives in a frameless, nearly transparent window far off every screen that ignores
// input; it is shown, because Chromium throttles pages of views that were never shown.
class WebEnginePageHost final : public PageHost {
    Q_OBJECT
public:
    // storageFolder keeps the profile's cookies, cache and local storage across runs.
    explicit WebEnginePageHost(const QString& storageFolder, QObject* parent = nullptr);
    ~WebEnginePageHost() override;

    void load(const QUrl& url) override;
    QUrl url() const override;
    void runScript(const QString& source, std::function<void(ScriptResult)> done) override;
    void addDocumentScript(const QString& name, const QString& source, const QStringList& urlPatterns) override;
    void clearAllData(std::function<void()> done) override;
    bool isSecure() const override;
    QString loadError() const override;
    QObject* view() override;
    void park() override;

    // The folder the program keeps the page's profile in.
    static QString defaultStorageFolder();
    // The engine's user agent without its "QtWebEngine/<version>" token: Chrome's own, which
    // Google's sign-in accepts (it refuses browsers that name themselves embedded).
    static QString plainChromeAgent(const QString& engineAgent);
    // The user's words for a load that could not reach its page, from the engine's error.
    static QString describeLoadError(int code, const QString& engineText);

    // The hidden window (for tests).
    QWidget* home() const;

private:
    void installScripts();

    struct DocumentScript {
        QString name;
        QString source;
        QStringList patterns;
    };
    std::vector<DocumentScript> scripts_;
    QString storageFolder_;
    // Held for the host's life: other copies of the program see the profile in use.
    std::unique_ptr<WebProfileFolder> folder_;
    QString loadError_;
    std::unique_ptr<QWidget> home_;
    QWebEngineProfile* profile_ = nullptr;
    QWebEnginePage* page_ = nullptr;
    QPointer<QWebEngineView> view_;
    QWebChannel* channel_ = nullptr;
    PageMessageRelay* relay_ = nullptr;
    bool certificateError_ = false;
};
