/*
 * Answers the account screens from the app model: the getters read its cloud client, Google
 * account and authenticator at the moment of the call, and the constructor passes their change
 * signals on. Requests go to the same objects as QCoro tasks. Two are awaited here, one to report
 * a failed Google sign-in and one to convert a code reply; the others are handed back as they
 * come. The Google account and the client ID are stored through the one UserDefaults.
 */
#include "Views/Accounts/AppAccountServices.h"

#include "Core/Accounts/GoogleConfig.h"
#include "Core/Accounts/VantorellCloud.h"
#include "Core/App/AppModel.h"
#include "Platform/WebAuthenticator.h"

#include <QPointer>

#include <algorithm>
#include <limits>

AppAccountServices::AppAccountServices(AppModel& model, UserDefaults& defaults, QObject* parent)
    : AccountServices(parent)
    , model_(model)
    , defaults_(defaults)
{
    VantorellCloud& cloud = model_.cloud();
    // Signal to signal, without a payload: a receiver reads the new value through the getters,
    // which ask the same objects.
    connect(&cloud, &VantorellCloud::hasSessionChanged, this, &AccountServices::hasSessionChanged);
    connect(&cloud, &VantorellCloud::sessionKnownChanged, this, &AccountServices::sessionKnownChanged);
    connect(&cloud, &VantorellCloud::summaryChanged, this, &AccountServices::summaryChanged);
    connect(&cloud, &VantorellCloud::emailReadyChanged, this, &AccountServices::emailReadyChanged);
    connect(&model_, &AppModel::googleAccountChanged, this, &AccountServices::googleAccountChanged);
    connect(&model_, &AppModel::isSigningInChanged, this, &AccountServices::signingInChanged);
    connect(&model_.googleAuthenticator(), &SystemWebAuthenticator::waitingChanged, this,
            &AccountServices::waitingForBrowserChanged);
}

bool AppAccountServices::hasSession() const
{
    return model_.cloud().hasSession();
}

bool AppAccountServices::sessionKnown() const
{
    return model_.cloud().sessionKnown();
}

std::optional<AccountServices::Summary> AppAccountServices::summary() const
{
    const auto& cloud = model_.cloud().summary();
    if (!cloud)
        return std::nullopt;
    // The 64-bit amounts are held to the range of int instead of wrapping: 3000000000 credits
    // become 2147483647.
    const auto toInt = [](qint64 value) {
        return int(std::clamp<qint64>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    };
    // The order must follow Summary's fields. The last three are all ints, so a swapped pair would
    // still compile.
    return Summary{cloud->email, cloud->name, toInt(cloud->credits), toInt(cloud->costs.clip), toInt(cloud->costs.song)};
}

bool AppAccountServices::emailReady() const
{
    return model_.cloud().emailReady();
}

std::optional<QString> AppAccountServices::googleEmail() const
{
    const auto account = model_.googleAccount();
    return account ? std::optional<QString>(account->email) : std::nullopt;
}

bool AppAccountServices::signingIn() const
{
    return model_.isSigningIn();
}

bool AppAccountServices::waitingForBrowser() const
{
    return model_.googleAuthenticator().isWaiting();
}

void AppAccountServices::cancelGoogleSignIn()
{
    model_.googleAuthenticator().cancel();
}

QCoro::Task<std::optional<QString>> AppAccountServices::signInWithGoogle(bool chooseAccount)
{
    // This object may be destroyed while the sign-in waits; after the co_await its members may be
    // used only if self is still set.
    QPointer<AppAccountServices> self(this);
    auto signingIn = model_.signInWithGoogle(chooseAccount);
    std::optional<QString> problem = co_await std::move(signingIn);
    // Without a sentence there is nothing to report. With this object gone, the caller still gets
    // the result, but no signal is sent.
    if (!self || !problem)
        co_return problem;
    // The login sheet shows it; a sign-in that the setup sheet started after the login sheet was
    // closed says it in the window.
    if (!model_.showingLogin())
        model_.say(*problem, true);
    // Listeners hear the sentence before the awaiting caller gets it as its result. The login
    // sheet can receive it both ways and then sets the same line twice.
    emit googleSignInFailed(*problem);
    co_return problem;
}

QCoro::Task<AccountServices::CodeReply> AppAccountServices::requestEmailCode(QString email)
{
    auto requesting = model_.cloud().requestEmailCode(std::move(email));
    const VantorellCloud::CodeReply reply = co_await std::move(requesting);
    co_return CodeReply{reply.message, reply.testCode};
}

QCoro::Task<std::optional<QString>> AppAccountServices::signIn(QMap<QString, QString> body)
{
    // The client's own task is returned without a co_await, so this object is not used again after
    // the call.
    return model_.cloud().signIn(std::move(body));
}

QCoro::Task<> AppAccountServices::refresh()
{
    return model_.cloud().refresh();
}

QCoro::Task<> AppAccountServices::checkServer()
{
    return model_.cloud().checkServer();
}

void AppAccountServices::signOut()
{
    // The account is cleared in the model and in the store before the session is ended.
    model_.setGoogleAccount(std::nullopt);
    GoogleAccountStore::save(std::nullopt, defaults_);
    model_.cloud().signOut();
}

QString AppAccountServices::clientIDSuffix() const
{
    return GoogleConfig::clientIDSuffix;
}

bool AppAccountServices::isValidClientID(const QString& id) const
{
    return GoogleConfig::isValid(id);
}

bool AppAccountServices::saveClientID(const QString& id)
{
    return GoogleConfig::save(id, defaults_);
}
