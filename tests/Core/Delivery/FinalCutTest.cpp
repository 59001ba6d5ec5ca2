#include "Core/Delivery/FinalCut.h"

#include "support/TestPaths.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using FinalCut::Clip;

QString readText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

Clip rain()
{
    return {QStringLiteral("Rain & Thunder <1>"), QUrl::fromLocalFile(QStringLiteral("/sounds/Rain & Thunder.wav")), 96000,
            48000, 2};
}

const QDateTime sendTime = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);

} // namespace

// Catches any drift from the document line for line: indentation, attribute order, ids, escaping,
// the duration's form and the final line feed.
TEST(FinalCutDocument, OneClipMatchesTheTemplateLineForLine)
{
    const QString expected = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE fcpxml>\n"
        "<fcpxml version=\"1.10\">\n"
        "    <resources>\n"
        "    <asset id=\"r1\" name=\"Rain &amp; Thunder &lt;1&gt;\" start=\"0s\" duration=\"96000/48000s\" hasAudio=\"1\" "
        "audioSources=\"1\" audioChannels=\"2\" audioRate=\"48k\">\n"
        "        <media-rep kind=\"original-media\" src=\"file:///sounds/Rain%20&amp;%20Thunder.wav\"/>\n"
        "    </asset>\n"
        "    </resources>\n"
        "    <library>\n"
        "        <event name=\"Vantorell\">\n"
        "        <asset-clip ref=\"r1\" name=\"Rain &amp; Thunder &lt;1&gt;\" duration=\"96000/48000s\"/>\n"
        "        </event>\n"
        "    </library>\n"
        "</fcpxml>\n");
    EXPECT_EQ(FinalCut::fcpxml({rain()}, QStringLiteral("Vantorell")), expected);
}

// Catches resources and clips interleaved, ids not following list order, or 44.1 kHz treated
// like any other rate (and a rate of 44 100.5 wrongly called 44.1k or not truncated).
TEST(FinalCutDocument, TwoClipsKeepTheirOrderAndEachRate)
{
    const Clip a{QStringLiteral("A"), QUrl::fromLocalFile(QStringLiteral("/s/a.wav")), 88200, 44100, 1};
    const Clip b{QStringLiteral("B"), QUrl::fromLocalFile(QStringLiteral("/s/b.wav")), 1000, 44100.5, 2};
    const QString expected = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE fcpxml>\n"
        "<fcpxml version=\"1.10\">\n"
        "    <resources>\n"
        "    <asset id=\"r1\" name=\"A\" start=\"0s\" duration=\"88200/44100s\" hasAudio=\"1\" "
        "audioSources=\"1\" audioChannels=\"1\" audioRate=\"44.1k\">\n"
        "        <media-rep kind=\"original-media\" src=\"file:///s/a.wav\"/>\n"
        "    </asset>\n"
        "    <asset id=\"r2\" name=\"B\" start=\"0s\" duration=\"1000/44100s\" hasAudio=\"1\" "
        "audioSources=\"1\" audioChannels=\"2\" audioRate=\"48k\">\n"
        "        <media-rep kind=\"original-media\" src=\"file:///s/b.wav\"/>\n"
        "    </asset>\n"
        "    </resources>\n"
        "    <library>\n"
        "        <event name=\"E\">\n"
        "        <asset-clip ref=\"r1\" name=\"A\" duration=\"88200/44100s\"/>\n"
        "        <asset-clip ref=\"r2\" name=\"B\" duration=\"1000/44100s\"/>\n"
        "        </event>\n"
        "    </library>\n"
        "</fcpxml>\n");
    EXPECT_EQ(FinalCut::fcpxml({a, b}, QStringLiteral("E")), expected);
}

// Catches an empty list producing a broken skeleton.
TEST(FinalCutDocument, NoClipsGiveEmptyResourcesAndEvent)
{
    EXPECT_EQ(FinalCut::fcpxml({}, QStringLiteral("Vantorell")),
              QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE fcpxml>\n<fcpxml version=\"1.10\">\n"
                             "    <resources>\n    </resources>\n    <library>\n        <event name=\"Vantorell\">\n"
                             "        </event>\n    </library>\n</fcpxml>\n"));
}

// Catches escaping in the wrong order (double-escaped entities), apostrophes touched, quotes left
// raw in names or the event, and characters XML cannot carry left in the text.
TEST(FinalCutDocument, EscapesNamesAndEvent)
{
    struct Case {
        QString name;
        QString escaped;
    };
    const Case cases[] = {
        {QStringLiteral("Say \"hi\""), QStringLiteral("Say &quot;hi&quot;")},
        {QStringLiteral("Tom &amp; Jerry"), QStringLiteral("Tom &amp;amp; Jerry")},
        {QStringLiteral("It's <b>"), QStringLiteral("It's &lt;b&gt;")},
        {QStringLiteral("Bell") + QChar(0x07) + QStringLiteral("\x01") + QChar(0xFFFE) + QStringLiteral("s"),
         QStringLiteral("Bells")},
        {QStringLiteral("Lone") + QChar(0xD800) + QStringLiteral(" 🎵"), QStringLiteral("Lone 🎵")},
        // Bidirectional controls would make the editor show the name reversed.
        {QStringLiteral("evil\u202Evaw.exe"), QStringLiteral("evilvaw.exe")},
    };
    for (const Case& c : cases) {
        const Clip clip{c.name, QUrl::fromLocalFile(QStringLiteral("/s/x.wav")), 1, 48000, 2};
        const QString doc = FinalCut::fcpxml({clip}, c.name);
        EXPECT_TRUE(doc.contains(QStringLiteral("name=\"") + c.escaped + QStringLiteral("\" start=")))
            << c.name.toStdString();
        EXPECT_TRUE(doc.contains(QStringLiteral("<event name=\"") + c.escaped + QStringLiteral("\">")))
            << c.name.toStdString();
    }
}

// Catches a src that URL parsers reject: brackets left raw in the path, or other characters
// outside a path's allowed set (space, #, %, ?, non-ASCII) left unescaped.
TEST(FinalCutDocument, SourceIsAFileURLWithItsPercentEscapes)
{
    const Clip clip{QStringLiteral("x"), QUrl::fromLocalFile(QStringLiteral("/Sounds [Take 1]/Rain #2 50% é?.wav")), 1, 48000, 2};
    EXPECT_TRUE(FinalCut::fcpxml({clip}, QStringLiteral("E"))
                    .contains(QStringLiteral("src=\"file:///Sounds%20%5BTake%201%5D/Rain%20%232%2050%25%20%C3%A9%3F.wav\"/>")));
}

// Catches documents an importer would reject: validates hostile names, a non-ASCII path and
// several clips against the FCPXML 1.10 document type.
TEST(FinalCutDocument, ValidAgainstTheDocumentType)
{
    const QString dtd = TestPaths::testData(QStringLiteral("fcpxml/FCPXMLv1_10.dtd"));
    const QString xmllint = QStandardPaths::findExecutable(QStringLiteral("xmllint"));
    if (dtd.isEmpty())
        GTEST_SKIP() << "the FCPXML document type (shared test data) is not present";
    if (xmllint.isEmpty())
        GTEST_SKIP() << "xmllint is not installed (scripts/setup.sh)";

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::vector<std::vector<Clip>> documents = {
        {},
        {rain()},
        {rain(),
         {QStringLiteral("“Ünïcødé” ' \" & ") + QChar(0x1B) + QStringLiteral("]]>"),
          QUrl::fromLocalFile(QStringLiteral("/home/me/Sons d'été/x \"1\".wav")), 44100, 44100, 1},
         {QString(), QUrl::fromLocalFile(QStringLiteral("/s/empty.wav")), 0, 48000, 2}},
    };
    for (size_t i = 0; i < documents.size(); ++i) {
        const QString path = dir.filePath(QStringLiteral("doc%1.fcpxml").arg(i));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(FinalCut::fcpxml(documents[i], QStringLiteral("A \"B\" & <C>")).toUtf8());
        f.close();
        QProcess lint;
        lint.start(xmllint, {QStringLiteral("--noout"), QStringLiteral("--dtdvalid"), dtd, path});
        ASSERT_TRUE(lint.waitForFinished(30000));
        EXPECT_EQ(lint.exitCode(), 0) << i << ": " << lint.readAllStandardError().toStdString();
    }
}

// Catches the hand-off skipping the write, opening the wrong file, or not reporting success.
TEST(FinalCutSend, InstalledOpensTheWrittenDocument)
{
    QTemporaryDir dir;
    RecordingWorkspace workspace;
    const QUrl app = QUrl::fromLocalFile(QStringLiteral("/usr/share/applications/com.blackmagicdesign.resolve.desktop"));
    workspace.applications.insert(QStringLiteral("com.apple.FinalCut"), app);
    ManualClock clock(sendTime);

    EXPECT_TRUE(FinalCut::isInstalled(workspace));
    EXPECT_TRUE(FinalCut::send({rain()}, dir.path(), QStringLiteral("Vantorell"), workspace, clock));

    const QString path = dir.filePath(QStringLiteral("Vantorell 1700000000.fcpxml"));
    EXPECT_EQ(readText(path), FinalCut::fcpxml({rain()}, QStringLiteral("Vantorell")));
    ASSERT_EQ(workspace.opened.size(), 1u);
    EXPECT_EQ(workspace.opened[0], (RecordingWorkspace::Opened{QUrl::fromLocalFile(path), app}));
    EXPECT_TRUE(workspace.revealed.empty());
}

// Catches a missing editor treated as an error, the document not written, or not shown.
TEST(FinalCutSend, NotInstalledRevealsTheDocument)
{
    QTemporaryDir dir;
    RecordingWorkspace workspace;
    ManualClock clock(sendTime);

    EXPECT_FALSE(FinalCut::isInstalled(workspace));
    EXPECT_FALSE(FinalCut::send({rain()}, dir.path(), QStringLiteral("Vantorell"), workspace, clock));

    const QString path = dir.filePath(QStringLiteral("Vantorell 1700000000.fcpxml"));
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_TRUE(workspace.opened.empty());
    EXPECT_EQ(workspace.revealed, std::vector<QUrl>{QUrl::fromLocalFile(path)});
}

// Catches an editor that could not be started reported as a successful hand-off.
TEST(FinalCutSend, EditorThatCannotStartFallsBackToRevealing)
{
    QTemporaryDir dir;
    RecordingWorkspace workspace;
    workspace.applications.insert(QStringLiteral("com.apple.FinalCut"), QUrl::fromLocalFile(QStringLiteral("/x.desktop")));
    workspace.openSucceeds = false;
    ManualClock clock(sendTime);

    EXPECT_FALSE(FinalCut::send({rain()}, dir.path(), QStringLiteral("Vantorell"), workspace, clock));
    EXPECT_EQ(workspace.revealed.size(), 1u);
}

// Catches a second hand-off in the same second replacing the first document.
TEST(FinalCutSend, SameSecondTakesTheNextFreeName)
{
    QTemporaryDir dir;
    RecordingWorkspace workspace;
    ManualClock clock(sendTime);
    const Clip other{QStringLiteral("Other"), QUrl::fromLocalFile(QStringLiteral("/s/o.wav")), 1, 48000, 2};

    FinalCut::send({rain()}, dir.path(), QStringLiteral("Vantorell"), workspace, clock);
    FinalCut::send({other}, dir.path(), QStringLiteral("Vantorell"), workspace, clock);
    FinalCut::send({other}, dir.path(), QStringLiteral("Vantorell"), workspace, clock);

    EXPECT_EQ(readText(dir.filePath(QStringLiteral("Vantorell 1700000000.fcpxml"))),
              FinalCut::fcpxml({rain()}, QStringLiteral("Vantorell")));
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("Vantorell 1700000000 2.fcpxml"))));
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("Vantorell 1700000000 3.fcpxml"))));
    EXPECT_EQ(workspace.revealed.back(), QUrl::fromLocalFile(dir.filePath(QStringLiteral("Vantorell 1700000000 3.fcpxml"))));
}

// Catches a failed write reported as a hand-off, an application opened without a document, and a
// failure that keeps its reason from the user.
TEST(FinalCutSend, WriteFailureThrowsAndOpensNothing)
{
    QTemporaryDir dir;
    RecordingWorkspace workspace;
    workspace.applications.insert(QStringLiteral("com.apple.FinalCut"), QUrl::fromLocalFile(QStringLiteral("/x.desktop")));
    ManualClock clock(sendTime);
    const QString missing = dir.filePath(QStringLiteral("Gone"));

    try {
        FinalCut::send({rain()}, missing, QStringLiteral("Vantorell"), workspace, clock);
        FAIL() << "expected a write error";
    } catch (const FinalCut::WriteError& error) {
        EXPECT_EQ(error.sentence(),
                  QStringLiteral("Couldn't save \u201CVantorell 1700000000.fcpxml\u201D to \u201CGone\u201D: "
                                 "No such file or directory."));
    }
    EXPECT_TRUE(workspace.opened.empty());
    EXPECT_TRUE(workspace.revealed.empty());
}
