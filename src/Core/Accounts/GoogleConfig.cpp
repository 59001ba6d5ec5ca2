/*
 * Finds a usable Google client ID and keeps the signed-in account between runs. Sources::current()
 * gathers the candidates, and clientID() takes the first that isValid() accepts, so a malformed
 * one gives way to the next source. An ID stored by save() is the last one considered and is used
 * only when the other three give nothing valid. The account travels as compact JSON between
 * GoogleAccount and the user defaults.
 */
#include "Core/Accounts/GoogleConfig.h"

#include "Platform/Text.h"
#include "Platform/UserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>

#include <algorithm>

#ifndef VANTORELL_GOOGLE_CLIENT_ID_BUILTIN
#define VANTORELL_GOOGLE_CLIENT_ID_BUILTIN ""
#endif

namespace GoogleConfig {

namespace {

// The text of a file as strict UTF-8; nothing when missing, unreadable or not UTF-8.
std::optional<QString> readUtf8(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace

Sources Sources::current(UserDefaults& defaults)
{
    Sources sources;
    // A variable that is set but empty still becomes a candidate; it fails isValid() later, and
    // the search goes on.
    if (qEnvironmentVariableIsSet(environmentVariable.toUtf8().constData()))
        sources.environment = qEnvironmentVariable(environmentVariable.toUtf8().constData());
    if (const QString builtIn = QStringLiteral(VANTORELL_GOOGLE_CLIENT_ID_BUILTIN); !builtIn.isEmpty())
        sources.builtIn = builtIn;
    const QDir appDir(QCoreApplication::applicationDirPath());
    for (const QString& folder : resourceFolders) {
        // The first file that can be read ends the search, even if its text turns out not to be a
        // valid ID.
        if (auto text = readUtf8(QDir::cleanPath(appDir.filePath(folder + u'/' + resourceFileName)))) {
            sources.resourceFile = std::move(text);
            break;
        }
    }
    const auto stored = defaults.string(defaultsKey);
    if (stored.has())
        sources.userDefault = stored.value;
    return sources;
}

std::optional<QString> clientID(const Sources& sources)
{
    for (const auto* candidate : {&sources.environment, &sources.builtIn, &sources.resourceFile, &sources.userDefault}) {
        if (!*candidate)
            continue;
        // Trimming comes first because isValid() refuses white space anywhere, and a text file
        // often ends with a line break.
        const QString trimmed = (*candidate)->trimmed();
        if (isValid(trimmed))
            return trimmed;
    }
    return std::nullopt;
}

std::optional<QString> clientID(UserDefaults& defaults)
{
    return clientID(Sources::current(defaults));
}

bool isValid(const QString& id)
{
    if (!id.endsWith(clientIDSuffix))
        return false;
    // The suffix has 27 characters, so the shortest accepted ID has 36.
    if (Text::graphemeCount(id) < Text::graphemeCount(clientIDSuffix) + 9)
        return false;
    for (const QChar c : id) {
        if (c.isSpace())
            return false;
    }
    return true;
}

bool save(const QString& id, UserDefaults& defaults)
{
    const QString trimmed = id.trimmed();
    if (!isValid(trimmed))
        return false;
    defaults.setString(defaultsKey, trimmed);
    return true;
}

// Expects an ID that passed isValid(), since the suffix is cut off by length without a check. For
// example, 123456789-abc.apps.googleusercontent.com becomes
// com.googleusercontent.apps.123456789-abc.
QString callbackScheme(const QString& clientID)
{
    // Without its leading dot the suffix splits into three labels; with the dot, an empty fourth
    // would end up as a stray dot in the scheme.
    QStringList labels = clientIDSuffix.mid(1).split(QLatin1Char('.'));
    std::reverse(labels.begin(), labels.end());
    return labels.join(QLatin1Char('.')) + QLatin1Char('.') + clientID.left(clientID.size() - clientIDSuffix.size());
}

// The authorisation request and the token request must name the same redirect address, so both
// take it from here.
QString redirectURI(const QString& clientID)
{
    return callbackScheme(clientID) + QStringLiteral(":/oauth2redirect");
}

} // namespace GoogleConfig

QByteArray GoogleAccount::toJson() const
{
    QJsonObject object{{QStringLiteral("name"), name}, {QStringLiteral("email"), email}};
    // Written fully encoded, to suit the strict parsing in fromJson().
    if (pictureURL)
        object.insert(QStringLiteral("pictureURL"), pictureURL->toString(QUrl::FullyEncoded));
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<GoogleAccount> GoogleAccount::fromJson(const QByteArray& data)
{
    const QJsonDocument document = QJsonDocument::fromJson(data);
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue name = object.value(QStringLiteral("name"));
    const QJsonValue email = object.value(QStringLiteral("email"));
    const QJsonValue picture = object.value(QStringLiteral("pictureURL"));
    if (!name.isString() || !email.isString())
        return std::nullopt;
    // Stored before names were cleaned on their way in: cleaned on the way out as well.
    GoogleAccount account{Text::shownLine(name.toString()), Text::shownLine(email.toString()), std::nullopt};
    // An absent or null picture is fine, but one of another type or with an invalid URL rejects
    // the whole account.
    if (picture.isString()) {
        const QUrl url(picture.toString(), QUrl::StrictMode);
        if (!url.isValid())
            return std::nullopt;
        account.pictureURL = url;
    } else if (!picture.isUndefined() && !picture.isNull()) {
        return std::nullopt;
    }
    return account;
}

namespace GoogleAccountStore {

std::optional<GoogleAccount> load(UserDefaults& defaults)
{
    const auto stored = defaults.data(key);
    if (!stored.has())
        return std::nullopt;
    return GoogleAccount::fromJson(stored.value);
}

void save(const std::optional<GoogleAccount>& account, UserDefaults& defaults)
{
    if (account)
        defaults.setData(key, account->toJson());
    else
        defaults.remove(key);
}

} // namespace GoogleAccountStore
