/*
 * Finds out from Gemini's page whether the user can generate with it, and moves that page between
 * the start, sign-in and sign-up addresses. Loads, script answers and pauses each become a
 * one-shot wait that a coroutine suspends on. probe() reads the page's facts through a script,
 * classify() turns them into a Status, and prepare() and refresh() publish it through setters that
 * notify only on a change. The bridge can go away during a suspension, so a task that still needs
 * its members afterwards checks alive() first. A running generation keeps the page: the navigating
 * tasks here return at once while the status is working.
 */
#include "AI/GeminiBridge.h"

#include "AI/GeminiWait.h"
#include "Platform/Text.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QRegularExpression>
#include <QUrlQuery>
#include <algorithm>

namespace {

// The name decides whether an account is restored at start: the constructor reads the e-mail only
// when a name is stored. setAccount() therefore writes and removes the two together.
const QString accountNameKey = QStringLiteral("geminiAccountName");
const QString accountEmailKey = QStringLiteral("geminiAccountEmail");
const QString bootstrapName = QStringLiteral("vantorell-bootstrap");

// Google's ways of saying Gemini is not available to this account.
const QRegularExpression& refusalPattern()
{
    // The dot in "isn.t" and "can.t" matches any one character, so the straight and the curly
    // apostrophe both fit. The words may stand anywhere in the page's text, which is why
    // classify() asks for them only once it has found no input field.
    static const QRegularExpression re(
        QStringLiteral("isn.t available|is not available|not available in your|can.t access|cannot access|"
                       "not eligible|isn.t supported|is not supported|not supported in|isn.t enabled|"
                       "contact your (admin|administrator)|turned off|age requirement|under 18"),
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

// Google's sign-in page saying the e-mail entered belongs to no account.
const QRegularExpression& noAccountPattern()
{
    static const QRegularExpression re(
        QStringLiteral("couldn.t find your google account|could not find your google account|no google account|"
                       "enter a valid email"),
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

// The account as it is shown and saved: its name and e-mail as one plain line each.
GeminiBridge::Account shown(const GeminiBridge::Account& account)
{
    return {Text::shownLine(account.name), Text::shownLine(account.email)};
}

} // namespace

// ---- addresses ----

QUrl GeminiBridge::home()
{
    return QUrl(QStringLiteral("https://gemini.google.com/app"));
}

QUrl GeminiBridge::signInURL()
{
    QUrl url(QStringLiteral("https://accounts.google.com/ServiceLogin"));
    QUrlQuery query;
    // The page to go on to after signing in. It is home() and not startURL_, as this method is
    // static.
    query.addQueryItem(QStringLiteral("continue"), home().toString());
    url.setQuery(query);
    return url;
}

QUrl GeminiBridge::signUpURL()
{
    return QUrl(QStringLiteral("https://accounts.google.com/signup"));
}

QString GeminiBridge::hostOf(const QUrl& url)
{
    const QString host = url.host(QUrl::FullyEncoded);
    if (host.isEmpty())
        return {};
    return url.port() >= 0 ? host + QLatin1Char(':') + QString::number(url.port()) : host;
}

// ---- records ----

QString GeminiBridge::Media::fileExtension() const
{
    // The first match wins, so the order below matters. Parts of the type are looked for, not the
    // whole, so "audio/x-wav" and "audio/wav; codecs=1" both give wav.
    const QString m = mime.toLower();
    if (m.contains(u"mpeg") || m.contains(u"mp3"))
        return QStringLiteral("mp3");
    if (m.contains(u"wav"))
        return QStringLiteral("wav");
    if (m.contains(u"aac"))
        return QStringLiteral("aac");
    // Has to come before the general mp4 test, or "audio/mp4" would be saved as mp4 instead of
    // m4a.
    if (m.contains(u"mp4") && m.startsWith(u"audio"))
        return QStringLiteral("m4a");
    if (m.contains(u"mp4") || m.contains(u"quicktime"))
        return QStringLiteral("mp4");
    if (m.contains(u"flac"))
        return QStringLiteral("flac");
    if (m.contains(u"ogg"))
        return QStringLiteral("ogg");
    if (m.contains(u"webm"))
        return QStringLiteral("webm");
    // An empty or unknown type ends here too, so the caller is never left without an extension.
    return QStringLiteral("mp3");
}

QString GeminiBridge::Status::description() const
{
    // Indexed by the number of the kind: the names must stay in the order of Status::Kind, and a
    // new kind needs its name at the same place.
    static const char* const names[] = {"idle",  "checking", "needsSignIn", "needsSetup",
                                        "ready", "noGemini", "working",     "failed"};
    QString out = QLatin1String(names[int(kind)]);
    if (!hasText())
        return out;
    out += QLatin1String("(\"");
    // Escaping keeps the result on one line and the closing quote unmistakable: the text say "hi"
    // comes out as say \"hi\".
    for (const QChar c : text) {
        if (c == u'"' || c == u'\\') {
            out += QLatin1Char('\\');
            out += c;
        } else if (c == u'\n') {
            out += QLatin1String("\\n");
        } else if (c == u'\r') {
            out += QLatin1String("\\r");
        } else if (c == u'\t') {
            out += QLatin1String("\\t");
        } else if (c.category() == QChar::Other_Control) {
            out += QStringLiteral("\\u{%1}").arg(c.unicode(), 0, 16);
        } else {
            out += c;
        }
    }
    out += QLatin1String("\")");
    return out;
}

// ---- state ----

GeminiBridge::GeminiBridge(std::unique_ptr<PageHost> host, UserDefaults& defaults, Clock& clock, QObject* parent)
    : QObject(parent), host_(std::move(host)), defaults_(defaults), clock_(clock), startURL_(home())
{
    // A caller may also pass a null host; everything below needs one.
    if (!host_)
        host_ = PageHost::make();
    // The settings file is outside text too: one plain line each, as the page's words are.
    const auto name = defaults_.string(accountNameKey);
    // A stored name without an e-mail still makes an account, with the e-mail empty.
    if (name.has())
        account_ = shown(Account{name.value, defaults_.string(accountEmailKey).valueOr(QString())});

    // Reads host_ and startURL_, so both must be set by now.
    installBootstrap();
    connect(host_.get(), &PageHost::loadEnded, this, [this] { finishNavigation(); });
    connect(host_.get(), &PageHost::messageReceived, this, &GeminiBridge::received);
    parkWebView();
}

GeminiBridge::~GeminiBridge()
{
    // Tasks still waiting for a page, a script, a pause or media end now instead of staying
    // suspended for ever; each finds the bridge going and returns.
    dying_ = true;
    // The list is taken out first, since an abandoned wait may resume a task that changes waits_
    // while the loop runs. Waits already gone fail to lock and are skipped.
    const auto waits = std::exchange(waits_, {});
    for (const auto& weak : waits)
        if (const auto wait = weak.lock())
            wait->abandon();
}

void GeminiBridge::installBootstrap()
{
    // Only Gemini's own documents get the hooks: never Google's account pages, where the user
    // types a password, nor frames of other sites inside Gemini's page.
    const QString origin = startURL_.scheme() + QStringLiteral("://") + hostOf(startURL_);
    host_->addDocumentScript(bootstrapName, bootstrapScript(), {origin + QStringLiteral("/*")});
}

void GeminiBridge::setStatus(const Status& status)
{
    // The comparison counts the sentence for noGemini, working and failed, so a new sentence under
    // the same kind still notifies.
    if (status_ == status)
        return;
    status_ = status;
    emit statusChanged();
}

void GeminiBridge::setSignInStep(SignInStep step)
{
    if (signInStep_ == step)
        return;
    signInStep_ = step;
    emit signInStepChanged();
}

void GeminiBridge::setCurrentHost(const QString& host)
{
    if (currentHost_ == host)
        return;
    currentHost_ = host;
    emit currentHostChanged();
}

void GeminiBridge::setAccount(const std::optional<Account>& given)
{
    // Cleaned before comparing: account_ holds cleaned text as well, and raw text from the page
    // could otherwise look like a change on every probe.
    const std::optional<Account> account = given ? std::optional(shown(*given)) : std::nullopt;
    const bool changed = account_ != account;
    account_ = account;
    if (account_) {
        defaults_.setString(accountNameKey, account_->name);
        defaults_.setString(accountEmailKey, account_->email);
    } else {
        defaults_.remove(accountNameKey);
        defaults_.remove(accountEmailKey);
    }
    // Emitted last, so a slot finds both account_ and the saved settings up to date.
    if (changed)
        emit accountChanged();
}

void GeminiBridge::setStartURL(const QUrl& url)
{
    if (startURL_ == url)
        return;
    // Must be set before installBootstrap(), which takes the script's origin from it.
    startURL_ = url;
    installBootstrap();
    emit startURLChanged();
}

void GeminiBridge::parkWebView()
{
    host_->park();
}

QString GeminiBridge::accountHost() const
{
    // Both the probe script and classify() take the host from here, so an override changes what
    // counts as a sign-in page for the two alike.
    return hostOf(signInURLOverride.value_or(signInURL()));
}

// ---- page loading and scripts ----

QCoro::Task<> GeminiBridge::load(QUrl url)
{
    auto wait = makeWait<bool>();
    // Registered before the host starts loading, so that a load ending during that very call still
    // finds its waiter.
    navigationWaiters_.push_back(wait);
    std::weak_ptr<Wait<bool>> weak = wait;
    // Each guard releases only the load that started it.
    clock_.singleShot(25'000, this, [this, weak] {
        const auto own = weak.lock();
        if (!own)
            return;
        // No longer in the list means finishNavigation() has already released this load, and the
        // guard has nothing to do.
        const auto it = std::find(navigationWaiters_.begin(), navigationWaiters_.end(), own);
        if (it == navigationWaiters_.end())
            return;
        navigationWaiters_.erase(it);
        setCurrentHost(hostOf(host_->url()));
        // After 25 seconds the load counts as ended, just as if the page had arrived: the caller
        // goes on and judges whatever the page shows.
        own->resolve(true);
    });
    host_->load(url);
    typename Wait<bool>::Awaiter awaiter{wait};
    co_await awaiter;
}

void GeminiBridge::finishNavigation()
{
    setCurrentHost(hostOf(host_->url()));
    // One ended navigation releases every load waiting at that moment. The list is emptied first
    // because a resumed task may start another load, whose waiter must not be released by this
    // round.
    const auto taken = std::exchange(navigationWaiters_, {});
    for (const auto& wait : taken)
        wait->resolve(true);
}

QCoro::Task<PageHost::ScriptResult> GeminiBridge::evaluate(QString script)
{
    auto wait = makeWait<PageHost::ScriptResult>();
    std::weak_ptr<Wait<PageHost::ScriptResult>> weak = wait;
    // A page that never answers counts as a failed evaluation after the limit.
    clock_.singleShot(evaluationLimitMs, this, [weak] {
        if (const auto w = weak.lock())
            w->resolve({false, {}, QStringLiteral("The page didn't answer in time.")});
    });
    // The answer and the time limit race for the same wait. Both hold it weakly and the answer's
    // callback does not use the bridge, so one that comes after the task has ended touches
    // nothing.
    host_->runScript(script, [weak](PageHost::ScriptResult result) {
        if (const auto w = weak.lock())
            w->resolve(std::move(result));
    });
    typename Wait<PageHost::ScriptResult>::Awaiter awaiter{wait};
    co_return co_await awaiter;
}

QCoro::Task<> GeminiBridge::sleep(double seconds)
{
    auto wait = makeWait<bool>();
    // Seconds become whole milliseconds with the rest cut off: 0.3 gives 300.
    clock_.singleShot(qint64(seconds * 1000.0), this, [wait] { wait->resolve(true); });
    typename Wait<bool>::Awaiter awaiter{wait};
    co_await awaiter;
}

// ---- sign-in detection ----

QCoro::Task<GeminiBridge::PageInfo> GeminiBridge::probe()
{
    QPointer<GeminiBridge> self(this);
    auto evaluation = evaluate(probeScript(accountHost()));
    const auto result = co_await evaluation;
    PageInfo info;
    if (!alive(self))
        co_return info;
    // The script hands its facts over as JSON in a string. If it fails, times out or returns
    // something else, info keeps its defaults: no host and no flags, which classify() reads as
    // needing sign-in.
    if (result.ok && result.value.typeId() == QMetaType::QString) {
        QJsonParseError error;
        const auto doc = QJsonDocument::fromJson(result.value.toString().toUtf8(), &error);
        if (error.error == QJsonParseError::NoError && doc.isObject()) {
            const auto o = doc.object();
            // A key that is missing or of another type reads as an empty string or false, so a
            // partial answer still gives a usable PageInfo.
            const auto text = [&](const char* k) { return o.value(QLatin1String(k)).toString(); };
            const auto flag = [&](const char* k) { return o.value(QLatin1String(k)).toBool(); };
            info.host = text("host");
            info.hasInput = flag("hasInput");
            info.signInLink = flag("signInLink");
            info.hasEmailField = flag("emailField");
            info.hasPasswordField = flag("passwordField");
            info.text = text("text");
            info.accountLabel = text("account");
        }
    }
    // Only the host, with its port, is compared: any path on the start page's host counts as being
    // on it.
    info.onStart = info.host == hostOf(startURL_);
    co_return info;
}

GeminiBridge::Status GeminiBridge::classify(const PageInfo& info)
{
    const QString accounts = accountHost();
    // The check for an empty host is needed because every string contains the empty one, which
    // would turn each page into a sign-in page.
    if (!accounts.isEmpty() && info.host.contains(accounts))
        return Status::needsSignIn();
    // From here on the page is known to be on the start host with nothing asking for a sign-in;
    // the tests below rely on that.
    if (info.hasEmailField || info.hasPasswordField || info.signInLink || !info.onStart)
        return Status::needsSignIn();
    if (info.hasInput) {
        // Judging a ready page also records its account. A label that can't be read leaves a known
        // account alone and gives a placeholder only when there is none.
        if (const auto seen = account(info.accountLabel))
            setAccount(seen);
        else if (!account_)
            setAccount(Account{QStringLiteral("Google account"), QString()});
        return Status::ready();
    }
    if (refusalPattern().match(info.text).hasMatch())
        return Status::noGemini(QStringLiteral("This Google account can't use Gemini."));
    // On the start page, but with neither an input field nor a refusal. A page still building
    // itself looks the same, so signedInStatus() asks repeatedly.
    return Status::needsSetup();
}

QCoro::Task<GeminiBridge::Status> GeminiBridge::signedInStatus()
{
    QPointer<GeminiBridge> self(this);
    // Only ready ends the loop early, since other results may come from a half-built page. The
    // pauses add up to 14 times 0.3, about 4.2 seconds, besides the time the probes take.
    for (int i = 0; i < 14; ++i) {
        auto probing = probe();
        const auto info = co_await probing;
        if (!alive(self))
            co_return Status::needsSignIn();
        const auto status = classify(info);
        if (status.is(Status::Kind::ready))
            co_return status;
        auto pause = sleep(0.3);
        co_await pause;
        if (!alive(self))
            co_return Status::needsSignIn();
    }
    // The fifteenth probe decides, whatever it finds.
    auto probing = probe();
    const auto info = co_await probing;
    if (!alive(self))
        co_return Status::needsSignIn();
    co_return classify(info);
}

QCoro::Task<> GeminiBridge::prepare()
{
    if (status_.isWorking() || status_.is(Status::Kind::checking))
        co_return;
    QPointer<GeminiBridge> self(this);
    // Set before the first suspension, so a second call made meanwhile returns at the check above.
    setStatus(Status::checking());
    auto loading = load(startURL_);
    co_await loading;
    if (!alive(self))
        co_return;
    auto checking = signedInStatus();
    const auto result = co_await checking;
    if (!alive(self))
        co_return;
    setStatus(result);
    // A page that asks for sign-in or setup does not count as fresh, even though it has just been
    // loaded.
    pageIsFresh_ = result.is(Status::Kind::ready);
}

QCoro::Task<> GeminiBridge::refresh()
{
    if (status_.isWorking())
        co_return;
    QPointer<GeminiBridge> self(this);
    const QString accounts = accountHost();
    const auto isSignInPage = [&](const PageInfo& info) {
        return (!accounts.isEmpty() && info.host.contains(accounts)) || info.hasEmailField || info.hasPasswordField;
    };
    auto probing = probe();
    auto info = co_await probing;
    if (!alive(self))
        co_return;
    // A page that could not be loaded has not wandered: the engine shows its error page there
    // (under a host of its own), and the page that failed stays until the user tries again.
    const bool failed = !host_->loadError().isEmpty();
    // An empty host means the probe failed or the page is blank, as after disconnect(); neither is
    // a page that wandered off. A sign-in page stays, since the user may be typing there.
    if (!failed && !isSignInPage(info) && !info.onStart && !info.host.isEmpty() && info.host != u"about:blank") {
        // The page wandered off (to another site after signing in, say): back to the start page.
        auto loading = load(startURL_);
        co_await loading;
        if (!alive(self))
            co_return;
        // Gives the reloaded page a second to build itself, as it is probed only once more.
        auto pause = sleep(1.0);
        co_await pause;
        if (!alive(self))
            co_return;
        auto again = probe();
        info = co_await again;
        if (!alive(self))
            co_return;
    }
    setStatus(classify(info));
    auto hostQuery = evaluate(QStringLiteral("location.host"));
    const auto host = co_await hostQuery;
    if (!alive(self))
        co_return;
    // An engine's error page has a host of its own ("chromewebdata"); the host shown stays the
    // one that could not be reached.
    if (!host_->loadError().isEmpty())
        setCurrentHost(hostOf(host_->url()));
    else
        setCurrentHost(host.ok && host.value.typeId() == QMetaType::QString ? host.value.toString() : QString());
    // The message counts only on a sign-in page. Once it is gone the step falls back to start;
    // creatingAccount and signedIn are left as they are.
    if (isSignInPage(info) && noAccountPattern().match(info.text).hasMatch())
        setSignInStep(SignInStep::noAccount);
    else if (signInStep_ == SignInStep::noAccount)
        setSignInStep(SignInStep::start);
}

QCoro::Task<> GeminiBridge::beginSignIn(std::optional<QString> emailHint)
{
    // Navigating now would take the page from under a running generation.
    if (status_.isWorking())
        co_return;
    setSignInStep(SignInStep::start);
    // Only a status of needsSignIn leads to Google's page. The status itself is not changed here;
    // refresh() finds out what became of the page.
    const QUrl target = status_.is(Status::Kind::needsSignIn)
                            ? withHint(signInURLOverride.value_or(signInURL()), emailHint)
                            : startURL_;
    auto loading = load(target);
    co_await loading;
}

QCoro::Task<> GeminiBridge::showSignUp()
{
    if (status_.isWorking())
        co_return;
    setSignInStep(SignInStep::creatingAccount);
    auto loading = load(signUpURLOverride.value_or(signUpURL()));
    co_await loading;
}

QCoro::Task<> GeminiBridge::disconnect()
{
    if (status_.isWorking())
        co_return;
    QPointer<GeminiBridge> self(this);
    auto wait = makeWait<bool>();
    // The account is forgotten only after the host reports its data cleared, so the bridge does
    // not say signed out while the page still holds the session.
    host_->clearAllData([wait] { wait->resolve(true); });
    typename Wait<bool>::Awaiter awaiter{wait};
    co_await awaiter;
    if (!alive(self))
        co_return;
    // Goes straight to the host, since nothing below depends on the blank page having loaded.
    host_->load(QUrl(QStringLiteral("about:blank")));
    setAccount(std::nullopt);
    setSignInStep(SignInStep::start);
    setStatus(Status::needsSignIn());
}

void GeminiBridge::warmUp()
{
    // A QCoro task starts at once and runs on after its Task object is dropped, so nobody has to
    // await this one.
    auto task = warmUpTask();
    Q_UNUSED(task);
}

QCoro::Task<> GeminiBridge::warmUpTask()
{
    if (status_.isWorking() || status_.is(Status::Kind::checking))
        co_return;
    QPointer<GeminiBridge> self(this);
    auto loading = load(startURL_);
    co_await loading;
    // Neither probes the page nor touches the status, so the user sees no checking while the page
    // is loaded ahead.
    if (alive(self))
        pageIsFresh_ = true;
}

std::optional<GeminiBridge::Account> GeminiBridge::account(const QString& fromLabel)
{
    QString rest = fromLabel.trimmed();
    if (!rest.toLower().startsWith(QLatin1String("google account")))
        return std::nullopt;
    // 14 is the length of "google account"; the colon and spaces after it are skipped next.
    rest = rest.mid(14);
    qsizetype skip = 0;
    while (skip < rest.size() && (rest[skip] == u':' || rest[skip] == u' '))
        ++skip;
    rest = rest.mid(skip);
    // The pair goes first, so that a Windows line end becomes one space and not two.
    rest.replace(QLatin1String("\r\n"), QLatin1String(" "));
    rest.replace(QLatin1Char('\n'), QLatin1Char(' '));
    rest.replace(QLatin1Char('\r'), QLatin1Char(' '));
    if (rest.isEmpty())
        return std::nullopt;
    const qsizetype open = rest.lastIndexOf(u'(');
    const qsizetype close = rest.lastIndexOf(u')');
    // The page's words are shown and saved: one plain line each.
    if (open < 0 || close < 0 || close < open)
        return Account{Text::shownLine(rest), QString()};
    const QString email = Text::shownLine(Text::trimSpacesAndTabs(rest.mid(open + 1, close - open - 1)));
    const QString name = Text::shownLine(Text::trimSpacesAndTabs(rest.left(open)));
    return Account{name.isEmpty() ? email : name, email};
}

QUrl GeminiBridge::withHint(const QUrl& url, const std::optional<QString>& email)
{
    if (!email || !email->contains(u'@') || !url.isValid())
        return url;
    QUrl out = url;
    // Starts from the address's own query, so the "continue" item of signInURL() is kept beside
    // the two new ones.
    QUrlQuery query(url);
    query.addQueryItem(QStringLiteral("Email"), *email);
    query.addQueryItem(QStringLiteral("login_hint"), *email);
    out.setQuery(query);
    return out.isValid() ? out : url;
}
