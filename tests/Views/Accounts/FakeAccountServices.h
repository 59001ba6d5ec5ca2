/*
 * Plays the account services for widget tests: answers come from public fields and calls are
 * logged as text. The setters change a field and send its signal, while writing a field directly
 * is silent and suits the state before a widget exists. Google sign-in, the e-mail code request
 * and sign-in log first, then pass one common gate that suspends them while hold is set and puts
 * their continuation in release. Their answers are read after the gate, so a test can still change
 * them during the wait.
 */
#pragma once

#include "Views/Accounts/AccountServices.h"

#include <QStringList>

// Account services that answer from their fields and record every call.
class FakeAccountServices final : public AccountServices {
public:
    bool session = false;
    bool known = true;
    std::optional<Summary> account;
    bool email = false;
    std::optional<QString> google;
    QString suffix = QStringLiteral(".apps.googleusercontent.com");

    // Answers of the operations; a test may hold them back until it releases them.
    std::optional<QString> googleAnswer;
    CodeReply codeAnswer;
    std::optional<QString> signInAnswer;
    bool openSessionOnSignIn = false;
    bool hold = false;
    // There is one slot, so hold back one request at a time. Callers take the function out with
    // std::exchange before running it, because a coroutine handle must not be resumed twice from
    // the same suspension.
    std::function<void()> release;

    QStringList calls;
    QString lastEmail;
    QMap<QString, QString> lastBody;
    QStringList savedIDs;
    bool saveResult = true;

    bool browser = false;
    bool signing = false;
    bool hasSession() const override { return session; }
    bool signingIn() const override { return signing; }
    bool waitingForBrowser() const override { return browser; }
    void setWaitingForBrowser(bool on)
    {
        browser = on;
        emit waitingForBrowserChanged();
    }
    // Clears the browser state first, so listeners see it before the held request goes on. That
    // request then ends with whatever googleAnswer holds.
    void cancelGoogleSignIn() override
    {
        calls << QStringLiteral("cancelGoogle");
        setWaitingForBrowser(false);
        if (release)
            std::exchange(release, nullptr)();
    }
    bool sessionKnown() const override { return known; }
    std::optional<Summary> summary() const override { return account; }
    bool emailReady() const override { return email; }
    std::optional<QString> googleEmail() const override { return google; }

    void setSession(bool on)
    {
        // No signal for an unchanged value, so signing in over an open session does not look like
        // a new one. The other setters signal on every call.
        if (session == on)
            return;
        session = on;
        emit hasSessionChanged();
    }
    void setKnown(bool on)
    {
        known = on;
        emit sessionKnownChanged();
    }
    void setSummary(std::optional<Summary> s)
    {
        account = std::move(s);
        emit summaryChanged();
    }
    void setEmailReady(bool on)
    {
        email = on;
        emit emailReadyChanged();
    }

    QCoro::Task<std::optional<QString>> signInWithGoogle(bool chooseAccount) override
    {
        // The flag is logged as a number: google(0) for false, google(1) for true.
        calls << QStringLiteral("google(%1)").arg(chooseAccount);
        auto waiting = held();
        co_await std::move(waiting);
        // The session opens before the answer is returned, so listeners react while the caller is
        // still waiting for its reply.
        if (openSessionOnSignIn)
            setSession(true);
        // A failure goes out twice, as a signal and as the returned text.
        if (googleAnswer)
            emit googleSignInFailed(*googleAnswer);
        co_return googleAnswer;
    }
    QCoro::Task<CodeReply> requestEmailCode(QString address) override
    {
        calls << QStringLiteral("code");
        lastEmail = address;
        auto waiting = held();
        co_await std::move(waiting);
        co_return codeAnswer;
    }
    QCoro::Task<std::optional<QString>> signIn(QMap<QString, QString> body) override
    {
        calls << QStringLiteral("signIn");
        lastBody = body;
        auto waiting = held();
        co_await std::move(waiting);
        if (openSessionOnSignIn)
            setSession(true);
        co_return signInAnswer;
    }
    QCoro::Task<> refresh() override
    {
        calls << QStringLiteral("refresh");
        co_return;
    }
    QCoro::Task<> checkServer() override
    {
        calls << QStringLiteral("checkServer");
        co_return;
    }
    void signOut() override
    {
        calls << QStringLiteral("signOut");
        // The account data is cleared before the session ends, so whoever handles the session
        // signal finds no old summary or address.
        google.reset();
        emit googleAccountChanged();
        account.reset();
        emit summaryChanged();
        setSession(false);
    }
    QString clientIDSuffix() const override { return suffix; }
    bool isValidClientID(const QString& id) const override
    {
        // The suffix alone is refused, as something must stand before it. Blanks and line breaks
        // are refused anywhere, so callers have to trim first.
        return id.endsWith(suffix) && id.size() > suffix.size() && !id.contains(u' ') && !id.contains(u'\n');
    }
    bool saveClientID(const QString& id) override
    {
        // Logged before it is judged, so refused IDs are in the list as well.
        savedIDs << id;
        return saveResult && isValidClientID(id.trimmed());
    }

private:
    // Suspends until release() when hold is set.
    struct Held {
        FakeAccountServices* self;
        // True means the request carries on without suspending.
        bool await_ready() const noexcept { return !self->hold; }
        void await_suspend(std::coroutine_handle<> h)
        {
            // Keeps only the handle. Calling release runs the rest of the request inside that
            // call, so its effects are visible when it returns.
            self->release = [h] { h.resume(); };
        }
        void await_resume() const noexcept {}
    };
    Held held() { return Held{this}; }
};
