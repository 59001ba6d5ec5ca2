/*
 * Exercises drag sources, the auto folder panel and its button, the notice banner and the desktop
 * entry, with real widgets and real files. The drag tests replace the drag runner with one that
 * records what it is given, and the folder tests use a temporary settings file and a chooser with
 * a fixed answer, so no drop target or dialog is needed. Input goes in as mouse events or calls on
 * the model, and the result is read back from the widgets. The desktop entry tests write below the
 * user's data location; one of them runs in a child process, because it limits file sizes and ends
 * the process itself.
 */
#include "support/FileSizeLimit.h"
#include "Core/Delivery/AutoFolder.h"
#include "Platform/UserDefaults.h"
#include "Views/AutoFolderPanel.h"
#include "Views/DesktopEntry.h"
#include "Views/DragSource.h"
#include "Views/NoticeBanner.h"
#include "Views/ViewKit.h"

#include <QDir>
#include <QDrag>
#include <QFile>
#include <QMimeData>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QVariantAnimation>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The expected chip width is measured in this font, so it has to match the one the chip is laid
// out with.
QFont chipFont() { return Typography::system(13, QFont::DemiBold); }

TEST(DragChipTest, ChipTextAndSizeFollowTheLabelAndCount)
{
    // One file shows its label; several show their count; the width is the text's plus 44, capped.
    const QPixmap one = DragSource::chip(QStringLiteral("Door slam"), 1);
    EXPECT_EQ(DragSource::chipText(QStringLiteral("Door slam"), 1), QStringLiteral("Door slam"));
    EXPECT_EQ(one.height(), 32);
    // The text's width is rounded up before the 44 is added: an advance of 61.3 px gives 62 + 44 =
    // 106.
    EXPECT_EQ(one.width(), int(std::ceil(QFontMetricsF(chipFont()).horizontalAdvance(QStringLiteral("Door slam")))) + 44);
    EXPECT_EQ(DragSource::chipText(QStringLiteral("Door slam"), 5), QStringLiteral("5 sounds"));
    // Eighty capital Ws are far wider than the cap, so the width stops at 264 while the height
    // stays 32.
    const QPixmap wide = DragSource::chip(QString(80, QLatin1Char('W')), 1);
    EXPECT_EQ(wide.size(), QSize(264, 32));
}

TEST(DragChipTest, FiveFilesFanOutOverFourPlaces)
{
    const QList<QRect> frames = DragSource::itemFrames(QPoint(100, 50), QSize(120, 32), 5);
    ASSERT_EQ(frames.size(), 5);
    // The first frame lies 10 px right of and 4 px below the given point. The fourth is 12 px
    // further both ways, which is three steps of 4: (110 + 12, 54 + 12) = (122, 66). A fifth file
    // shares the fourth place.
    EXPECT_EQ(frames[0].topLeft(), QPoint(110, 54));
    EXPECT_EQ(frames[3].topLeft(), QPoint(122, 66));
    EXPECT_EQ(frames[4], frames[3]);
}

// Catches each drag at the point where it would be run and keeps its data for the test to compare.
// A real QDrag would wait there for a drop that no test makes.
class DragRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The values are copied out here, since the test reads them after the drag may be gone.
        DragSource::setRunner([this](QDrag* drag, Qt::DropActions offered) {
            ++runs;
            urls = drag->mimeData()->urls();
            formats = drag->mimeData()->formats();
            actions = offered;
        });
    }
    // The runner captures this fixture, so it must be taken out before the fixture is destroyed; a
    // later drag would otherwise call into a dead object.
    void TearDown() override { DragSource::setRunner({}); }
    // Presses, moves and releases the left button over a widget. The move covers 20 px across and
    // 10 down, 30 in Manhattan length, which is beyond Qt's default start distance of 10.
    void dragAcross(QWidget* w)
    {
        QTest::mousePress(w, Qt::LeftButton, {}, QPoint(10, 10));
        // Built by hand so that it carries the left button as held; a move itself is caused by no
        // button, hence NoButton before it.
        QMouseEvent move(QEvent::MouseMove, QPointF(30, 20), w->mapToGlobal(QPointF(30, 20)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w, &move);
        QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(30, 20));
    }
    // Counts the drags that reached the runner; the three fields after it hold the data of the
    // last one.
    int runs = 0;
    QList<QUrl> urls;
    QStringList formats;
    Qt::DropActions actions;
};

TEST_F(DragRun, DraggingOffersTheFilesAsUriListWithCopy)
{
    // Counts how often the source asks for its files, to show that they are fetched only once a
    // drag begins.
    int asked = 0;
    const QList<QUrl> files = {QUrl::fromLocalFile(QStringLiteral("/tmp/a b.wav")),
                               QUrl::fromLocalFile(QStringLiteral("/tmp/c.wav"))};
    DragSource source([&] {
        ++asked;
        return DragSource::ready(DragFiles{files, QStringLiteral("Rain")});
    });
    source.resize(200, 60);
    source.show();
    // A click without a drag asks for nothing.
    QTest::mouseClick(&source, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(asked, 0);
    dragAcross(&source);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(urls, files);
    EXPECT_TRUE(formats.contains(QStringLiteral("text/uri-list")));
    // Copy is the only action offered, so a drop target is not invited to move the library's files
    // away.
    EXPECT_EQ(actions, Qt::CopyAction);
}

TEST_F(DragRun, NoFilesStartNoDrag)
{
    // Two ways to have nothing to drag: a source with no provider at all, and one whose provider
    // answers with an empty list.
    DragSource none;
    DragSource empty([] { return DragSource::ready(DragFiles{{}, QStringLiteral("x")}); });
    for (DragSource* s : {&none, &empty}) {
        s->resize(100, 40);
        s->show();
        dragAcross(s);
    }
    EXPECT_EQ(runs, 0);
}

// ---- auto folder panel

class AutoFolderViews : public ::testing::Test {
protected:
    // Builds in order of need: the settings file lies in the temporary folder, and the AutoFolder
    // works on those settings. The chooser answers at once with a folder made beforehand, where
    // the program would ask the user.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        defaults = std::make_unique<UserDefaults>(dir.filePath(QStringLiteral("settings.ini")));
        folder = std::make_unique<AutoFolder>(*defaults);
        QDir().mkpath(dir.filePath(QStringLiteral("Editor Sounds")));
        folder->setChooser([this](const QString&, const QString&) -> std::optional<QString> {
            return dir.filePath(QStringLiteral("Editor Sounds"));
        });
    }
    // Members are destroyed in reverse order, so the AutoFolder goes before the settings it refers
    // to, and both before the folder on disk. Keep this order.
    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<AutoFolder> folder;
};

// The panel is built once and never refreshed by the test: clicks on it and changes made directly
// on the folder must both show up in it.
TEST_F(AutoFolderViews, PanelFollowsTheFolderThroughItsStates)
{
    AutoFolderPanel panel(*folder);
    panel.show();
    // First use.
    EXPECT_EQ(panel.folderText(), QStringLiteral("No folder chosen"));
    EXPECT_EQ(panel.chooseButton()->text(), QStringLiteral("Choose Folder…"));
    EXPECT_FALSE(panel.toggle()->isEnabled());
    EXPECT_FALSE(panel.toggle()->isChecked());
    EXPECT_TRUE(panel.status()->isHidden());

    // Choosing a folder through the button.
    QTest::mouseClick(panel.chooseButton(), Qt::LeftButton);
    EXPECT_EQ(panel.folderText(), QStringLiteral("Editor Sounds"));
    EXPECT_EQ(panel.chooseButton()->text(), QStringLiteral("Change…"));
    EXPECT_TRUE(panel.toggle()->isEnabled());
    EXPECT_TRUE(panel.status()->isHidden()) << "off with a folder: no status line";

    // Switching it on writes the setting and shows the count.
    QTest::mouseClick(panel.toggle(), Qt::LeftButton);
    EXPECT_TRUE(folder->enabled());
    // Read from the settings and not from the folder, with false as the fallback, so a value that
    // was never written fails here.
    EXPECT_EQ(defaults->boolean(AutoFolder::enabledKey).valueOr(false), true);
    // No files are copied. The manifest with the keys 0 to 3 is recorded as if a copy had ended,
    // and its four entries are what the status counts.
    AutoFolder::Manifest four;
    for (int i = 0; i < 4; ++i)
        four.insert(QString::number(i), {QString::number(i) + QStringLiteral(".wav"), QString::number(i)});
    folder->record(four, std::nullopt);
    EXPECT_FALSE(panel.status()->isHidden());
    EXPECT_EQ(panel.status()->text(), QStringLiteral("4 sounds in the folder"));
    EXPECT_EQ(panel.status()->symbol(), QStringLiteral("checkmark.circle"));

    // A problem replaces the count, on or off; its text is shown as it is.
    folder->record({}, QStringLiteral("<b>Disk full</b>"));
    EXPECT_EQ(panel.status()->text(), QStringLiteral("<b>Disk full</b>"));
    EXPECT_EQ(panel.status()->symbol(), QStringLiteral("exclamationmark.triangle.fill"));
    // Switched off without a problem the panel has no status line, as checked above; a recorded
    // problem keeps the line in sight.
    folder->setEnabled(false);
    EXPECT_FALSE(panel.status()->isHidden());
    EXPECT_FALSE(panel.toggle()->isChecked());
}

// Catches the count of copied sounds in the plural for one: "1 sounds in the folder".
TEST_F(AutoFolderViews, CountAgreesInNumber)
{
    AutoFolderPanel panel(*folder);
    panel.show();
    QTest::mouseClick(panel.chooseButton(), Qt::LeftButton);
    QTest::mouseClick(panel.toggle(), Qt::LeftButton);
    ASSERT_TRUE(folder->enabled());
    // Zero takes the plural like two; only one is singular.
    const struct {
        int copied;
        const char* status;
    } cases[] = {{0, "0 sounds in the folder"}, {1, "1 sound in the folder"}, {2, "2 sounds in the folder"}};
    for (const auto& c : cases) {
        AutoFolder::Manifest copied;
        // Each round records a complete new manifest, and the status must count that one alone,
        // not the sum of the rounds.
        for (int i = 0; i < c.copied; ++i)
            copied.insert(QString::number(i), {QString::number(i) + QStringLiteral(".wav"), QString::number(i)});
        folder->record(copied, std::nullopt);
        EXPECT_EQ(panel.status()->text(), QString::fromUtf8(c.status));
    }
}

TEST_F(AutoFolderViews, ButtonShowsTheStateAndOpensThePanel)
{
    QWidget host;
    // Owned by the host widget, which deletes it at the end of the test.
    auto* button = new AutoFolderButton(*folder, &host);
    host.show();
    EXPECT_EQ(button->symbolName(), QStringLiteral("folder.badge.gearshape"));
    EXPECT_EQ(button->text(), QStringLiteral("Auto Folder"));
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(button->isShowing());
    EXPECT_NE(button->popover()->findChild<AutoFolderPanel*>(), nullptr);
    button->popover()->close();
    // The folder comes first, in the order the panel allows: its toggle stays disabled until one
    // is chosen. The symbol is then the filled one.
    folder->chooseFolder();
    folder->setEnabled(true);
    EXPECT_EQ(button->symbolName(), QStringLiteral("folder.fill.badge.gearshape"));
}

// ---- notice banner

TEST(NoticeBannerTest, ShowsReplacesInPlaceAndLeaves)
{
    // The banner is declared after its parent and so destroyed before it. The other way round the
    // parent would delete a child that lives on the stack.
    QWidget window;
    window.resize(900, 600);
    NoticeBanner banner(&window);
    window.show();
    EXPECT_FALSE(banner.isVisible()) << "nothing covers the screen without a notice";

    const QUuid first = QUuid::createUuid();
    banner.setNotice(first, QStringLiteral("Saved “Rain”"), false);
    EXPECT_TRUE(banner.isVisible());
    EXPECT_EQ(banner.symbolName(), QStringLiteral("checkmark.circle.fill"));
    // The slide runs on the wall clock: wait for it to end, however busy the machine.
    auto* motion = banner.findChild<QVariantAnimation*>();
    ASSERT_TRUE(motion);
    // Returns as soon as the slide has stopped; the minute is only the upper bound for a slow
    // machine.
    const auto settled = [motion] { return QTest::qWaitFor([motion] { return motion->state() == QAbstractAnimation::Stopped; }, 60000); };
    ASSERT_TRUE(settled());
    const QRect resting = banner.geometry();
    EXPECT_EQ(resting, banner.restingGeometry());
    // QRect::bottom() is the last row inside the rectangle, hence the extra 1: with a window 600
    // px high the last row is 579, and 600 - 579 - 1 leaves 20 px free.
    EXPECT_EQ(window.height() - resting.bottom() - 1, 20);
    EXPECT_EQ(resting.center().x(), window.rect().center().x());

    // A second notice changes the same banner where it stands.
    banner.setNotice(QUuid::createUuid(), QStringLiteral("Couldn’t save"), true);
    EXPECT_EQ(banner.symbolName(), QStringLiteral("exclamationmark.triangle.fill"));
    // Read without waiting, as a replacement must not slide in again. Only the bottom edge is
    // compared, because another text may need another size.
    EXPECT_EQ(banner.geometry().bottom(), resting.bottom());

    // Withdrawing the notice ends isShowing() at once, while isVisible() holds until the slide has
    // finished. Code that needs the widget gone has to wait for the second.
    banner.setNotice(std::nullopt);
    EXPECT_FALSE(banner.isShowing());
    EXPECT_TRUE(banner.isVisible()) << "it slides out before it goes";
    ASSERT_TRUE(settled());
    EXPECT_FALSE(banner.isVisible());
}

TEST(NoticeBannerTest, LongTextEndsAfterTwoLines)
{
    QWidget window;
    window.resize(900, 600);
    NoticeBanner banner(&window);
    QString text;
    // Numbered words make a text far too long for two lines at this window size.
    for (int i = 0; i < 60; ++i)
        text += QStringLiteral("word%1 ").arg(i);
    banner.setNotice(QUuid::createUuid(), text, false);
    const QStringList lines = banner.shownLines();
    // Fatal on purpose: the next check reads the second line, which must exist.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[1].endsWith(QChar(0x2026)));
}

// ---- desktop entry

TEST(DesktopEntryTest, ExecQuotesPathsThatNeedIt)
{
    EXPECT_EQ(DesktopEntry::execValue(QStringLiteral("/opt/vantorell/bin/vantorell")),
              QStringLiteral("/opt/vantorell/bin/vantorell"));
    // A space alone is enough to have the whole path put in double quotes; the plain path above
    // stays bare.
    EXPECT_EQ(DesktopEntry::execValue(QStringLiteral("/home/a b/vantorell")), QStringLiteral("\"/home/a b/vantorell\""));
    // Two layers of escaping meet here. Quoting for Exec turns $ into \$, and the escaping of
    // string values in the entry doubles that backslash, so the file holds two before the $. The
    // percent sign is doubled because a single one begins a field code.
    EXPECT_EQ(DesktopEntry::execValue(QStringLiteral("/x/$HOME/50%")), QStringLiteral("\"/x/\\\\$HOME/50%%\""));
}

TEST(DesktopEntryTest, InstallsEntryAndIconOnceForTheUser)
{
    ASSERT_TRUE(DesktopEntry::installForUser());
    QFile entry(DesktopEntry::entryPath());
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(entry.readAll());
    // The line break belongs to the match, so a longer value that merely begins this way does not
    // pass.
    EXPECT_TRUE(text.contains(QStringLiteral("Name=Vantorell\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("Icon=vantorell\n")));
    EXPECT_TRUE(entry.fileName().startsWith(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)));
    EXPECT_GT(QFileInfo(DesktopEntry::iconPath()).size(), 100);
    EXPECT_FALSE(DesktopEntry::icon().isNull());
}

// Installs the entry past a file-size limit below its size over an entry of an older program
// file; exits 0 when the install failed and left the old entry whole and nothing beside it.
void entryPastTheFileSizeLimit()
{
    // Runs only in the death test's child. Each step that goes wrong leaves with its own code, 10
    // to 14, so the reported exit status tells which one it was.
    const QString path = DesktopEntry::entryPath();
    QDir().mkpath(QFileInfo(path).path());
    // Names another program path, so the old text can be told from one written for the running
    // program.
    const QByteArray old = DesktopEntry::text(QStringLiteral("/opt/older/vantorell")).toUtf8();
    QFile file(path);
    // Flushed and checked before the limit is set, so the old entry is whole on disk when the
    // install begins.
    if (!file.open(QIODevice::WriteOnly) || file.write(old) != old.size() || !file.flush())
        std::_Exit(10);
    file.close();
    // Hidden files are listed too, so that a temporary file left behind under a dotted name would
    // be noticed.
    const QStringList before = QDir(QFileInfo(path).path()).entryList(QDir::Files | QDir::Hidden);
    // Half the old size: an old entry of 400 bytes gives a limit of 200, too little for a new one
    // of similar length. The limit holds for the whole process.
    if (!limitFileSize(rlim_t(old.size() / 2)))
        std::_Exit(11);
    if (DesktopEntry::installForUser())
        std::_Exit(12);
    if (!file.open(QIODevice::ReadOnly) || file.readAll() != old)
        std::_Exit(13);
    if (QDir(QFileInfo(path).path()).entryList(QDir::Files | QDir::Hidden) != before)
        std::_Exit(14);
    // Ends the child at once, without running destructors or exit handlers under the lowered
    // limit.
    std::_Exit(0);
}

// Catches a desktop entry cut at a full disk and renamed over the whole one (the menu's entry
// broken until the next start).
TEST(DesktopEntryDeathTest, AnEntryPastTheFileSizeLimitLeavesTheOldOneWhole)
{
    // This style starts the test program afresh for the child instead of only forking, so it does
    // not inherit a process in which Qt may already run threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(entryPastTheFileSizeLimit(), ::testing::ExitedWithCode(0), "");
}

} // namespace
