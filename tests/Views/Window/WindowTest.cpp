#include "Views/ContentView.h"
#include "Views/MainWindow.h"
#include "Views/NoticeBanner.h"
#include "Views/SectionScreen.h"
#include "Views/SegmentedControl.h"
#include "Views/SettingsView.h"
#include "Views/Style/ThemeStore.h"
#include "Views/ViewKit.h"
#include "Views/Window/LibraryFixture.h"
#include "Platform/AppPaths.h"
#include "support/Still.h"

#include <QDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QApplication>
#include <QToolButton>
#include <QTimer>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QScopeGuard>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

ContentView::Hooks placeholderScreens()
{
    ContentView::Hooks hooks;
    hooks.makeScreen = [](AppSection section, QWidget* parent) -> QWidget* {
        return new PlaceholderScreen(QStringLiteral("waveform"), ContentView::sectionTitle(section), QString(), parent);
    };
    return hooks;
}

TEST(ContentViewTest, EachSwitchMakesTheSectionScreenAfresh)
{
    LibraryFixture::Model f;
    ContentView view(*f.model, placeholderScreens());
    view.resize(1180, 700);
    view.show();
    EXPECT_EQ(view.screensMade(), 1);
    QPointer<QWidget> first = view.screen();
    // Choosing "Studio" in the picker sets the model's section, which replaces the screen.
    SegmentedControl* picker = view.sectionPicker();
    picker->show();
    QTest::mouseClick(picker, Qt::LeftButton, {}, picker->segmentRect(2).center());
    EXPECT_EQ(f.model->section(), AppSection::studio);
    EXPECT_EQ(view.screensMade(), 2);
    EXPECT_EQ(static_cast<PlaceholderScreen*>(view.screen())->title(), QStringLiteral("Studio"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull()) << "the old screen goes with its state";
    f.model->setSection(AppSection::library);
    EXPECT_EQ(view.screensMade(), 3);
    EXPECT_EQ(picker->currentIndex(), 0);
    EXPECT_EQ(picker->width(), 470);
}

TEST(ContentViewTest, BannerFollowsTheNoticeOnTheModelsClock)
{
    LibraryFixture::Model f;
    ContentView view(*f.model, placeholderScreens());
    view.resize(1180, 700);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    EXPECT_FALSE(view.banner()->isShowing());
    f.model->say(QStringLiteral("Saved"), false);
    EXPECT_TRUE(view.banner()->isShowing());
    // Each notice's time counts from the frame that shows it at rest.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.banner()->isOnScreen(); }, 60000));
    f.clock.advance(1000);
    f.model->say(QStringLiteral("Couldn’t save"), true);
    EXPECT_TRUE(view.banner()->isError());
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.banner()->isOnScreen(); }, 60000));
    // The first notice's timer finds a newer notice and leaves it.
    f.clock.advance(2600);
    EXPECT_TRUE(view.banner()->isError());
    // Read, the error gives way to the plain notice it covered, whose time counts afresh.
    f.clock.advance(900);
    EXPECT_EQ(view.banner()->text(), QStringLiteral("Saved"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.banner()->isOnScreen(); }, 60000));
    f.clock.advance(3499);
    EXPECT_TRUE(view.banner()->isShowing());
    f.clock.advance(1);
    EXPECT_FALSE(view.banner()->isShowing());
    // A section switch keeps a shown banner above the new screen.
    f.model->say(QStringLiteral("Again"), false);
    f.model->setSection(AppSection::find);
    EXPECT_TRUE(view.banner()->isShowing());
}

// Catches a notice whose time ran before anyone could see it: the damaged-index notice of a slow
// start was on screen for a moment, or never, its time running from when the window was mapped
// while the window's first frame came seconds later. Its time counts from the first frame that
// paints it (here held back by a window that does not paint yet) and stands still while the window
// is minimised or hidden until a frame shows it again; an error still holds back a plain notice
// until it has been on screen for its reading time.
TEST(MainWindowTest, ANoticesTimeCountsOnlyWhileItsWindowIsOnScreen)
{
    LibraryFixture::Model f(LibraryFixture::numbered(2), 1, LibraryStore::Opening::now,
                            [](AppModel::Services& s) { s.noticesAwaitWindow = true; });
    ASSERT_TRUE(LibraryFixture::spoilId(f.folder, 1));
    f.reopen(LibraryStore::Opening::inBackground);

    MainWindow window(*f.model, new ContentView(*f.model, placeholderScreens()));
    NoticeBanner* banner = window.content()->banner();
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.library->isLoaded() && f.model->notice(); }, 60000));
    const QString damaged = f.model->notice()->text;
    EXPECT_TRUE(damaged.startsWith(QStringLiteral("Vantorell couldn't read 1 entry"))) << damaged.toStdString();
    EXPECT_FALSE(banner->isOnScreen());
    f.clock.advance(60000); // a slow start
    ASSERT_TRUE(f.model->notice());
    // Mapped and exposed, but its first frame not painted yet.
    window.setUpdatesEnabled(false);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_TRUE(banner->windowSeen());
    ASSERT_TRUE(waitUntilStill(window)); // past the slide-in
    EXPECT_FALSE(banner->isOnScreen());
    f.clock.advance(60000);
    ASSERT_TRUE(f.model->notice());
    EXPECT_EQ(f.model->notice()->text, damaged);
    window.setUpdatesEnabled(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return banner->isOnScreen(); }, 60000));
    EXPECT_TRUE(banner->isShowing());
    EXPECT_EQ(banner->text(), damaged);
    f.clock.advance(6999);
    EXPECT_EQ(banner->text(), damaged);
    f.clock.advance(1);
    EXPECT_FALSE(banner->isShowing());

    // Minimised, the error's reading time stands still and the plain notice said meanwhile waits.
    f.model->say(QStringLiteral("Couldn\u2019t save"), true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return banner->isOnScreen(); }, 60000));
    f.clock.advance(3000);
    window.showMinimized();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !banner->windowSeen(); }, 60000));
    EXPECT_FALSE(banner->isOnScreen());
    f.model->say(QStringLiteral("Saved"));
    f.clock.advance(20000);
    EXPECT_TRUE(f.model->notice() && f.model->notice()->isError);
    window.showNormal();
    ASSERT_TRUE(QTest::qWaitFor([&] { return banner->isOnScreen(); }, 60000));
    f.clock.advance(499);
    EXPECT_TRUE(banner->isError());
    f.clock.advance(1);
    EXPECT_EQ(banner->text(), QStringLiteral("Saved"));

    // Hidden, the plain notice stays for its whole 3.5 s once the window is back.
    window.hide();
    EXPECT_FALSE(banner->isOnScreen());
    f.clock.advance(20000);
    window.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return banner->isOnScreen(); }, 60000));
    f.clock.advance(3499);
    EXPECT_EQ(banner->text(), QStringLiteral("Saved"));
    f.clock.advance(1);
    EXPECT_FALSE(banner->isShowing());
}

// Catches a start that refuses its private temporary folder (a named pipe planted as its lock)
// without saying so where the user looks: the window's banner shows the refusal, whole in its two
// lines, once, and the program goes on.
TEST(MainWindowTest, ARefusedLockOfTheTemporaryFolderIsSaidInTheWindowAtStart)
{
    // The program's own private folder, as an earlier run left it; this start's first use of it
    // comes below.
    AppPaths::removeFoldersLeftEmpty();
    const QString folder = AppPaths::tempFolder();
    const QString keeper = folder + QStringLiteral("/notes.txt");
    ASSERT_TRUE(QFile(keeper).open(QIODevice::WriteOnly));
    AppPaths::removeFoldersLeftEmpty();
    ASSERT_TRUE(QFile::remove(keeper));
    const QByteArray lock = QFile::encodeName(folder + QStringLiteral("/vantorell.lock"));
    ASSERT_EQ(::mkfifo(lock.constData(), 0600), 0);
    const auto unplant = qScopeGuard([&] {
        ::unlink(lock.constData());
        QDir(folder).removeRecursively();
    });

    LibraryFixture::Model f(LibraryFixture::numbered(1), 1, LibraryStore::Opening::inBackground,
                            [](AppModel::Services& s) { s.noticesAwaitWindow = true; });
    MainWindow window(*f.model, new ContentView(*f.model, placeholderScreens()));
    NoticeBanner* banner = window.content()->banner();
    window.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return banner->isOnScreen(); }, 60000));
    const QString sentence = QStringLiteral("Vantorell won\u2019t use the temporary folder \u201C%1\u201D because its "
                                            "lock \u201Cvantorell.lock\u201D isn't a regular file.").arg(folder);
    EXPECT_EQ(banner->text(), sentence);
    EXPECT_TRUE(banner->isError());
    EXPECT_EQ(banner->shownLines().join(QLatin1Char(' ')), sentence);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.library->isLoaded(); }, 60000));
    f.clock.advance(7000);
    EXPECT_FALSE(banner->isShowing()) << "said again: " << banner->text().toStdString();
    EXPECT_FALSE(f.model->notice());
}

TEST(ContentViewTest, GeminiIsPreparedOnlyWhenIdle)
{
    LibraryFixture::Model f;
    int prepared = 0;
    bool idle = true;
    ContentView::Hooks hooks = placeholderScreens();
    hooks.geminiIsIdle = [&] { return idle; };
    hooks.prepareGemini = [&]() -> QCoro::Task<> {
        ++prepared;
        co_return;
    };
    {
        ContentView view(*f.model, hooks);
        view.show();
        // The bridge is prepared once the window has been painted.
        EXPECT_TRUE(QTest::qWaitFor([&] { return prepared == 1; }, 60000));
        EXPECT_TRUE(view.isWatching());
        view.close();
        EXPECT_FALSE(view.isWatching()) << "the watcher ends with the window";
    }
    idle = false; // ready, checking or working when a window opens again
    ContentView again(*f.model, hooks);
    again.show();
    ASSERT_TRUE(waitForPaint(again)); // where a window that was painted prepares the bridge
    EXPECT_EQ(prepared, 1);
    EXPECT_TRUE(again.isWatching());
}

TEST(ContentViewTest, SheetsFollowTheirFlagsBothWays)
{
    LibraryFixture::Model f;
    QWidget window;
    auto* view = new ContentView(*f.model, placeholderScreens(), &window);
    window.show();
    f.model->setShowingGemini(true);
    QDialog* sheet = view->sheet(ContentView::Sheet::gemini);
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    sheet->reject(); // the user dismisses it
    EXPECT_FALSE(f.model->showingGemini());
    f.model->setShowingLogin(true);
    ASSERT_NE(view->sheet(ContentView::Sheet::login), nullptr);
    f.model->setShowingLogin(false); // the sheet finished by itself
    EXPECT_EQ(view->sheet(ContentView::Sheet::login), nullptr);
}

TEST(MainWindowTest, SizesAndWindowShortcuts)
{
    LibraryFixture::Model f;
    int settingsAsked = 0;
    MainWindow window(*f.model, new ContentView(*f.model, placeholderScreens()));
    window.setOpenSettings([&] { ++settingsAsked; });
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Vantorell"));
    EXPECT_EQ(window.size(), QSize(1180, 740));
    EXPECT_EQ(window.minimumSize(), QSize(980, 640));
    window.activateWindow();
    QTest::keyClick(&window, Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_EQ(settingsAsked, 1);
    QTest::keyClick(&window, Qt::Key_W, Qt::ControlModifier);
    EXPECT_FALSE(window.isVisible());
}

// Catches a toolbar whose items cover the section picker in a narrow window, and a picker that
// moves sideways when the section (and with it the toolbar's items) changes.
TEST(MainWindowTest, ToolbarItemsKeepClearAndThePickerHoldsItsPlace)
{
    LibraryFixture::Model f;
    MainWindow window(*f.model, new ContentView(*f.model));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    SegmentedControl* picker = window.content()->sectionPicker();
    QWidget* toolbar = window.content()->toolbar();
    for (int width : {980, 1024, 1180}) {
        window.resize(width, 740);
        std::optional<int> pickerX;
        for (AppSection section : allAppSections()) {
            f.model->setSection(section);
            ASSERT_TRUE(waitUntilStill(window));
            const QRect pickerBox(picker->mapTo(&window, QPoint()), picker->size());
            EXPECT_EQ(picker->width(), 470);
            if (!pickerX)
                pickerX = pickerBox.x();
            EXPECT_EQ(pickerBox.x(), *pickerX) << width << " " << toString(section).toStdString();
            for (QWidget* item : toolbar->findChildren<QWidget*>()) {
                if (item == picker || !item->isVisibleTo(&window) || item->isAncestorOf(picker)
                    || !item->parentWidget() || item->parentWidget()->parentWidget() == nullptr
                    || item->findChildren<QWidget*>().size() > 0)
                    continue; // the leaves: fields and buttons
                const QRect box(item->mapTo(&window, QPoint()), item->size());
                EXPECT_FALSE(box.intersects(pickerBox))
                    << width << " " << toString(section).toStdString() << ": "
                    << item->metaObject()->className() << " over the picker";
                EXPECT_LE(box.right(), width - 1) << width << ": " << item->metaObject()->className();
            }
        }
    }
}

// Whether a pixel carries the theme's tint (the focus ring), not the greys of the toolbar.
bool tinted(const QColor& pixel, const QColor& tint)
{
    const QColor hsv = pixel.toHsv();
    return hsv.hsvSaturationF() > 0.2 && std::abs(hsv.hsvHue() - tint.toHsv().hsvHue()) < 20;
}

// Catches the square focus frame the platform style drew around "Add Files" (and the other flat
// toolbar buttons) once the keyboard had taken it there and the file dialog had come and gone:
// the ring runs along the button's edges and leaves its corners clear.
TEST(MainWindowTest, FlatToolbarButtonsShowARoundedFocusRing)
{
    LibraryFixture::Model f{LibraryFixture::numbered(3), 1};
    MainWindow window(*f.model, new ContentView(*f.model));
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QLineEdit* search = nullptr;
    QToolButton* add = nullptr;
    for (QLineEdit* field : window.findChildren<QLineEdit*>())
        if (field->placeholderText() == QStringLiteral("Search sounds"))
            search = field;
    for (QToolButton* button : window.findChildren<QToolButton*>())
        if (button->text() == QStringLiteral("Add Files"))
            add = button;
    ASSERT_TRUE(search && add);
    search->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(search, Qt::Key_Tab); // to Auto Folder
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), add);

    // A click opens the real file dialog; Escape closes it and the window is active again.
    bool sawDialog = false;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            sawDialog = true;
            QTest::keyClick(dialog, Qt::Key_Escape);
        }
    });
    closer.start(20);
    QTest::mouseClick(add, Qt::LeftButton, {}, add->rect().center());
    closer.stop();
    ASSERT_TRUE(sawDialog);
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    ASSERT_EQ(QApplication::focusWidget(), add);

    const QColor tint = ThemeStore::shared().theme().tint;
    const QImage image = add->grab().toImage();
    const int w = image.width(), h = image.height();
    auto anyTinted = [&](QRect box) {
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x)
                if (tinted(image.pixelColor(x, y), tint))
                    return true;
        return false;
    };
    EXPECT_TRUE(anyTinted(QRect(w / 2 - 2, 0, 5, 3))) << "no ring along the top edge";
    EXPECT_TRUE(anyTinted(QRect(0, h / 2 - 2, 3, 5))) << "no ring along the left edge";
    for (QPoint corner : {QPoint(0, 0), QPoint(w - 2, 0), QPoint(0, h - 2), QPoint(w - 2, h - 2)})
        EXPECT_FALSE(anyTinted(QRect(corner, QSize(2, 2)))) << "a square corner at " << corner.x() << "," << corner.y();
    // Nothing but the ring is tinted: the middle of the button shows its symbol and title.
    EXPECT_FALSE(anyTinted(QRect(4, 4, w - 8, h - 8))) << "the button is filled with the tint";
}

// ---- settings

class SettingsTest : public ::testing::Test {
protected:
    LibraryFixture::Model f{LibraryFixture::numbered(3)};
    UserDefaults themeDefaults{f.dir.filePath(QStringLiteral("theme.ini"))};
    ThemeStore theme{themeDefaults};
    std::optional<QString> chosen;
    std::unique_ptr<SettingsView> view;
    void SetUp() override
    {
        view = std::make_unique<SettingsView>(theme, *f.model, f.workspace, [this] { return chosen; });
        view->show();
    }
};

TEST_F(SettingsTest, SwitchesWriteTheirKeys)
{
    struct Case {
        Toggle* toggle;
        QString key;
    };
    f.workspace.applications.insert(QStringLiteral("com.apple.FinalCut"), QUrl::fromLocalFile(QStringLiteral("/nowhere.desktop")));
    view = std::make_unique<SettingsView>(theme, *f.model, f.workspace, [this] { return chosen; });
    view->show();
    for (const Case& c : {Case{view->shortOnlyToggle(), AppModel::shortOnlyByDefaultKey},
                          Case{view->hideCreditToggle(), AppModel::hideCreditSoundsKey},
                          Case{view->alsoEditorToggle(), AppModel::alsoFinalCutKey}}) {
        const bool before = c.toggle->isChecked();
        QTest::mouseClick(c.toggle, Qt::LeftButton);
        EXPECT_EQ(f.defaults->boolean(c.key).valueOr(before), !before) << c.key.toStdString();
        EXPECT_EQ(c.toggle->isChecked(), !before);
    }
    // Swatches and appearance write the theme store.
    QTest::mouseClick(view->swatches().at(2), Qt::LeftButton);
    EXPECT_EQ(theme.themeID(), QStringLiteral("ocean"));
    EXPECT_TRUE(view->swatches().at(2)->isSelected());
    EXPECT_FALSE(view->swatches().at(0)->isSelected());
    QTest::mouseClick(view->appearancePicker(), Qt::LeftButton, {}, view->appearancePicker()->segmentRect(2).center());
    EXPECT_EQ(theme.appearance(), Appearance::dark);
}

// Catches the library's location elided to a fixed width wider than its label, which cut its
// start off; it is cut in the middle only, to the label's width, and the tooltip has it whole.
TEST_F(SettingsTest, LocationIsCutInTheMiddleOnly)
{
    const QString folder = f.model->library().folder();
    for (int width : {360, 520, 900}) {
        view->resize(width, view->height());
        QCoreApplication::processEvents();
        QLabel* location = view->locationLabel();
        const QString shown = location->text();
        EXPECT_LE(location->fontMetrics().horizontalAdvance(shown), location->contentsRect().width()) << width;
        EXPECT_EQ(shown.left(5), folder.left(5)) << width;
        EXPECT_EQ(shown.right(7), folder.right(7)) << width;
        EXPECT_TRUE(location->toolTip().contains(folder.section(u'/', -2))) << width;
    }
}

TEST_F(SettingsTest, SaveMenuDesktopDownloadsAndChooser)
{
    QMenu* menu = view->saveMenuButton()->menu();
    ASSERT_EQ(menu->actions().size(), 3);
    QDir().mkpath(f.dir.filePath(QStringLiteral("Renders")));
    chosen = f.dir.filePath(QStringLiteral("Renders"));
    menu->actions().at(2)->trigger();
    EXPECT_EQ(f.model->saveFolderPath(), chosen);
    EXPECT_EQ(view->saveMenuButton()->text(), QStringLiteral("Renders"));
    chosen.reset(); // a cancelled chooser changes nothing
    menu->actions().at(2)->trigger();
    EXPECT_EQ(f.model->saveFolderPath(), f.dir.filePath(QStringLiteral("Renders")));
    menu->actions().at(0)->trigger();
    EXPECT_EQ(f.model->saveFolderPath(), std::nullopt);
    EXPECT_FALSE(f.defaults->contains(AppModel::saveFolderPathKey));
    EXPECT_EQ(view->saveMenuButton()->text(), QFileInfo(f.model->saveFolder()).fileName());
}

// Catches a Save-to choice that was stored while the menu still named the Desktop, with no
// reason given: a missing Downloads folder is made when the folder above it is there; any other
// folder that cannot take sounds is refused with the reason under the menu, and the stored
// setting and the menu's title agree after every choice.
TEST_F(SettingsTest, AFolderThatCannotBeUsedIsSaid)
{
    // The Downloads folder the desktop names, as its user-dirs file says.
    QTemporaryDir config;
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    const auto downloadsAt = [&](const QString& path) {
        QFile dirs(config.filePath(QStringLiteral("user-dirs.dirs")));
        ASSERT_TRUE(dirs.open(QIODevice::WriteOnly | QIODevice::Truncate));
        dirs.write("XDG_DOWNLOAD_DIR=\"" + path.toLocal8Bit() + "\"\n");
    };
    const QString home = f.dir.filePath(QStringLiteral("home"));
    QDir().mkpath(home);
    QFile plain(f.dir.filePath(QStringLiteral("plain")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();

    QMenu* menu = view->saveMenuButton()->menu();
    QAction* desktop = menu->actions().at(0);
    QAction* downloads = menu->actions().at(1);
    QAction* choose = menu->actions().at(2);
    struct Case {
        const char* what;
        QString downloads; // where the desktop puts Downloads, for the Downloads item
        QAction* item;
        std::optional<QString> chosen; // for Choose Folder…
        std::optional<QString> stored; // the setting afterwards (nothing: the Desktop)
        QString said;                  // the start of the sentence shown, or nothing
    };
    const QString made = home + QStringLiteral("/Downloads");
    const QString nowhere = f.dir.filePath(QStringLiteral("gone/Downloads"));
    const Case cases[] = {
        {"Downloads under a parent with nothing above it", nowhere, downloads, {}, std::nullopt,
         QStringLiteral("Vantorell can\u2019t save to \u201CDownloads\u201D because the folder isn\u2019t there. "
                        "Sounds still go to \u201C")},
        {"Downloads missing in its home: made", made, downloads, {}, made, QString()},
        {"Downloads is a file", plain.fileName(), downloads, {}, made,
         QStringLiteral("Vantorell can\u2019t save to \u201Cplain\u201D because it isn\u2019t a folder. Sounds still go to "
                        "\u201CDownloads\u201D.")},
        {"Desktop clears what was said", QString(), desktop, {}, std::nullopt, QString()},
        {"a chosen folder that is not there is never made", QString(), choose, nowhere, std::nullopt,
         QStringLiteral("Vantorell can\u2019t save to \u201CDownloads\u201D because the folder isn\u2019t there.")},
        {"a chosen file", QString(), choose, plain.fileName(), std::nullopt,
         QStringLiteral("Vantorell can\u2019t save to \u201Cplain\u201D because it isn\u2019t a folder.")},
        {"the made Downloads chosen again", QString(), choose, made, made, QString()},
    };
    for (const Case& c : cases) {
        if (!c.downloads.isEmpty())
            downloadsAt(c.downloads);
        chosen = c.chosen;
        c.item->trigger();
        EXPECT_EQ(f.model->saveFolderPath(), c.stored) << c.what;
        EXPECT_EQ(f.defaults->string(AppModel::saveFolderPathKey).has(), c.stored.has_value()) << c.what;
        EXPECT_EQ(view->saveMenuButton()->text(), QFileInfo(c.stored.value_or(f.model->saveFolder())).fileName()) << c.what;
        EXPECT_TRUE(view->folderProblemText().startsWith(c.said)) << c.what << ": " << view->folderProblemText().toStdString();
        EXPECT_EQ(view->folderProblemText().isEmpty(), c.said.isEmpty()) << c.what;
        if (&c == &cases[2]) { // for people to look at
            const QString shots = QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../screenshots"));
            QDir().mkpath(shots);
            ASSERT_TRUE(waitUntilStill(*view));
            EXPECT_TRUE(view->grab().save(shots + QStringLiteral("/settings-folder-refused.png")));
        }
    }
    EXPECT_FALSE(QFileInfo::exists(f.dir.filePath(QStringLiteral("gone")))) << "a folder was made above Downloads";

    // A stored folder that goes away is kept (it counts again once it is back); meanwhile the
    // menu names the Desktop and the settings say why.
    ASSERT_TRUE(QDir(made).removeRecursively());
    view->hide();
    view->show();
    EXPECT_EQ(f.model->saveFolderPath(), made);
    EXPECT_EQ(view->saveMenuButton()->text(), QFileInfo(f.model->saveFolder()).fileName());
    EXPECT_TRUE(view->folderProblemText().startsWith(QStringLiteral("The folder \u201CDownloads\u201D isn\u2019t there any more")))
        << view->folderProblemText().toStdString();
    QDir().mkpath(made);
    view->hide();
    view->show();
    EXPECT_EQ(view->saveMenuButton()->text(), QStringLiteral("Downloads"));
    EXPECT_TRUE(view->folderProblemText().isEmpty());
    qputenv("XDG_CONFIG_HOME", oldConfig);
}

// Catches a settings window that only Ctrl+W closed: Escape closes it too, wherever the focus is.
TEST(SettingsWindowTest, EscapeClosesIt)
{
    LibraryFixture::Model f;
    for (bool focused : {false, true}) {
        SettingsWindow window(ThemeStore::shared(), *f.model);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        if (focused)
            window.view()->swatches().at(1)->setFocus(Qt::TabFocusReason);
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : &window;
        QTest::keyClick(target, Qt::Key_Escape);
        EXPECT_FALSE(window.isVisible()) << (focused ? "with a focused swatch" : "with no focus");
    }
}

// Catches the disabled "Also add saved sounds to …" switch drawn on beside "Not found": it shows
// off while the editor is missing, keeps the stored setting, and shows it again once found.
TEST_F(SettingsTest, CountsLocationAndMissingEditor)
{
    EXPECT_EQ(view->countsText(), QStringLiteral("3 saved, 0 searchable"));
    EXPECT_EQ(view->editorStatusText(), QStringLiteral("Not found"));
    Toggle* also = view->alsoEditorToggle();
    EXPECT_FALSE(also->isEnabled());
    EXPECT_TRUE(f.model->alsoFinalCut()) << "keeps its stored value";
    EXPECT_FALSE(also->isChecked());
    // The track is drawn without the theme's tint.
    const QImage track = also->grab(QRect(also->width() - 30, also->height() / 2 - 2, 4, 4)).toImage();
    const QColor tint = ThemeStore::shared().theme().tint;
    EXPECT_GT(std::abs(track.pixelColor(2, 2).hueF() - tint.hueF()) + std::abs(track.pixelColor(2, 2).saturationF() - tint.saturationF()), 0.2)
        << track.pixelColor(2, 2).name().toStdString();
    f.workspace.applications.insert(QStringLiteral("com.apple.FinalCut"), QUrl::fromLocalFile(QStringLiteral("/nowhere.desktop")));
    view->hide();
    view->show();
    EXPECT_TRUE(also->isEnabled());
    EXPECT_TRUE(also->isChecked());
    QTest::mouseClick(view->revealButton(), Qt::LeftButton);
    ASSERT_EQ(f.workspace.revealed.size(), 1u);
    EXPECT_EQ(f.workspace.revealed[0].toLocalFile(), f.folder);
    f.library->remove(f.library->items().first());
    EXPECT_EQ(view->countsText(), QStringLiteral("2 saved, 0 searchable"));
}

} // namespace
