// The damaged-index notice in the real program's window at its smallest size, judged by captures
// of the virtual screen.
#include "Views/Program/ProgramEnvironment.h"
#include "Views/Program/XScreen.h"
#include "Views/Program/Xvfb.h"
#include "Views/Window/LibraryFixture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

namespace {

// Writes an index that holds everything a notice can say at once: in Windows-1252, with an entry
// that cannot be read (an id and a duration of the wrong type), an escape of half a character
// in the first name, and its last 200 bytes cut off.
void writeDamagedIndex(const QString& library)
{
    LibraryFixture::write(library, LibraryFixture::numbered(4), 1);
    QFile index(library + QStringLiteral("/index.json"));
    ASSERT_TRUE(index.open(QIODevice::ReadWrite));
    QJsonArray records = QJsonDocument::fromJson(index.readAll()).array();
    ASSERT_EQ(records.size(), 4);
    QJsonObject first = records[0].toObject();
    first[QStringLiteral("name")] = QStringLiteral("Caf\u00E9 door slam HALF");
    records[0] = first;
    QJsonObject spoiled = records[1].toObject();
    spoiled[QStringLiteral("id")] = 42;
    spoiled[QStringLiteral("duration")] = QStringLiteral("long");
    records[1] = spoiled;
    QByteArray bytes = QString::fromUtf8(QJsonDocument(records).toJson(QJsonDocument::Compact)).toLatin1();
    bytes.replace("HALF", "\\ud83d");
    bytes.chop(200);
    ASSERT_TRUE(index.resize(0));
    ASSERT_EQ(index.write(bytes), bytes.size());
}

// In the dark appearance or the light one, in a window of a width.
class ProgramDamagedIndexBannerTest : public ::testing::TestWithParam<std::tuple<bool, int>> {};

// Catches the damaged-index notice cut off before the name of the original in the real program:
// at the window's smallest size and at its first, the banner that says the most an index can
// need said takes more than the 560 px a short notice takes, staying inside the window (the
// headless table shows the whole sentence in such a banner). The banner is centred, so its
// symbol's place gives its width.
TEST_P(ProgramDamagedIndexBannerTest, TheLongestNoticeWidensTheBanner)
{
    if (!Xvfb::available())
        GTEST_SKIP() << "Xvfb is not installed";
    const auto [dark, width] = GetParam();
    const QSize size(width, width == 980 ? 640 : 740);
    Xvfb x;
    ASSERT_TRUE(x.start());
    XScreen screen(x.display());
    ASSERT_TRUE(screen.connected());

    QTemporaryDir home;
    writeDamagedIndex(home.filePath(QStringLiteral("data/Vantorell/Library")));
    if (HasFatalFailure())
        return;
    if (dark) {
        ASSERT_TRUE(QDir().mkpath(home.filePath(QStringLiteral("config/Vantorell"))));
        QFile conf(home.filePath(QStringLiteral("config/Vantorell/Vantorell.conf")));
        ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
        ASSERT_GT(conf.write("[General]\nappearance=Dark\n"), 0);
    }

    QProcess program;
    program.setProcessEnvironment(privateEnvironment(home.path(), x.display()));
    program.setStandardOutputFile(QProcess::nullDevice());
    program.setStandardErrorFile(home.filePath(QStringLiteral("errors.txt")));
    program.start(QStringLiteral(VANTORELL_PROGRAM_PATH), {QStringLiteral("-qwindowgeometry"), QStringLiteral("%1x%2").arg(size.width()).arg(size.height())});
    ASSERT_TRUE(program.waitForStarted(10000));
    const auto stop = killedAtEnd(program);
    const auto errors = [&home] { return textOf(home.filePath(QStringLiteral("errors.txt"))); };

    // The long waits bound a stuck program only.
    QElapsedTimer clock;
    clock.start();
    std::optional<QRect> window;
    std::optional<int> left;
    while (!left && clock.elapsed() < 600000 && program.state() == QProcess::Running) {
        window = screen.largestWindow();
        if (window) {
            if (const auto symbol = errorSymbol(screen.grab(QRect(window->left(), window->bottom() - 119, window->width(), 120))))
                left = symbol->left();
        }
        if (!left)
            QThread::msleep(20);
    }
    ASSERT_TRUE(left) << "the notice was never on screen\n" << errors();
    ASSERT_EQ(window->size(), size);
    // The symbol stands 18 px inside the banner, which stays 20 px inside the window; the banner
    // of a short notice is at most 619 px wide. Wider than 716 px, its symbol stands at less than
    // 150 px in the smallest window.
    EXPECT_GE(*left, 20 + 18 - 3) << "the banner goes past the window's edge";
    EXPECT_LT(*left, (width - 716) / 2 + 18) << "the banner keeps its short width";

    // A picture for people to look at, once the banner rests (the slide takes half a second).
    if (!qEnvironmentVariableIsEmpty("VANTORELL_TEST_SHOTS")) {
        QThread::msleep(1500);
        screen.grab(*window).save(qEnvironmentVariable("VANTORELL_TEST_SHOTS")
                                  + QStringLiteral("/damaged-index-%1-%2.png").arg(width).arg(dark ? "dark" : "light"));
    }
    EXPECT_EQ(program.state(), QProcess::Running) << errors();
}

INSTANTIATE_TEST_SUITE_P(Windows, ProgramDamagedIndexBannerTest,
                         ::testing::Combine(::testing::Bool(), ::testing::Values(980, 1180)),
                         [](const ::testing::TestParamInfo<std::tuple<bool, int>>& window) {
                             return std::string(std::get<0>(window.param) ? "dark" : "light") + "_"
                                    + std::to_string(std::get<1>(window.param));
                         });

} // namespace
