#pragma once

#include <QMap>
#include <QObject>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

// What the account screens and the Create screen use of the cloud account and of the Google
// sign-in: the session, the account summary with its balance, e-mail sign-in, the stored Google
// account and the Google client configuration. The program adapts its cloud client and Google
// sign-in to it; tests use a fake.
class AccountServices : public QObject {
    Q_OBJECT
public:
    // The signed-in account as the service describes it.
    struct Summary {
        QString email;
        std::optional<QString> name;
        int credits = 0;
        int clipCost = 1;
        int songCost = 2;
    };
    // The answer to a request for an e-mail code: a sentence for the user when it failed, and the
    // code itself when the service runs in test mode.
    struct CodeReply {
        std::optional<QString> message;
        std::optional<QString> testCode;
    };

    using QObject::QObject;

    // A cloud session token is stored.
    virtual bool hasSession() const = 0;
    // The keyring has said whether a session is stored; until then hasSession() is a guess.
    virtual bool sessionKnown() const = 0;
    virtual std::optional<Summary> summary() const = 0;
    // The service offers sign-in with an e-mailed code.
    virtual bool emailReady() const = 0;
    // The e-mail of the Google account the user signed in to the program with.
    virtual std::optional<QString> googleEmail() const = 0;

    // A Google sign-in runs, whoever started it (the login sheet, or the setup sheet's "Save and
    // Sign In"): from its start until its session request has its answer.
    virtual bool signingIn() const = 0;
    // A Google sign-in waits for the user's browser to send it back.
    virtual bool waitingForBrowser() const = 0;
    // Ends that wait as a cancel (the sign-in then returns nothing); nothing when none waits.
    virtual void cancelGoogleSignIn() = 0;
    // Signs in with Google; nothing when signed in, cancelled, already running or when no client
    // ID is configured (the setup sheet is then asked for); otherwise one sentence for the user,
    // which googleSignInFailed also carries to whoever did not start it.
    virtual QCoro::Task<std::optional<QString>> signInWithGoogle(bool chooseAccount) = 0;
    virtual QCoro::Task<CodeReply> requestEmailCode(QString email) = 0;
    // Opens a session with these pairs; nothing on success, else one sentence for the user.
    virtual QCoro::Task<std::optional<QString>> signIn(QMap<QString, QString> body) = 0;
    // Reloads the summary (nothing without a session).
    virtual QCoro::Task<> refresh() = 0;
    // Asks the service whether it offers e-mail sign-in.
    virtual QCoro::Task<> checkServer() = 0;
    // Forgets the Google account (also where it is stored) and ends the cloud session.
    virtual void signOut() = 0;

    // The fixed end of every Google client ID.
    virtual QString clientIDSuffix() const = 0;
    // Whether a (trimmed) text is a well-formed client ID.
    virtual bool isValidClientID(const QString& id) const = 0;
    // Trims id and stores it when well-formed; says whether it did.
    virtual bool saveClientID(const QString& id) = 0;

signals:
    void hasSessionChanged();
    void sessionKnownChanged();
    void summaryChanged();
    void emailReadyChanged();
    void signingInChanged();
    void waitingForBrowserChanged();
    // A Google sign-in ended with this sentence for the user, whoever started it.
    void googleSignInFailed(const QString& sentence);
    void googleAccountChanged();
};
