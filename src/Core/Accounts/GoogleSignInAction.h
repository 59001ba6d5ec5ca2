#pragma once

#include "Core/Accounts/GoogleConfig.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

class UserDefaults;
class VantorellCloud;
class WebAuthenticator;

// What the sign-in action needs of the application's state; the app model provides it.
class GoogleSignInHost {
public:
    virtual ~GoogleSignInHost() = default;
    virtual bool isSigningIn() const = 0;
    virtual void setSigningIn(bool signingIn) = 0;
    virtual void setShowingGoogleSetup(bool showing) = 0;
    virtual std::optional<GoogleAccount> googleAccount() const = 0;
    virtual void setGoogleAccount(const std::optional<GoogleAccount>& account) = 0;
    virtual WebAuthenticator& googleAuthenticator() = 0;
    virtual VantorellCloud& cloud() = 0;
    virtual UserDefaults& defaults() = 0;
    // Whether the host still exists after a wait.
    virtual bool alive() const = 0;
};

namespace GoogleSignInAction {

// Signs in with Google, stores the account and opens a cloud session with the ID token. Nothing
// when it succeeded, was cancelled, was already running, or no client ID is configured (the setup
// sheet is then asked for); otherwise one sentence for the user.
QCoro::Task<std::optional<QString>> signInWithGoogle(GoogleSignInHost& host, bool chooseAccount);

} // namespace GoogleSignInAction
