#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

class UserDefaults;

// Where the program finds the OAuth client ID of Google sign-in, and what a well-formed one is.
namespace GoogleConfig {

// The fixed end of the client IDs Google gives installed applications.
inline const QString clientIDSuffix = QStringLiteral(".apps.googleusercontent.com");
inline const QString environmentVariable = QStringLiteral("VANTORELL_GOOGLE_CLIENT_ID");
inline const QString defaultsKey = QStringLiteral("googleClientID");
inline const QString resourceFileName = QStringLiteral("GoogleClientID.txt");
// Where the file is read, relative to the program's folder, in this order: beside the program,
// then the share folder of an installed copy. The build copies resources/GoogleClientID.txt of
// the source tree beside the program when it is there.
inline const QStringList resourceFolders{QStringLiteral("."), QStringLiteral("../share/vantorell")};

// The places a client ID may come from, read in this order; each may be absent.
struct Sources {
    std::optional<QString> environment;
    // The value built into this copy of the program.
    std::optional<QString> builtIn;
    // The text of the file "GoogleClientID.txt" shipped with the program.
    std::optional<QString> resourceFile;
    // The user default "googleClientID".
    std::optional<QString> userDefault;

    // The sources of the running program.
    static Sources current(UserDefaults& defaults);
};

// The first well-formed candidate, each trimmed of white space at both ends; read afresh each time.
std::optional<QString> clientID(const Sources& sources);
std::optional<QString> clientID(UserDefaults& defaults);
// Ends with the suffix, has at least 9 characters before it, and holds no white space.
bool isValid(const QString& id);
// Trims id and, when well-formed, stores it under "googleClientID"; true when stored.
bool save(const QString& id, UserDefaults& defaults);

// The scheme Google redirects installed applications to: the client ID reversed.
QString callbackScheme(const QString& clientID);
QString redirectURI(const QString& clientID);

} // namespace GoogleConfig

// The Google account signed in to the program, as it is shown.
struct GoogleAccount {
    QString name;
    QString email;
    std::optional<QUrl> pictureURL;

    bool operator==(const GoogleAccount&) const = default;

    // {"name", "email", "pictureURL" (left out without a picture)}.
    QByteArray toJson() const;
    // Needs "name" and "email" as strings; "pictureURL" may be absent or null.
    static std::optional<GoogleAccount> fromJson(const QByteArray& data);
};

// The signed-in Google account across runs, under the user default "googleAccount".
namespace GoogleAccountStore {

inline const QString key = QStringLiteral("googleAccount");

// Nothing when absent or unreadable (unreadable data is left in place).
std::optional<GoogleAccount> load(UserDefaults& defaults);
// Stores the account, or forgets it when there is none.
void save(const std::optional<GoogleAccount>& account, UserDefaults& defaults);

} // namespace GoogleAccountStore
