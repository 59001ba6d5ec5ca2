// Generation through Gemini's page: arming the page, typing, sending, waiting for the media the
// page posts back, cancelling and the problem report.
#include "AI/GeminiBridge.h"

#include "AI/GeminiWait.h"

#include <QPointer>

namespace {

// Shown when generate() finds the bridge occupied, and also thrown if the bridge goes away during
// the first wait for a sign-in check.
const QString busySentence = QStringLiteral("Gemini is already working on something.");
const QString stoppedSentence = QStringLiteral("Stopped.");
const QString timeoutSentence =
    QStringLiteral("Gemini didn't make anything in time. It may have hit its free limit for now, or asked a "
                   "question. Try again, or open Gemini to see.");
const QString armScript = QStringLiteral("window.__vt && window.__vt.arm()");
const QString disarmScript = QStringLiteral("window.__vt && window.__vt.disarm()");
// Decoded media must be larger than this many bytes to end a wait, which keeps short interface
// sounds and fragments from being taken for the result.
constexpr int mediaFloor = 20000;

std::exception_ptr bridgeError(const QString& sentence)
{
    return std::make_exception_ptr(GeminiBridge::BridgeError(sentence));
}

// Standard base64 as the page's FileReader writes it: the alphabet only, padded to a multiple
// of four, no line breaks or blanks.
std::optional<QByteArray> strictBase64(const QString& text)
{
    // An empty text passes this test and decodes to an empty array, which received() then drops
    // because of mediaFloor.
    if (text.size() % 4 != 0)
        return std::nullopt;
    // Characters outside Latin-1 become '?', which the alphabet test below refuses.
    const QByteArray latin = text.toLatin1();
    const char* c = latin.constData();
    const qsizetype n = latin.size();
    // Counts the closing "=" signs, at most two, so that the loop tests the other characters
    // against the alphabet. "QUI=" has one and "QQ==" has two. "Q===" also counts two and is
    // refused at its second character.
    const qsizetype padding = n >= 2 && c[n - 1] == '=' ? (c[n - 2] == '=' ? 2 : 1) : 0;
    for (qsizetype i = 0; i < n - padding; ++i) {
        const char x = c[i];
        if (!((x >= 'A' && x <= 'Z') || (x >= 'a' && x <= 'z') || (x >= '0' && x <= '9') || x == '+' || x == '/'))
            return std::nullopt;
    }
    auto decoded = QByteArray::fromBase64Encoding(latin, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return std::move(*decoded);
}

// A missing key and a value of another type both give an empty string, so a caller that must tell
// absent from empty asks hasString() first.
QString stringValue(const QVariantMap& body, const char* key)
{
    const auto it = body.constFind(QLatin1String(key));
    if (it == body.constEnd() || it->typeId() != QMetaType::QString)
        return {};
    return it->toString();
}

bool hasString(const QVariantMap& body, const char* key)
{
    const auto it = body.constFind(QLatin1String(key));
    return it != body.constEnd() && it->typeId() == QMetaType::QString;
}

} // namespace

// Carries one request through from the idle check to the media. runGeneration() does the work and
// throws on failure; this method owns the status, disarms the page on both outcomes and rethrows
// the failure to its caller. Both timeout and settle are in seconds.
QCoro::Task<GeminiBridge::Media> GeminiBridge::generate(QString prompt, double timeout, double settle)
{
    // The bridge may be destroyed while this coroutine is suspended, so self is tested after an
    // await before members are touched again.
    QPointer<GeminiBridge> self(this);
    // Waits out a sign-in check that is already running: 150 pauses of 0.2 seconds, about 30
    // seconds at most.
    for (int i = 0; i < 150 && status_.is(Status::Kind::checking); ++i) {
        auto pause = sleep(0.2);
        co_await pause;
        if (!alive(self))
            throw BridgeError(busySentence);
    }
    // Nothing suspends between this test and the working status set below, so a second call made
    // during the page load finds the bridge busy.
    if (status_.isWorking() || status_.is(Status::Kind::checking))
        throw BridgeError(busySentence);

    // The loaded page is reused when it is marked fresh and the status is ready. The mark is
    // cleared at once because this request uses the page up; unless it is set again, the next
    // request loads the start page.
    const bool fresh = pageIsFresh_ && status_.is(Status::Kind::ready);
    pageIsFresh_ = false;
    setStatus(Status::working(fresh ? QStringLiteral("Sending your idea…") : QStringLiteral("Opening Gemini…")));
    logs_.clear();
    emit logsChanged();
    if (!fresh) {
        auto loading = load(startURL_);
        co_await loading;
        if (!alive(self))
            throw BridgeError(stoppedSentence);
        auto pause = sleep(settle);
        co_await pause;
        if (!alive(self))
            throw BridgeError(stoppedSentence);
    }

    // C++ forbids co_await inside a catch block, so the exception is kept here and the page is
    // disarmed after the block ends.
    std::exception_ptr failure;
    try {
        auto run = runGeneration(std::move(prompt), timeout, settle);
        Media media = co_await run;
        // Media that has already arrived is still handed over when the bridge is gone; just the
        // page and status steps are skipped.
        if (!alive(self))
            co_return media;
        // Disarming comes before the ready status, so the page's hooks stop delivering before
        // another request can start.
        auto disarm = evaluate(disarmScript);
        co_await disarm;
        if (!alive(self))
            co_return media;
        setStatus(Status::ready());
        warmUp();
        co_return media;
    } catch (...) {
        failure = std::current_exception();
    }
    if (alive(self)) {
        auto disarm = evaluate(disarmScript);
        co_await disarm;
    }
    // A failure that is not a UserFacingError is shown as "Stopped.", while the caller still
    // receives the original exception.
    QString sentence = stoppedSentence;
    try {
        std::rethrow_exception(failure);
    } catch (const UserFacingError& e) {
        sentence = e.sentence();
    } catch (...) {
    }
    // Tested again because disarming suspended the coroutine once more.
    if (alive(self))
        setStatus(Status::failed(sentence));
    std::rethrow_exception(failure);
}

// From the sign-in check to the media; every failure is thrown for generate() to report.
QCoro::Task<GeminiBridge::Media> GeminiBridge::runGeneration(QString prompt, double timeout, double)
{
    QPointer<GeminiBridge> self(this);
    auto checking = signedInStatus();
    const Status signedIn = co_await checking;
    if (!alive(self))
        throw BridgeError(stoppedSentence);
    // Kinds not named here, such as a failed check, end in the request to sign in.
    switch (signedIn.kind) {
    case Status::Kind::noGemini:
        throw BridgeError(signedIn.text + QStringLiteral(" Add a Google account that can use it."));
    case Status::Kind::needsSetup:
        throw BridgeError(QStringLiteral("Finish Gemini's welcome steps first."));
    case Status::Kind::ready:
        break;
    default:
        throw BridgeError(QStringLiteral("Sign in with Google first."));
    }

    setStatus(Status::working(QStringLiteral("Sending your idea…")));
    // Arming has to come before sending, because the page's hooks ignore media while disarmed. It
    // also clears the page's memory of delivered media, so a result with the same size and type as
    // an earlier one is posted again.
    auto arming = evaluate(armScript);
    co_await arming;
    if (!alive(self))
        throw BridgeError(stoppedSentence);

    auto typing = evaluate(typeScript(prompt));
    const auto typed = co_await typing;
    if (!alive(self))
        throw BridgeError(stoppedSentence);
    // A script that failed, an answer that is not a string and the script's own "no-input" all end
    // here.
    if (!typed.ok || typed.value.typeId() != QMetaType::QString || typed.value.toString() != u"typed")
        throw BridgeError(QStringLiteral("Couldn't find Gemini's message box. Open Gemini from the Create screen to "
                                         "see what it shows."));

    // Leaves the page time to react to the typed text. sendScript() passes over a button that is
    // still disabled and would fall back to the Enter key.
    auto pause = sleep(0.6);
    co_await pause;
    if (!alive(self))
        throw BridgeError(stoppedSentence);

    auto sending = evaluate(sendScript());
    const auto sent = co_await sending;
    if (!alive(self))
        throw BridgeError(stoppedSentence);
    // The prefix accepts both "sent", for a clicked button, and "sent-enter", for the key
    // fallback; "no-send" fails.
    if (!sent.ok || sent.value.typeId() != QMetaType::QString || !sent.value.toString().startsWith(u"sent"))
        throw BridgeError(QStringLiteral("Couldn't press Gemini's send button."));

    setStatus(Status::working(QStringLiteral("Gemini is making it. This can take a minute…")));
    auto waiting = waitForMedia(timeout);
    co_return co_await waiting;
}

// Suspends until received() delivers media, cancel() or the timer fails the wait, or the wait is
// abandoned with the bridge. The timeout is turned into milliseconds, so 1.5 becomes 1500.
QCoro::Task<GeminiBridge::Media> GeminiBridge::waitForMedia(double timeout)
{
    // Room for one wait: an older one still pending is stopped rather than left hanging.
    if (auto older = std::exchange(mediaWaiter_, nullptr))
        older->fail(bridgeError(stoppedSentence));
    auto wait = makeWait<Media>();
    mediaWaiter_ = wait;
    // The timer holds a weak reference, so a wait that ended early is not kept in memory until the
    // timer fires.
    std::weak_ptr<Wait<Media>> weak = wait;
    // The timer ends only its own wait, never a later one.
    clock_.singleShot(qint64(timeout * 1000.0), this, [this, weak] {
        const auto own = weak.lock();
        if (!own || mediaWaiter_ != own)
            return;
        // The slot is emptied before failing the wait, because fail() resumes the waiting
        // coroutine inline and that code may already look at mediaWaiter_.
        mediaWaiter_.reset();
        own->fail(bridgeError(timeoutSentence));
    });
    typename Wait<Media>::Awaiter awaiter{wait};
    co_return co_await awaiter;
}

// Failing the wait makes runGeneration() throw, after which generate() disarms the page and shows
// "Stopped.". With no media wait pending, nothing happens.
void GeminiBridge::cancel()
{
    if (auto wait = std::exchange(mediaWaiter_, nullptr))
        wait->fail(bridgeError(stoppedSentence));
}

// The status and log are read after the page has answered, so they describe that moment and not
// the moment of the call. A page that fails to answer still leaves a report with those two parts.
QCoro::Task<QString> GeminiBridge::report()
{
    QPointer<GeminiBridge> self(this);
    auto evaluation = evaluate(reportScript());
    const auto page = co_await evaluation;
    if (!alive(self))
        co_return QString();
    const QString pagePart = page.ok && page.value.typeId() == QMetaType::QString
                                 ? page.value.toString()
                                 : QStringLiteral("(the page didn't answer)");
    co_return QStringLiteral("Status: ") + status_.description() + u'\n' + pagePart + QStringLiteral("\nLog:\n") +
        logs_.join(u'\n');
}

void GeminiBridge::received(const QVariantMap& body, bool fromMainFrame, const QUrl& pageUrl)
{
    // Only Gemini's own main frame speaks to the bridge; frames and pages of other sites are not
    // heard, whatever they post.
    if (!fromMainFrame || hostOf(pageUrl) != hostOf(startURL_) || pageUrl.scheme() != startURL_.scheme())
        return;
    if (!hasString(body, "type"))
        return;
    const QString type = stringValue(body, "type");
    if (type == u"log") {
        logs_.append(stringValue(body, "text"));
        emit logsChanged();
        return;
    }
    // Media that comes while nobody waits is dropped, not stored for a later request.
    if (type != u"media" || !mediaWaiter_)
        return;
    const QString b64 = stringValue(body, "b64");
    // Refuse before decoding what could not fit the limit once decoded.
    if (b64.size() / 4 * 3 > largestMedia + 3)
        return;
    // The estimate above counts padding as data: "QQ==" is estimated at 3 bytes but decodes to 1.
    // The real size is therefore compared again below. Refused data leaves the wait pending, so a
    // later message can still satisfy it.
    const auto data = strictBase64(b64);
    if (!data || data->size() <= mediaFloor || data->size() > largestMedia)
        return;
    const QString mime = hasString(body, "mime") ? stringValue(body, "mime") : QString();
    const QString source = hasString(body, "source") ? stringValue(body, "source") : QStringLiteral("?");
    logs_.append(QStringLiteral("got %1 bytes of %2 via %3")
                     .arg(data->size())
                     .arg(hasString(body, "mime") ? mime : QStringLiteral("?"), source));
    emit logsChanged();
    // Taking the waiter out first means one message settles it, and the coroutine that resolve()
    // resumes inline finds the slot free.
    const auto wait = std::exchange(mediaWaiter_, nullptr);
    wait->resolve(Media{*data, hasString(body, "mime") ? mime : QStringLiteral("audio/mpeg")});
}
