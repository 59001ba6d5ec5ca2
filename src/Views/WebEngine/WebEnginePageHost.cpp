#include "Views/WebEngine/WebEnginePageHost.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <algorithm>
#include <memory>
#include <utility>
#include <QFile>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEngineCertificateError>
#include <QRegularExpression>
#include <QWebEngineCookieStore>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>
#include <QWidget>

// What the page's scripts reach through the web channel.
class PageMessageRelay : public QObject {
    Q_OBJECT
public:
    explicit PageMessageRelay(WebEnginePageHost* host, QWebEnginePage* page) : QObject(host), host_(host), page_(page) {}

public slots:
    void post(const QJsonObject& body, bool mainFrame)
    {
        if (page_)
            emit host_->messageReceived(body.toVariantMap(), mainFrame, page_->url());
    }

private:
    WebEnginePageHost* host_;
    QPointer<QWebEnginePage> page_;
};

namespace {

// Chromium's "aborted" error: a load that another navigation replaced, which is no failure.
constexpr int abortedCode = -3;

const QString shimName = QStringLiteral("vantorell-shim");

// window.webkit.messageHandlers.vantorell.postMessage over the web channel. Bodies posted before
// the channel is connected wait in a queue. The channel's client library is kept inside the
// shim's own scope, so the page sees nothing but the message handler.
QString shimSource()
{
    QFile library(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    library.open(QIODevice::ReadOnly);
    return QStringLiteral(R"JS((function () {
  if (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.vantorell) return;
  var queue = [], relay = null, tries = 0;
  var mainFrame = false;
  try { mainFrame = window === window.top; } catch (e) {}
)JS") + QString::fromUtf8(library.readAll()) +
           QStringLiteral(R"JS(
  function connect() {
    if (typeof qt === "undefined" || !qt.webChannelTransport) {
      if (++tries < 500) setTimeout(connect, 10);
      return;
    }
    new QWebChannel(qt.webChannelTransport, function (channel) {
      relay = channel.objects.vantorell;
      var pending = queue;
      queue = [];
      pending.forEach(function (m) { relay.post(m, mainFrame); });
    });
  }
  window.webkit = window.webkit || {};
  window.webkit.messageHandlers = window.webkit.messageHandlers || {};
  window.webkit.messageHandlers.vantorell = {
    postMessage: function (body) {
      var m;
      try { m = JSON.parse(JSON.stringify(body)); } catch (e) { return; }
      if (m === null || typeof m !== "object" || Array.isArray(m)) return;
      if (relay) relay.post(m, mainFrame); else queue.push(m);
    }
  };
  connect();
})();
)JS");
}

QString withPatterns(const QString& source, const QStringList& patterns)
{
    QString header = QStringLiteral("// ==UserScript==\n");
    for (const QString& p : patterns)
        header += QStringLiteral("// @include ") + p + u'\n';
    header += QStringLiteral("// ==/UserScript==\n");
    return header + source;
}

// Empties the site storage of the page's own origin from inside the page.
const QString clearOriginScript = QStringLiteral(
    "(function () {"
    "  try { localStorage.clear(); } catch (e) {}"
    "  try { sessionStorage.clear(); } catch (e) {}"
    "  try { indexedDB.databases().then(function (all) {"
    "    all.forEach(function (d) { indexedDB.deleteDatabase(d.name); }); }); } catch (e) {}"
    "})();");

} // namespace

WebEnginePageHost::WebEnginePageHost(const QString& storageFolder, QObject* parent)
    : PageHost(parent), storageFolder_(storageFolder)
    , folder_(std::make_unique<WebProfileFolder>(storageFolder_))
{
    // Nobody waits for this at start: a clearing not carried out is said where a developer looks.
    if (!folder_->problem().isEmpty())
        qWarning().noquote() << folder_->problem();
    // One profile per folder: the name only has to be stable for the folder and unique in the process.
    const QByteArray folderHash = QCryptographicHash::hash(storageFolder_.toUtf8(), QCryptographicHash::Sha1).toHex();
    profile_ = new QWebEngineProfile(QStringLiteral("Vantorell-") + QString::fromLatin1(folderHash.left(12)));
    profile_->setPersistentStoragePath(storageFolder_);
    profile_->setCachePath(storageFolder_ + QStringLiteral("/Cache"));
    profile_->setPersistentCookiesPolicy(QWebEngineProfile::ForcePersistentCookies);
    // Set before the page exists, so scripts (navigator.userAgent) see it as well as servers.
    profile_->setHttpUserAgent(plainChromeAgent(profile_->httpUserAgent()));

    page_ = new QWebEnginePage(profile_, nullptr);
    channel_ = new QWebChannel(page_);
    relay_ = new PageMessageRelay(this, page_);
    channel_->registerObject(QStringLiteral("vantorell"), relay_);
    page_->setWebChannel(channel_, QWebEngineScript::MainWorld);
    connect(page_, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
        switch (info.status()) {
        case QWebEngineLoadingInfo::LoadStartedStatus:
            certificateError_ = false;
            loadError_.clear();
            return;
        case QWebEngineLoadingInfo::LoadFailedStatus:
            // A page that answered with an error status is still the site's own page; only a
            // page that was never reached is shown as a failure.
            if (info.errorDomain() != QWebEngineLoadingInfo::HttpStatusCodeDomain && info.errorCode() != abortedCode)
                loadError_ = describeLoadError(info.errorCode(), info.errorString());
            emit loadEnded(false);
            return;
        case QWebEngineLoadingInfo::LoadSucceededStatus:
            emit loadEnded(true);
            return;
        case QWebEngineLoadingInfo::LoadStoppedStatus:
            emit loadEnded(false);
            return;
        }
    });
    // The engine refuses pages with a bad certificate; the host only remembers that it happened.
    connect(page_, &QWebEnginePage::certificateError, this, [this](const QWebEngineCertificateError&) {
        certificateError_ = true;
    });

    home_ = std::make_unique<QWidget>(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus |
                                                   Qt::WindowTransparentForInput | Qt::BypassWindowManagerHint);
    home_->setAttribute(Qt::WA_ShowWithoutActivating);
    home_->setWindowOpacity(0.01);
    home_->setGeometry(-30000, -30000, 1100, 800);
    auto* layout = new QVBoxLayout(home_.get());
    layout->setContentsMargins(0, 0, 0, 0);
    park();
    home_->show();
}

WebEnginePageHost::~WebEnginePageHost()
{
    delete view_.data();
    delete page_;
    delete profile_;
}

QString WebEnginePageHost::defaultStorageFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Vantorell/WebProfile");
}

QWidget* WebEnginePageHost::home() const
{
    return home_.get();
}

void WebEnginePageHost::load(const QUrl& url)
{
    page_->load(url);
}

QUrl WebEnginePageHost::url() const
{
    return page_->url();
}

void WebEnginePageHost::runScript(const QString& source, std::function<void(ScriptResult)> done)
{
    page_->runJavaScript(source, QWebEngineScript::MainWorld, [done = std::move(done)](const QVariant& value) {
        if (value.isValid())
            done({true, value, {}});
        else
            done({false, {}, QStringLiteral("The script gave no value.")});
    });
}

void WebEnginePageHost::addDocumentScript(const QString& name, const QString& source, const QStringList& urlPatterns)
{
    const auto it = std::find_if(scripts_.begin(), scripts_.end(), [&](const auto& s) { return s.name == name; });
    if (it != scripts_.end())
        *it = {name, source, urlPatterns};
    else
        scripts_.push_back({name, source, urlPatterns});
    installScripts();
}

void WebEnginePageHost::installScripts()
{
    auto& collection = page_->scripts();
    collection.clear();
    QStringList all;
    for (const auto& s : scripts_)
        all += s.patterns;
    all.removeDuplicates();
    const auto make = [](const QString& name, const QString& source) {
        QWebEngineScript script;
        script.setName(name);
        script.setSourceCode(source);
        script.setInjectionPoint(QWebEngineScript::DocumentCreation);
        script.setWorldId(QWebEngineScript::MainWorld);
        script.setRunsOnSubFrames(true);
        return script;
    };
    static const QString shim = shimSource();
    collection.insert(make(shimName, withPatterns(shim, all)));
    for (const auto& s : scripts_)
        collection.insert(make(s.name, withPatterns(s.source, s.patterns)));
}

void WebEnginePageHost::clearAllData(std::function<void()> done)
{
    profile_->cookieStore()->deleteAllCookies();
    profile_->clearAllVisitedLinks();
    // Cookies are not all: the cache, local storage and databases stay unless their folders go.
    // The engine holds those folders open: removing them under it, or asking it to clear its cache
    // (which it does in the background and never says when it is done), can leave the next page
    // waiting for good. The page's own origin is emptied now from inside the page; the folders go at
    // the next start, before the engine opens them.
    folder_->requestClearing();
    // done runs once the page has run the script, or after a while when the page cannot answer.
    auto finish = std::make_shared<std::function<void()>>(std::move(done));
    const auto once = [finish] {
        if (auto run = std::exchange(*finish, nullptr))
            run();
    };
    page_->runJavaScript(clearOriginScript, QWebEngineScript::ApplicationWorld, [once](const QVariant&) { once(); });
    QTimer::singleShot(5000, this, once);
}

bool WebEnginePageHost::isSecure() const
{
    return page_->url().scheme() == QLatin1String("https") && !certificateError_;
}

QString WebEnginePageHost::loadError() const
{
    return loadError_;
}

QString WebEnginePageHost::plainChromeAgent(const QString& engineAgent)
{
    static const QRegularExpression token(QStringLiteral("QtWebEngine/\\S+\\s*"));
    return QString(engineAgent).remove(token).simplified();
}

QString WebEnginePageHost::describeLoadError(int code, const QString& engineText)
{
    // Chromium's network error numbers (net/base/net_error_list.h) for the usual ways a page
    // cannot be reached.
    switch (code) {
    case -105:
    case -137:
        return QStringLiteral("its address couldn't be found");
    case -106:
        return QStringLiteral("this computer is offline");
    case -102:
        return QStringLiteral("the connection was refused");
    case -7:
    case -118:
        return QStringLiteral("the connection timed out");
    case -101:
    case -100:
        return QStringLiteral("the connection was reset");
    case -109:
        return QStringLiteral("the address can't be reached");
    default:
        break;
    }
    if (code <= -200 && code > -300)
        return QStringLiteral("its certificate isn't valid");
    const QString text = engineText.trimmed();
    return text.isEmpty() ? QStringLiteral("error %1").arg(code) : text;
}

QObject* WebEnginePageHost::view()
{
    if (!view_) {
        view_ = new QWebEngineView();
        view_->setPage(page_);
    }
    return view_.data();
}

void WebEnginePageHost::park()
{
    auto* widget = static_cast<QWebEngineView*>(view());
    if (widget->parentWidget() != home_.get()) {
        widget->setParent(home_.get());
        home_->layout()->addWidget(widget);
    }
    widget->setGeometry(home_->rect());
    widget->show();
}

#include "WebEnginePageHost.moc"
