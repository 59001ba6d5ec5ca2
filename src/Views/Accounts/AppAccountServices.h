/*
 * Declares the AccountServices that stands on the app model. It keeps no account state of its own,
 * so its answers follow the model without any syncing.
 */
#pragma once

#include "Views/Accounts/AccountServices.h"

class AppModel;
class UserDefaults;

// The account services of the running program: the app model's cloud client, its Google sign-in
// and the stored Google account and client ID.
class AppAccountServices final : public AccountServices {
    Q_OBJECT
public:
    // Both references are kept for the object's whole life, so model and defaults must outlive it;
    // parent owns it in the usual Qt way.
    AppAccountServices(AppModel& model, UserDefaults& defaults, QObject* parent = nullptr);

    bool hasSession() const override;
    bool sessionKnown() const override;
    std::optional<Summary> summary() const override;
    bool emailReady() const override;
    std::optional<QString> googleEmail() const override;

    bool signingIn() const override;
    bool waitingForBrowser() const override;
    void cancelGoogleSignIn() override;
    QCoro::Task<std::optional<QString>> signInWithGoogle(bool chooseAccount) override;
    QCoro::Task<CodeReply> requestEmailCode(QString email) override;
    QCoro::Task<std::optional<QString>> signIn(QMap<QString, QString> body) override;
    QCoro::Task<> refresh() override;
    QCoro::Task<> checkServer() override;
    void signOut() override;

    QString clientIDSuffix() const override;
    bool isValidClientID(const QString& id) const override;
    bool saveClientID(const QString& id) override;

private:
    // Not owned; the source of the session, summary and sign-in state.
    AppModel& model_;
    // Not owned; signOut() and saveClientID() write to it.
    UserDefaults& defaults_;
};
