#pragma once

#include "Core/Accounts/GoogleSignIn.h"

#include <QJsonDocument>
#include <QJsonObject>

// An unsigned JSON Web Token with these claims (the signature piece is a placeholder).
inline QString testIDToken(const QJsonObject& claims)
{
    const QString header = PKCE::base64URL(R"({"alg":"none","typ":"JWT"})");
    return header + QLatin1Char('.') + PKCE::base64URL(QJsonDocument(claims).toJson(QJsonDocument::Compact))
           + QStringLiteral(".c2ln");
}

inline const QString testClientID = QStringLiteral("123456789-abc") + GoogleConfig::clientIDSuffix;
