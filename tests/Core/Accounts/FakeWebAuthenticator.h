#pragma once

#include "Platform/WebAuthenticator.h"

#include <QList>
#include <QUrl>
#include <QUrlQuery>

#include <functional>

// A browser that answers each page at once with a scripted redirect, built from the page's address
// (so a script can echo the state it was sent).
class FakeWebAuthenticator final : public WebAuthenticator {
public:
    std::function<QUrl(const QUrl& page)> answer;
    // Thrown instead of answering, when set.
    std::function<void()> fail;
    QList<QUrl> pages;
    QList<QString> schemes;

    QCoro::Task<QUrl> authenticate(QUrl url, QString callbackScheme) override
    {
        pages << url;
        schemes << callbackScheme;
        if (fail)
            fail();
        co_return answer(url);
    }

    // A redirect carrying the page's own state and the given code.
    static QUrl redirectWithCode(const QUrl& page, const QString& code)
    {
        const QString state = QUrlQuery(page).queryItemValue(QStringLiteral("state"));
        QUrl redirect(QUrlQuery(page).queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
        redirect.setQuery(QStringLiteral("state=%1&code=%2").arg(state, code));
        return redirect;
    }
};
