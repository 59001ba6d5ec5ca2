/*
 * Supplies the addresses for sign-in and the cloud service; current() returns one shared object by
 * reference, so a change to it shows in later reads.
 */
#include "Core/Accounts/AccountHosts.h"

AccountHosts AccountHosts::defaults()
{
    return AccountHosts{
        QUrl(QStringLiteral("https://accounts.google.com/o/oauth2/v2/auth")),
        QUrl(QStringLiteral("https://oauth2.googleapis.com/token")),
        {QStringLiteral("https://accounts.google.com"), QStringLiteral("accounts.google.com")},
        QUrl(QStringLiteral("https://cloud.vantorell.app/")),
    };
}

AccountHosts& AccountHosts::current()
{
    static AccountHosts hosts = defaults();
    return hosts;
}
