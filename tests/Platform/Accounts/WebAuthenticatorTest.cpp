#include "Platform/WebAuthenticator.h"
#include "support/Coro.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

const QString scheme = QStringLiteral("com.googleusercontent.apps.123456789-abc");

QString readText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

class WebAuthenticatorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The hand-over socket lives in the runtime folder, which the second copy finds the same way.
        ASSERT_TRUE(runtime.isValid());
        QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
        options.openBrowser = [this](const QUrl& url) {
            opened << url;
            return browserOpens;
        };
        options.registerScheme = [this](const QString& s) { registered << s; };
    }

    // Starts the program as the browser would and waits for it to end; its exit status.
    int handOver(const QString& address)
    {
        QProcess program;
        program.start(QStringLiteral(VANTORELL_PROGRAM_PATH), {address});
        EXPECT_TRUE(program.waitForStarted(10000));
        // The event loop keeps running so the waiting side can answer.
        for (int i = 0; i < 1000 && program.state() != QProcess::NotRunning; ++i)
            QTest::qWait(20);
        EXPECT_EQ(program.state(), QProcess::NotRunning) << program.readAllStandardError().toStdString();
        return program.exitCode();
    }

    QTemporaryDir runtime;
    SystemWebAuthenticator::Options options;
    QList<QUrl> opened;
    QStringList registered;
    bool browserOpens = true;
};

// Catches a redirect that never reaches the waiting sign-in, and a second copy that does not exit.
TEST_F(WebAuthenticatorTest, secondCopyOfTheProgramHandsTheRedirectOver)
{
    SystemWebAuthenticator authenticator(options);
    const QUrl page(QStringLiteral("https://accounts.example.com/o/oauth2/v2/auth?state=s"));
    auto waiting = authenticator.authenticate(page, scheme);
    EXPECT_TRUE(authenticator.isWaiting());
    EXPECT_EQ(opened, QList<QUrl>{page});
    EXPECT_EQ(registered, QStringList{scheme});

    const QString redirect = scheme + QStringLiteral(":/oauth2redirect?state=s&code=4/0Ab%2Bc");
    EXPECT_EQ(handOver(redirect), 0);
    EXPECT_FALSE(authenticator.isWaiting());
    EXPECT_EQ(await(std::move(waiting)), QUrl(redirect));

    // With nothing waiting the copy says so and fails.
    EXPECT_EQ(handOver(redirect), 1);
}

// Catches a sign-in left waiting forever: cancelling ends it, and a newer sign-in ends an older one.
TEST_F(WebAuthenticatorTest, cancelEndsTheWait)
{
    SystemWebAuthenticator authenticator(options);
    auto first = authenticator.authenticate(QUrl("https://example.com/a"), scheme);
    auto second = authenticator.authenticate(QUrl("https://example.com/b"), scheme);
    EXPECT_THROW(await(std::move(first)), WebAuthenticator::Cancelled);
    EXPECT_FALSE(authenticator.deliver(QUrl("other.scheme:/x")));
    EXPECT_TRUE(authenticator.isWaiting());
    authenticator.cancel();
    EXPECT_THROW(await(std::move(second)), WebAuthenticator::Cancelled);

    browserOpens = false;
    SystemWebAuthenticator closed(options);
    EXPECT_THROW(await(closed.authenticate(QUrl("https://example.com/c"), scheme)), WebAuthenticator::CouldNotOpen);
    EXPECT_FALSE(closed.isWaiting());
}

// Catches a handler entry that starts the wrong program, and mimeapps.list lines lost or repeated.
TEST(RedirectHandOver, registersTheSchemeAndKeepsOtherHandlers)
{
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    QDir().mkpath(config);
    const QString list = QDir(config).filePath(QStringLiteral("mimeapps.list"));
    {
        QFile file(list);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[Added Associations]\ntext/plain=editor.desktop;\n\n[Default Applications]\n"
                   "x-scheme-handler/https=browser.desktop;\n");
    }
    EXPECT_TRUE(RedirectHandOver::registerScheme(QStringLiteral("com.example.old"), QStringLiteral("/opt/My \"App\"/vantorell")));
    EXPECT_TRUE(RedirectHandOver::registerScheme(scheme, QStringLiteral("/opt/My \"App\"/vantorell")));
    EXPECT_TRUE(RedirectHandOver::registerScheme(scheme, QStringLiteral("/opt/My \"App\"/vantorell")));
    EXPECT_FALSE(RedirectHandOver::registerScheme(QStringLiteral("bad scheme;rm"), QStringLiteral("/x")));
    EXPECT_FALSE(RedirectHandOver::registerScheme(QStringLiteral("https"), QStringLiteral("/x")));

    const QString text = readText(list);
    EXPECT_TRUE(text.contains(QStringLiteral("text/plain=editor.desktop;")));
    EXPECT_TRUE(text.contains(QStringLiteral("x-scheme-handler/https=browser.desktop;")));
    EXPECT_EQ(text.count(QStringLiteral("x-scheme-handler/") + scheme + QStringLiteral("=vantorell-signin.desktop;")), 1);

    const QString entry = readText(QDir(data).filePath(QStringLiteral("applications/vantorell-signin.desktop")));
    EXPECT_TRUE(entry.contains(QStringLiteral("Exec=\"/opt/My \\\\\"App\\\\\"/vantorell\" %u\n"))) << entry.toStdString();
    EXPECT_TRUE(entry.contains(QStringLiteral("MimeType=x-scheme-handler/") + scheme + QStringLiteral(";\n")));
}

// Catches ordinary arguments taken for a redirect (the program would exit instead of starting).
TEST(RedirectHandOver, onlyACustomSchemeAddressIsForwarded)
{
    QByteArray program("vantorell"), file("/home/me/sound.wav"), web("https://example.com/x"), option("--selftest");
    char* plain[] = {program.data(), file.data(), web.data(), option.data()};
    EXPECT_EQ(RedirectHandOver::forwardIfRedirect(4, plain, QStringLiteral("/nonexistent/socket")), std::nullopt);

    QByteArray redirect = (scheme + QStringLiteral(":/oauth2redirect?code=1")).toUtf8();
    char* withRedirect[] = {program.data(), redirect.data()};
    EXPECT_EQ(RedirectHandOver::forwardIfRedirect(2, withRedirect, QStringLiteral("/nonexistent/socket")), 1);
}

} // namespace
