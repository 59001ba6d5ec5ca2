/*
 * Connects the app model to Google sign-in and the cloud session. signInWithGoogle wraps the model
 * in a host object, passes it to the sign-in action and waits for the result, while the action
 * reads and changes the model through that host. The cloud client and the browser authenticator
 * are made on first request, then reused, both as children of the model.
 */
#include "Core/Accounts/AccountHosts.h"
#include "Core/Accounts/GoogleSignInAction.h"
#include "Core/Accounts/VantorellCloud.h"
#include "Core/App/AppModel.h"
#include "Core/App/AppModelPrivate.h"
#include "Platform/SecretStore.h"
#include "Platform/UserDefaults.h"
#include "Platform/WebAuthenticator.h"

#include <QPointer>

namespace {

// The app model as the sign-in action sees it.
class ModelSignInHost final : public GoogleSignInHost {
public:
    explicit ModelSignInHost(AppModel* model)
        : model_(model)
    {
    }
    bool isSigningIn() const override { return model_->isSigningIn(); }
    void setSigningIn(bool value) override { model_->setSigningIn(value); }
    void setShowingGoogleSetup(bool value) override { model_->setShowingGoogleSetup(value); }
    std::optional<GoogleAccount> googleAccount() const override { return model_->googleAccount(); }
    void setGoogleAccount(const std::optional<GoogleAccount>& account) override { model_->setGoogleAccount(account); }
    WebAuthenticator& googleAuthenticator() override { return model_->googleAuthenticator(); }
    VantorellCloud& cloud() override { return model_->cloud(); }
    // Needs setDefaults() first: the pointer starts null and is dereferenced unchecked.
    UserDefaults& defaults() override { return *defaults_; }
    // Turns false once the model is destroyed. The calls above that use model_ don't check it, so
    // ask this after every suspension before using them.
    bool alive() const override { return !model_.isNull(); }

    void setDefaults(UserDefaults* defaults) { defaults_ = defaults; }

private:
    QPointer<AppModel> model_;
    UserDefaults* defaults_ = nullptr;
};

} // namespace

VantorellCloud& AppModel::cloud() const
{
    if (!d_->cloud) {
        SecretStore* secrets = services_.secrets;
        if (!secrets) {
            // Kept in d_ because the cloud client is given a reference to it and is used long
            // after this call.
            d_->ownSecrets = std::make_unique<KeychainSecretStore>();
            secrets = d_->ownSecrets.get();
        }
        // This getter is const yet creates on demand; the new client needs a non-const parent and
        // receiver.
        auto* self = const_cast<AppModel*>(this);
        d_->cloud = new VantorellCloud(VantorellCloud::defaultBase(), *secrets, self);
        connect(d_->cloud, &VantorellCloud::problem, self, [self](const QString& sentence) { self->say(sentence, true); });
    }
    return *d_->cloud;
}

SystemWebAuthenticator& AppModel::googleAuthenticator()
{
    if (!d_->googleAuthenticator) {
        SystemWebAuthenticator::Options options = services_.googleBrowser;
        if (!options.clock)
            options.clock = services_.clock;
        d_->googleAuthenticator = new SystemWebAuthenticator(std::move(options), this);
    }
    return *d_->googleAuthenticator;
}

std::optional<GoogleAccount> AppModel::googleAccount() const
{
    return d_->googleAccount;
}

void AppModel::setGoogleAccount(const std::optional<GoogleAccount>& account)
{
    // An equal account emits nothing, so listeners hear only real changes.
    if (account == d_->googleAccount)
        return;
    d_->googleAccount = account;
    emit googleAccountChanged();
}

QCoro::Task<std::optional<QString>> AppModel::signInWithGoogle(bool chooseAccount)
{
    // Lives in the coroutine's frame, so the reference given to the action holds across the wait.
    ModelSignInHost host(this);
    host.setDefaults(services_.defaults);
    // Closing the login sheet while the browser is out ends the wait for it as a cancel.
    QPointer<AppModel> self(this);
    const QMetaObject::Connection closing = connect(this, &AppModel::showingLoginChanged, this, [this] {
        if (!showingLogin_ && d_->googleAuthenticator)
            d_->googleAuthenticator->cancel();
    });
    auto signingIn = GoogleSignInAction::signInWithGoogle(host, chooseAccount);
    std::optional<QString> result = co_await std::move(signingIn);
    // The model may be destroyed during the wait; its connections then went with it.
    if (self)
        disconnect(closing);
    co_return result;
}
