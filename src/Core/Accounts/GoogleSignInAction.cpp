/*
 * Runs the Google flow for a host, keeps the account it yields, then trades the ID token for a
 * cloud session. The host's signing-in flag goes up before the first wait and comes down on each
 * ending where the host is still alive. After each wait alive() is asked before the host is used
 * again.
 */
#include "Core/Accounts/GoogleSignInAction.h"

#include "Core/Accounts/GoogleSignIn.h"
#include "Core/Accounts/VantorellCloud.h"

namespace GoogleSignInAction {

QCoro::Task<std::optional<QString>> signInWithGoogle(GoogleSignInHost& host, bool chooseAccount)
{
    if (host.isSigningIn())
        co_return std::nullopt;
    const std::optional<QString> clientID = GoogleConfig::clientID(host.defaults());
    if (!clientID) {
        host.setShowingGoogleSetup(true);
        co_return std::nullopt;
    }
    host.setSigningIn(true);
    std::optional<QString> idToken;
    GoogleSignIn flow(*clientID, host.googleAuthenticator());
    // signIn() returns only the account, so the raw token is caught here for the cloud call
    // further down. The captured local lives in this coroutine's frame and outlasts the flow's
    // wait.
    flow.onIDToken = [&idToken](const QString& token) { idToken = token; };
    const std::optional<GoogleAccount> current = host.googleAccount();
    GoogleAccount account;
    try {
        auto signingIn = flow.signIn(current ? std::optional<QString>(current->email) : std::nullopt, chooseAccount);
        account = co_await std::move(signingIn);
    } catch (const GoogleSignInError& error) {
        if (!host.alive())
            co_return std::nullopt;
        host.setSigningIn(false);
        // A cancelled sign-in returns nothing, which the caller can't tell from success.
        if (error.kind() == GoogleSignInError::Kind::cancelled)
            co_return std::nullopt;
        co_return error.sentence();
    } catch (const UserFacingError& error) {
        if (!host.alive())
            co_return std::nullopt;
        host.setSigningIn(false);
        co_return error.sentence();
    }
    if (!host.alive())
        co_return std::nullopt;
    host.setGoogleAccount(account);
    // Saved before the cloud is asked, so the account stays stored even when no cloud session
    // opens.
    GoogleAccountStore::save(account, host.defaults());
    if (!idToken) {
        host.setSigningIn(false);
        co_return QStringLiteral("Google didn't send back a sign-in.");
    }
    auto opening = host.cloud().signIn({{QStringLiteral("provider"), QStringLiteral("google")},
                                        {QStringLiteral("idToken"), *idToken}});
    const std::optional<QString> result = co_await std::move(opening);
    if (!host.alive())
        co_return std::nullopt;
    host.setSigningIn(false);
    co_return result;
}

} // namespace GoogleSignInAction
