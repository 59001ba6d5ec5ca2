// The real program over a library index that an earlier version wrote: names in raw UTF-8.
#include "Views/Program/EditorName.h"
#include "Views/Program/Keyboard.h"
#include "Views/Program/ProgramEnvironment.h"
#include "Views/Program/XScreen.h"
#include "Views/Program/Xvfb.h"
#include "Views/Window/LibraryFixture.h"
#include "support/Wait.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>

namespace {

const int minutes5 = 300000;

// The keysyms of the keys pressed here.
enum : xcb_keysym_t { returnKey = 0xff0d, controlKey = 0xffe3 };

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QStringList keptAside(const QString& library)
{
    return QDir(library).entryList({QStringLiteral("index.json.unreadable-*")}, QDir::Files, QDir::Name);
}

// Starts the program over the private home on the display and waits until it has listed its
// library; its errors go to errors.txt in home.
bool startListed(QProcess& program, const QString& home, const QString& display)
{
    return startListed(program, privateEnvironment(home, display), home + QStringLiteral("/errors.txt"), minutes5);
}

// Ends the program as the desktop does at logout; false when it did not end normally. Its status
// is not judged: on a starved machine the program's own watch may end it.
bool quit(QProcess& program)
{
    signalProcess(program.processId(), SIGTERM);
    return program.waitForFinished(minutes5) && program.exitStatus() == QProcess::NormalExit;
}

// The bottom of the window, where the notice banner rests.
QRect bannerStrip(const QRect& window)
{
    return QRect(window.left(), window.bottom() - 119, window.width(), 120);
}

// The first line of the error banner's text, once the banner has faded in whole (its symbol
// shows its own orange, unblended) and stands still (two captures of the bottom of the window a
// fifth of a second apart agree): its dark pixels, from the banner's symbol, beside which the text
// is drawn in dark type, its two lines above and below the symbol's middle. A null image when no
// banner shows.
QImage restingFirstLine(XScreen& screen, const QRect& window)
{
    QImage strip;
    std::optional<QRect> symbol;
    const auto opaque = [&] {
        int pure = 0;
        for (int y = symbol->top(); y <= symbol->bottom(); ++y)
            for (int x = symbol->left(); x <= symbol->right(); ++x)
                pure += (strip.pixel(x, y) & 0xffffff) == 0xff9500;
        return pure >= 20;
    };
    const bool resting = waitUntil(
        [&] {
            const QImage first = screen.grab(bannerStrip(window));
            QTest::qWait(200);
            strip = screen.grab(bannerStrip(window));
            symbol = errorSymbol(strip);
            return symbol && strip == first && opaque();
        },
        minutes5);
    if (!resting)
        return {};
    const int middle = symbol->center().y();
    QImage line(600, 18, QImage::Format_Grayscale8);
    line.fill(Qt::white);
    for (int y = 0; y < line.height(); ++y)
        for (int x = 0; x < line.width() && symbol->left() + x < strip.width(); ++x)
            if (const QRgb c = strip.pixel(symbol->left() + x, middle - line.height() + y);
                qRed(c) < 90 && qGreen(c) < 90 && qBlue(c) < 90)
                line.scanLine(y)[x] = 0;
    return line;
}

// How many pixels of two pictures of a line of text differ, and how many are dark in either.
std::pair<int, int> difference(const QImage& a, const QImage& b)
{
    int differ = 0;
    int dark = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const bool inA = a.constScanLine(y)[x] == 0;
            const bool inB = b.constScanLine(y)[x] == 0;
            differ += inA != inB;
            dark += inA || inB;
        }
    return {differ, dark};
}

// Catches a UTF-8 index taken for Windows-1252 at the start because its names hold letters that
// whole languages write inside words ("ə", "ɔ", "ʊ"), and rewritten in mojibake: through two starts
// and quits, the window shows no error notice, the index stays byte for byte and nothing is kept
// aside.
TEST(ProgramIndexEncodingTest, AUtf8IndexStaysByteForByteThroughStartsAndQuits)
{
    if (!Xvfb::available())
        GTEST_SKIP() << "Xvfb is not installed";
    Xvfb x;
    ASSERT_TRUE(x.start());
    XScreen screen(x.display());
    ASSERT_TRUE(screen.connected());

    QTemporaryDir home;
    const QString library = home.filePath(QStringLiteral("data/Vantorell/Library"));
    QList<LibraryFixture::Sound> sounds;
    for (const char* name : {"Rain on tin roof", "Məktəb zəngi", "Nsuo tɔ", "sound [saʊnd]", "Ocean 🌊", "Door slam"})
        sounds << LibraryFixture::sound(QString::fromUtf8(name), 1.0, {QStringLiteral("test")});
    LibraryFixture::write(library, sounds, 1);
    const QString index = QDir(library).filePath(QStringLiteral("index.json"));
    const QByteArray original = contents(index);
    ASSERT_TRUE(original.contains("\"M\xC9\x99kt\xC9\x99" "b z\xC9\x99ngi\"")) << "written raw";
    const QStringList files = QDir(library).entryList(QDir::Files);

    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE("start " + std::to_string(run));
        QProcess program;
        const auto stop = killedAtEnd(program);
        const auto errors = [&home] { return textOf(home.filePath(QStringLiteral("errors.txt"))); };
        ASSERT_TRUE(startListed(program, home.path(), x.display())) << errors();

        EXPECT_EQ(contents(index), original) << "rewritten at the start";
        const std::optional<QRect> window = screen.largestWindow();
        ASSERT_TRUE(window);
        EXPECT_FALSE(showsErrorBanner(screen.grab(bannerStrip(*window))));
        if (!qEnvironmentVariableIsEmpty("VANTORELL_TEST_SHOTS"))
            screen.grab(*window).save(qEnvironmentVariable("VANTORELL_TEST_SHOTS")
                                      + QStringLiteral("/utf8-index-%1.png").arg(run));

        EXPECT_TRUE(quit(program)) << errors();
        EXPECT_EQ(contents(index), original) << "rewritten by the end";
        EXPECT_EQ(QDir(library).entryList(QDir::Files), files) << "a file kept aside or moved";
    }
}

// Catches a UTF-8 index with one damaged byte taken for Windows-1252 because its names hold
// letters that UTF-8 makes of an 8-bit text's accented capital and the symbol after it ("ə" is
// "É™"), and every name rewritten in mojibake: 40 Azerbaijani names and an English one with a
// stray byte. At the start the notice says that characters could not be read (its first line as
// that notice's shows it for an index whose damage reads the same whatever its names hold, a lone
// half of a surrogate pair); another sound renamed in the editor's name field, the program ended
// and started again, the index holds every other record byte for byte as written, the stray byte
// alone replaced by U+FFFD, and the original is kept aside byte for byte, once.
TEST(ProgramIndexEncodingTest, AUtf8IndexWithADamagedByteKeepsItsNamesThroughARenameAndARestart)
{
    if (!Xvfb::available())
        GTEST_SKIP() << "Xvfb is not installed";
    Xvfb x;
    ASSERT_TRUE(x.start());
    XScreen screen(x.display());
    ASSERT_TRUE(screen.connected());
    Keyboard keyboard(screen);
    ASSERT_TRUE(keyboard.ready()) << "the X server has no XTEST extension";

    // The sound open at the start, 40 Azerbaijani names, and one with the damaged byte (the
    // stand-in "DAMAGE" replaced by raw bytes once written).
    QList<LibraryFixture::Sound> sounds{LibraryFixture::sound(QStringLiteral("Door slam"), 1.0, {})};
    const QStringList words = {"Məktəb zəngi", "Səs yazısı", "Dəniz dalğası", "Təkər səsi", "Bərk zərbə",
                               "Pəncərə", "Qələm", "Həyət", "Mələk", "Gəmi fiti"};
    QStringList names{QStringLiteral("Door slam")};
    for (const QString& when : {QString(), QStringLiteral(" gecə"), QStringLiteral(" səhər"), QStringLiteral(" yenə")})
        for (const QString& word : words)
            names << word + when;
    ASSERT_EQ(names.size(), 41);
    names << QStringLiteral("Rain DAMAGEsoft");
    for (qsizetype i = 1; i < names.size(); ++i)
        sounds << LibraryFixture::sound(names[i], 1.0, {QStringLiteral("test")});
    const auto libraryWith = [](QTemporaryDir& home, const QList<LibraryFixture::Sound>& written, const QByteArray& damage) {
        const QString library = home.filePath(QStringLiteral("data/Vantorell/Library"));
        LibraryFixture::write(library, written, 1);
        const QString index = QDir(library).filePath(QStringLiteral("index.json"));
        return writeFile(index, contents(index).replace("DAMAGE", damage)) ? library : QString();
    };

    // The notice for characters that could not be read, from an index that no version reads in
    // another encoding: its only bytes beyond ASCII are a lone half of a surrogate pair.
    QImage damageNotice;
    {
        QTemporaryDir home;
        ASSERT_FALSE(libraryWith(home, {sounds.first(), sounds.last()}, "\xED\xA0\x80").isEmpty());
        QProcess program;
        const auto stop = killedAtEnd(program);
        ASSERT_TRUE(startListed(program, home.path(), x.display())) << textOf(home.filePath(QStringLiteral("errors.txt")));
        const std::optional<QRect> window = screen.largestWindow();
        ASSERT_TRUE(window);
        damageNotice = restingFirstLine(screen, *window);
        ASSERT_FALSE(damageNotice.isNull()) << "no notice for a lone half of a pair";
        EXPECT_TRUE(quit(program));
    }

    QTemporaryDir home;
    const QString library = libraryWith(home, sounds, "\xC0");
    ASSERT_FALSE(library.isEmpty());
    const QString index = QDir(library).filePath(QStringLiteral("index.json"));
    const QByteArray original = contents(index);
    ASSERT_TRUE(original.contains("\"M\xC9\x99kt\xC9\x99" "b z\xC9\x99ngi\"")) << "written raw";
    ASSERT_TRUE(original.startsWith("[{") && original.contains("\"name\":\"Door slam\"") && original.count("},{") == 41);
    // Every record but the first, the one renamed, as it must be written back.
    const QByteArray others = QByteArray(original.mid(original.indexOf("},{") + 1)).replace("\xC0", "\xEF\xBF\xBD");
    names.first() = QStringLiteral("door renamed");
    names.last() = QStringLiteral("Rain \uFFFDsoft");
    const auto errors = [&home] { return textOf(home.filePath(QStringLiteral("errors.txt"))); };
    const auto namesIn = [](const QByteArray& bytes) {
        QStringList found;
        for (const QJsonValue& record : QJsonDocument::fromJson(bytes).array())
            found << record.toObject().value(QStringLiteral("name")).toString();
        return found;
    };

    QByteArray renamed;
    QStringList kept;
    {
        SCOPED_TRACE("first start");
        QProcess program;
        const auto stop = killedAtEnd(program);
        ASSERT_TRUE(startListed(program, home.path(), x.display())) << errors();
        const std::optional<QRect> window = screen.largestWindow();
        ASSERT_TRUE(window);
        const QImage notice = restingFirstLine(screen, *window);
        ASSERT_FALSE(notice.isNull()) << "no notice\n" << errors();
        const auto [differ, inked] = difference(notice, damageNotice);
        EXPECT_LE(differ, inked / 20) << "the notice is not the one for characters that could not be read";
        if (!qEnvironmentVariableIsEmpty("VANTORELL_TEST_SHOTS"))
            screen.grab(*window).save(qEnvironmentVariable("VANTORELL_TEST_SHOTS") + QStringLiteral("/damaged-utf8-index.png"));
        kept = keptAside(library);
        ASSERT_EQ(kept.size(), 1);
        EXPECT_EQ(contents(QDir(library).filePath(kept.first())), original);

        // The first sound is open in the editor: a click on its name, in the large dark type
        // at the top of the editor (right of the list), gives the name field the keyboard.
        for (const auto& [w, rect] : screen.windows())
            if (rect == *window)
                keyboard.focus(w);
        const std::optional<QRect> name = editorName(screen, *window, minutes5);
        ASSERT_TRUE(name) << "the editor shows no name";
        keyboard.click(name->center());
        ASSERT_TRUE(keyboard.press({controlKey, 'a'}));
        ASSERT_TRUE(keyboard.type(QStringLiteral("door renamed")));
        ASSERT_TRUE(keyboard.press({returnKey}));
        ASSERT_TRUE(waitUntil([&] { return (renamed = contents(index)).contains("door renamed"); }, minutes5))
            << "the rename was never saved\n" << errors();
        EXPECT_TRUE(quit(program)) << errors();
    }
    renamed = contents(index);
    EXPECT_TRUE(renamed.endsWith(others)) << "a record that was not renamed was changed";
    EXPECT_EQ(namesIn(renamed), names);
    EXPECT_EQ(keptAside(library), kept);

    {
        SCOPED_TRACE("second start");
        QProcess program;
        const auto stop = killedAtEnd(program);
        ASSERT_TRUE(startListed(program, home.path(), x.display())) << errors();
        const std::optional<QRect> window = screen.largestWindow();
        ASSERT_TRUE(window);
        EXPECT_FALSE(showsErrorBanner(screen.grab(bannerStrip(*window))));
        EXPECT_TRUE(quit(program)) << errors();
    }
    EXPECT_EQ(contents(index), renamed);
    EXPECT_EQ(keptAside(library), kept);
    EXPECT_EQ(contents(QDir(library).filePath(kept.first())), original);
}

} // namespace
