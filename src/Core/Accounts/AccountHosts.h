#pragma once

#include <QStringList>
#include <QUrl>

// Every outside host the account services talk to, in one place. The program uses the published
// defaults; tests point them at servers on 127.0.0.1.
struct AccountHosts {
    // Google's OAuth 2.0 authorisation endpoint (path "/o/oauth2/v2/auth").
    QUrl googleAuthorization;
    // Google's token endpoint (path "/token").
    QUrl googleToken;
    // The issuer identifiers an ID token may name: the HTTPS form and the bare host.
    QStringList googleIssuers;
    // The cloud service's base; request paths are appended to it.
    QUrl cloudBase;

    static AccountHosts defaults();
    // The hosts in use; the defaults unless a test replaced them.
    static AccountHosts& current();
};
