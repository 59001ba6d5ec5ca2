#include "GlibLaunch.h"
#include "Platform/Clock.h"
#include "Platform/WebAuthenticator.h"
#include "support/Coro.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <sys/stat.h>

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
        // The event loop keeps running so the waiting side can answer. The bound is generous: on a
        // loaded machine the program takes a while just to start.
        (void)QTest::qWaitFor([&] { return program.state() == QProcess::NotRunning; }, 120000);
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

// Catches a wait for a browser tab the user closed that never ends, and an older wait's limit
// ending the newer sign-in.
TEST_F(WebAuthenticatorTest, aBrowserThatNeverAnswersEndsAtTheLimit)
{
    ManualClock clock;
    options.clock = &clock;
    options.serverName = runtime.filePath(QStringLiteral("signin"));
    SystemWebAuthenticator authenticator(options);
    constexpr qint64 limit = SystemWebAuthenticator::waitLimitMs;
    auto first = authenticator.authenticate(QUrl("https://example.com/a"), scheme);
    clock.advance(limit / 2);
    auto second = authenticator.authenticate(QUrl("https://example.com/b"), scheme);
    EXPECT_THROW(await(std::move(first)), WebAuthenticator::Cancelled);
    clock.advance(limit / 2);
    EXPECT_TRUE(authenticator.isWaiting()) << "the first wait's limit ended the second";
    clock.advance(limit / 2 - 1);
    EXPECT_TRUE(authenticator.isWaiting());
    clock.advance(1);
    EXPECT_FALSE(authenticator.isWaiting());
    try {
        await(std::move(second));
        ADD_FAILURE() << "the wait did not end";
    } catch (const WebAuthenticator::NotFinished& error) {
        EXPECT_EQ(error.sentence(),
                  QString::fromUtf8("The sign-in wasn\u2019t finished in the browser. Try again when you\u2019re ready."));
    }
}

// Catches idle connections to the sign-in socket piling up forever: more than may wait drops the
// oldest at once, a real hand-over still gets through, and silence for the limit drops the rest.
TEST_F(WebAuthenticatorTest, idleConnectionsAreDroppedAndBounded)
{
    ManualClock clock;
    options.clock = &clock;
    options.serverName = runtime.filePath(QStringLiteral("signin"));
    SystemWebAuthenticator authenticator(options);
    auto waiting = authenticator.authenticate(QUrl("https://example.com/a"), scheme);

    constexpr int most = SystemWebAuthenticator::mostWaitingConnections;
    std::vector<std::unique_ptr<QLocalSocket>> idle;
    const auto connected = [&idle] {
        return std::count_if(idle.begin(), idle.end(),
                             [](const auto& s) { return s->state() == QLocalSocket::ConnectedState; });
    };
    for (int i = 0; i < most + 4; ++i) {
        idle.push_back(std::make_unique<QLocalSocket>());
        idle.back()->connectToServer(options.serverName);
        QTest::qWait(5); // accepted in order
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return connected() == most; }, 60000)) << connected();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(idle[i]->state(), QLocalSocket::UnconnectedState) << i;

    QLocalSocket handOver;
    handOver.connectToServer(options.serverName);
    const QString redirect = scheme + QStringLiteral(":/oauth2redirect?code=1");
    handOver.write(redirect.toUtf8() + '\n');
    ASSERT_TRUE(QTest::qWaitFor([&] { return handOver.canReadLine(); }, 60000));
    EXPECT_EQ(handOver.readLine(), QByteArray("ok\n"));
    EXPECT_EQ(await(std::move(waiting)), QUrl(redirect));

    clock.advance(SystemWebAuthenticator::idleLimitMs - 1);
    QTest::qWait(20);
    EXPECT_GT(connected(), 0);
    clock.advance(1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return connected() == 0; }, 60000)) << connected();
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

namespace {

QString listPath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)).filePath(QStringLiteral("mimeapps.list"));
}

QByteArray readBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

void removeList()
{
    QFile::remove(listPath());
    QDir(listPath()).removeRecursively();
}

} // namespace

// Catches the user's default applications rewritten beyond the scheme's own line: other bytes
// (CR LF endings, a last line without one, other sections) stay as they were, a repeat of the
// key goes, the file's mode stays, and through a link the linked file is edited.
TEST(RedirectHandOver, editsOnlyTheSchemesLine)
{
    removeList();
    QTemporaryDir elsewhere;
    const QString real = elsewhere.filePath(QStringLiteral("mimeapps.list"));
    const QByteArray key = "x-scheme-handler/" + scheme.toUtf8();
    const QByteArray head = "# mine\r\n[Added Associations]\r\n" + key + "=other.desktop;\r\n\r\n[Default Applications]\r\n";
    const QByteArray tail = "text/html=browser.desktop;\r\nimage/png=caf\xc3\xa9.desktop;";
    writeBytes(real, head + key + "=old.desktop;\r\n" + "text/plain=editor.desktop;\r\n " + key + " = again.desktop;\r\n" + tail);
    ASSERT_EQ(::chmod(QFile::encodeName(real).constData(), 0640), 0);
    QDir().mkpath(QFileInfo(listPath()).absolutePath());
    ASSERT_TRUE(QFile::link(real, listPath()));

    QString error;
    EXPECT_TRUE(RedirectHandOver::registerScheme(scheme, QStringLiteral("/opt/vantorell"), &error)) << error.toStdString();
    EXPECT_EQ(readBytes(real), head + key + "=vantorell-signin.desktop;\r\ntext/plain=editor.desktop;\r\n" + tail);
    EXPECT_TRUE(QFileInfo(listPath()).isSymLink());
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(real).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);

    // Without the section, it is added at the end and nothing else changes.
    QFile::remove(listPath());
    writeBytes(listPath(), "[Added Associations]\ntext/plain=editor.desktop;");
    EXPECT_TRUE(RedirectHandOver::registerScheme(scheme, QStringLiteral("/opt/vantorell")));
    EXPECT_EQ(readBytes(listPath()),
              "[Added Associations]\ntext/plain=editor.desktop;\n\n[Default Applications]\n" + key + "=vantorell-signin.desktop;\n");
    removeList();
}

// Catches a mimeapps.list that cannot be read or decoded being replaced by a file holding one
// line (the user's default applications gone): it stays as it is and the sign-in says why.
TEST(RedirectHandOver, leavesAnUnreadableListAlone)
{
    struct Case {
        const char* name;
        std::function<void()> make;
        const char* reason;
    };
    const QByteArray latin1 = "[Default Applications]\ntext/plain=caf\xe9.desktop;\n";
    const Case cases[] = {
        {"not UTF-8", [&] { writeBytes(listPath(), latin1); }, "isn\u2019t UTF-8 text"},
        {"a folder in its place", [] { QDir().mkpath(listPath()); }, "can\u2019t be read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        removeList();
        c.make();
        QString error;
        EXPECT_FALSE(RedirectHandOver::registerScheme(scheme, QStringLiteral("/opt/vantorell"), &error));
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.reason))) << error.toStdString();
        if (QFileInfo(listPath()).isFile())
            EXPECT_EQ(readBytes(listPath()), latin1);
        else
            EXPECT_TRUE(QFileInfo(listPath()).isDir());
    }

    // The sign-in ends before the browser opens, with the reason.
    removeList();
    writeBytes(listPath(), latin1);
    QTemporaryDir runtime;
    SystemWebAuthenticator::Options options;
    bool opened = false;
    options.openBrowser = [&opened](const QUrl&) { return opened = true; };
    options.serverName = runtime.filePath(QStringLiteral("signin"));
    SystemWebAuthenticator authenticator(options);
    try {
        await(authenticator.authenticate(QUrl("https://example.com/a"), scheme));
        ADD_FAILURE() << "the sign-in started";
    } catch (const WebAuthenticator::CouldNotRegister& e) {
        EXPECT_TRUE(e.sentence().startsWith(QStringLiteral("The sign-in couldn\u2019t start: its link scheme couldn\u2019t be registered (")))
            << e.sentence().toStdString();
    }
    EXPECT_FALSE(opened);
    EXPECT_EQ(readBytes(listPath()), latin1);
    removeList();
}

// Catches Exec quoting that GLib reads differently from the path written (a backslash became
// "\ " before): GLib's own launcher starts the sign-in entry, and the program it runs records
// the path it was started as and the address it was given. (A "%" is written "%%" as the format
// says, but GLib looks for the program under that written name and refuses the entry, whatever
// the quoting: no such path is tried here.)
TEST(RedirectHandOver, glibStartsTheEntrysProgramWithTheAddress)
{
    QTemporaryDir root;
    const QString record = root.filePath(QStringLiteral("started"));
    const QString folders[] = {
        QStringLiteral("back\\slash"), QStringLiteral("with space"), QStringLiteral("quote\"d"),
        QStringLiteral("dollar$HOME"), QStringLiteral("tick`s"),
        QStringLiteral("\u0635\u0648\u062A tab\there"), QStringLiteral("line\nbreak"), QStringLiteral("plain-name_1.2"),
    };
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const QString entry = QDir(data).filePath(QStringLiteral("applications/vantorell-signin.desktop"));
    const QString address = scheme + QStringLiteral(":/oauth2redirect?state=s&code=4/0A%2Bc");
    for (const QString& folder : folders) {
        SCOPED_TRACE(folder.toStdString());
        const QString program = root.filePath(folder) + QStringLiteral("/vantorell");
        ASSERT_TRUE(QDir().mkpath(QFileInfo(program).absolutePath()));
        writeBytes(program, "#!/bin/sh\nprintf '%s\\n%s' \"$0\" \"$1\" > '" + record.toUtf8() + "'\n");
        ASSERT_EQ(::chmod(QFile::encodeName(program).constData(), 0755), 0);
        QFile::remove(record);
        ASSERT_TRUE(RedirectHandOver::registerScheme(scheme, program));
        std::string error;
        ASSERT_TRUE(launchWithGlib(QFile::encodeName(entry).toStdString(), address.toStdString(), error)) << error;
        // The whole record, however the shell's writes come.
        const QString expected = program + QLatin1Char('\n') + address;
        EXPECT_TRUE(QTest::qWaitFor([&] { return QString::fromUtf8(readBytes(record)) == expected; }, 60000))
            << QString::fromUtf8(readBytes(record)).toStdString();
    }
    removeList();
}

} // namespace
