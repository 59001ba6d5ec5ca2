#pragma once

#include "Platform/Clock.h"
#include "Platform/PageHost.h"
#include "Platform/UserDefaults.h"
#include "Platform/UserFacingError.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

// Drives Gemini's web page in a hidden page host as a generator of sounds and music, under the
// user's own Google account: it finds out from the page itself whether the user is signed in,
// types the request into the page, presses send and catches the audio the page produces through
// a script injected into Gemini's documents.
//
// Lives on the main thread. Its waits for page loads and for produced media are one-shot: the
// navigation, the script message, the user's cancel or a timer resumes each, whoever comes first.
class GeminiBridge : public QObject {
    Q_OBJECT
public:
    // What the bridge knows about Gemini's page.
    struct Status {
        enum class Kind { idle, checking, needsSignIn, needsSetup, ready, noGemini, working, failed };
        Kind kind = Kind::idle;
        QString text; // the sentence of noGemini, working and failed

        static Status idle() { return {Kind::idle, {}}; }
        static Status checking() { return {Kind::checking, {}}; }
        static Status needsSignIn() { return {Kind::needsSignIn, {}}; }
        static Status needsSetup() { return {Kind::needsSetup, {}}; }
        static Status ready() { return {Kind::ready, {}}; }
        static Status noGemini(QString sentence) { return {Kind::noGemini, std::move(sentence)}; }
        static Status working(QString sentence) { return {Kind::working, std::move(sentence)}; }
        static Status failed(QString sentence) { return {Kind::failed, std::move(sentence)}; }

        bool is(Kind k) const { return kind == k; }
        bool isWorking() const { return kind == Kind::working; }
        // The case name, with its text quoted and escaped for the three cases that carry one:
        // ready, failed("Stopped.").
        QString description() const;
        bool operator==(const Status& other) const
        {
            return kind == other.kind && (!hasText() || text == other.text);
        }

    private:
        bool hasText() const { return kind == Kind::noGemini || kind == Kind::working || kind == Kind::failed; }
    };

    enum class SignInStep { start, noAccount, creatingAccount, signedIn };

    // The Google account last seen signed in to Gemini.
    struct Account {
        QString name;
        QString email; // may be empty
        bool operator==(const Account&) const = default;
    };

    // One audio or video file the page produced (or the cloud service generated).
    struct Media {
        QByteArray data;
        QString mime;
        // The extension the bytes are saved under, from the MIME type.
        QString fileExtension() const;
    };

    // The error of every bridge failure; its sentence is the message.
    class BridgeError : public UserFacingErrorBase<BridgeError> {
    public:
        explicit BridgeError(QString sentenceText) : message(std::move(sentenceText)) {}
        QString sentence() const override { return message; }
        QString message;
    };

    // The facts one probe of the page yields.
    struct PageInfo {
        QString host;
        bool hasInput = false;
        bool signInLink = false;
        bool hasEmailField = false;
        bool hasPasswordField = false;
        bool onStart = false;
        QString text;
        QString accountLabel;
    };

    // Gemini's start page and Google's sign-in and sign-up pages.
    static QUrl home();
    static QUrl signInURL();
    static QUrl signUpURL();

    // host defaults to PageHost::make() (the web engine's in the program). The bridge injects its
    // bootstrap script into the host's Gemini documents and listens to its messages.
    explicit GeminiBridge(std::unique_ptr<PageHost> host = PageHost::make(),
                          UserDefaults& defaults = UserDefaults::standard(), Clock& clock = Clock::system(),
                          QObject* parent = nullptr);
    ~GeminiBridge() override;

    Status status() const { return status_; }
    SignInStep signInStep() const { return signInStep_; }
    void setSignInStep(SignInStep step);
    QString currentHost() const { return currentHost_; }
    std::optional<Account> account() const { return account_; }
    // Saves the account in the user defaults on every call; notifies only when it changed.
    void setAccount(const std::optional<Account>& account);
    QStringList logs() const { return logs_; }

    // The page treated as Gemini's start page (home() unless a test points it elsewhere). The
    // bootstrap script is injected only into documents of this page's host.
    QUrl startURL() const { return startURL_; }
    void setStartURL(const QUrl& url);
    std::optional<QUrl> signInURLOverride;
    std::optional<QUrl> signUpURLOverride;

    // The host showing the page; the connect sheet shows its view().
    PageHost* pageHost() const { return host_.get(); }
    // Puts the page's view back into its hidden home.
    void parkWebView();

    // Loads the start page and finds out whether the user is signed in (only while idle or
    // settled: does nothing while checking or working).
    QCoro::Task<> prepare();
    // Shows Google's sign-in page (with the e-mail filled in when given) while sign-in is needed,
    // else Gemini's start page. Does nothing while a generation runs.
    QCoro::Task<> beginSignIn(std::optional<QString> emailHint);
    // Shows Google's account creation page. Does nothing while a generation runs.
    QCoro::Task<> showSignUp();
    // Looks at the page again and updates the status, the host shown and the sign-in step.
    QCoro::Task<> refresh();
    // Signs out of Google in the page by clearing all its data and forgets the account. Does
    // nothing while a generation runs.
    QCoro::Task<> disconnect();

    // The name and e-mail in the label of Gemini's account button ("Google Account: Name
    // (mail@example.com)"); nothing when the label is not one.
    static std::optional<Account> account(const QString& fromLabel);
    // url with the e-mail added as the query items "Email" and "login_hint" when it holds "@".
    static QUrl withHint(const QUrl& url, const std::optional<QString>& email);

    // Turns prompt into audio through the page: timeout is the longest wait for the media and
    // settle the pause after loading the start page, both in seconds. Throws BridgeError.
    QCoro::Task<Media> generate(QString prompt, double timeout, double settle);
    // Fails the pending media wait with "Stopped."; nothing when none is pending.
    void cancel();
    // The status, a picture of the page and the log of the last generation, for a problem report.
    QCoro::Task<QString> report();

    // The page scripts. The bootstrap script reads and sends no blob larger than largest bytes.
    static QString bootstrapScript(qint64 largest = largestMedia);
    // accountHost is the host (with its port when it has one) of Google's sign-in pages.
    static QString probeScript(const QString& accountHost);
    static QString typeScript(const QString& prompt);
    static QString sendScript();
    static QString reportScript();

    // The host of url as a page's location.host writes it: the name, and ":port" when the
    // address names a port.
    static QString hostOf(const QUrl& url);

    // Hard limits of what the page may hand over.
    static constexpr qint64 evaluationLimitMs = 10'000;
    static constexpr qint64 largestMedia = 100LL * 1024 * 1024;

signals:
    void statusChanged();
    void signInStepChanged();
    void currentHostChanged();
    void accountChanged();
    void startURLChanged();
    void logsChanged();

private:
    friend struct GeminiBridgeInternals; // tests reach the media wait directly

    struct WaitBase;
    template <class T>
    struct Wait;

    // Makes a wait that the bridge settles when it is destroyed, so no task stays suspended.
    template <class T>
    std::shared_ptr<Wait<T>> makeWait();
    // The bridge still exists and is not being destroyed (checked after every suspension).
    static bool alive(const QPointer<GeminiBridge>& bridge) { return bridge && !bridge->dying_; }

    void setStatus(const Status& status);
    void setCurrentHost(const QString& host);
    void installBootstrap();

    QCoro::Task<> load(QUrl url);
    void finishNavigation();
    QCoro::Task<PageHost::ScriptResult> evaluate(QString script);
    QCoro::Task<> sleep(double seconds);

    QCoro::Task<Status> signedInStatus();
    QCoro::Task<PageInfo> probe();
    Status classify(const PageInfo& info);
    void warmUp();
    QCoro::Task<> warmUpTask();
    QString accountHost() const;

    QCoro::Task<Media> waitForMedia(double timeout);
    QCoro::Task<Media> runGeneration(QString prompt, double timeout, double settle);
    void received(const QVariantMap& body, bool fromMainFrame, const QUrl& pageUrl);

    std::unique_ptr<PageHost> host_;
    UserDefaults& defaults_;
    Clock& clock_;

    Status status_;
    SignInStep signInStep_ = SignInStep::start;
    QString currentHost_;
    std::optional<Account> account_;
    QUrl startURL_;
    std::vector<std::shared_ptr<Wait<bool>>> navigationWaiters_;
    std::shared_ptr<Wait<Media>> mediaWaiter_;
    QStringList logs_;
    bool pageIsFresh_ = false;
    bool dying_ = false;
    std::vector<std::weak_ptr<WaitBase>> waits_;
};
