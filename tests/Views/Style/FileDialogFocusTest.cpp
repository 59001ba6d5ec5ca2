#include "Views/Library/LibraryView.h"
#include "Views/SettingsView.h"
#include "Views/Studio/AppStudioServices.h"
#include "Views/Studio/StudioShare.h"
#include "Views/Style/AppPalette.h"
#include "Views/Style/FocusRing.h"
#include "Views/Style/ThemeStore.h"
#include "Views/ViewKit.h"
#include "Views/Window/FocusRings.h"
#include "Views/Window/LibraryFixture.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <functional>

// The toolkit's own file dialogs, opened by the program's own code, walked round with Tab in light
// and dark: every control a key can reach is a stop, and each stop shows the shared ring at 3:1.

namespace {

// A save folder with a folder of takes in it, which each dialog is moved into (so "Back" has
// somewhere to go back to), holding a sound to pick.
struct Folders {
    LibraryFixture::Model f{LibraryFixture::numbered(1)};
    QString save = f.dir.filePath(QStringLiteral("Mixes"));
    QString takes = save + QStringLiteral("/Takes");

    Folders()
    {
        QDir().mkpath(takes);
        QFile sound(takes + QStringLiteral("/door.wav"));
        sound.open(QIODevice::WriteOnly);
        f.model->setSaveFolderPath(save);
    }
};

struct Kind {
    const char* name;
    std::function<void(Folders&)> open;
    bool listMode; // walked again with the files shown as a list
};

const Kind kinds[] = {
    {"add-files", [](Folders& s) { LibraryView(*s.f.model).importFiles(); }, true},
    {"save-a-copy",
     [](Folders& s) {
         QFile mix(s.f.dir.filePath(QStringLiteral("My Mix.wav")));
         mix.open(QIODevice::WriteOnly);
         mix.close();
         AppStudioServices services(*s.f.model);
         SharePicker picker(mix.fileName(), services);
         for (QAction* action : picker.actions())
             if (action->text() == QStringLiteral("Save a Copy\u2026"))
                 action->trigger();
     },
     false},
    {"choose-folder", [](Folders& s) { SettingsView(ThemeStore::shared(), *s.f.model).chooseFolder(); }, false},
};

QString stopName(QWidget* w)
{
    const QString text = w->property("text").toString().remove(u'&');
    return w->objectName().isEmpty() ? (QString::fromLatin1(w->metaObject()->className()) + u' ' + text) : w->objectName();
}

// The controls of the dialog that Tab must reach: every one shown and enabled that takes the focus
// by Tab.
QSet<QWidget*> reachable(QFileDialog& dialog)
{
    QSet<QWidget*> all;
    for (QWidget* w : dialog.findChildren<QWidget*>())
        if ((w->focusPolicy() & Qt::TabFocus) && w->isVisible() && w->isEnabled())
            all.insert(w);
    return all;
}

// One round of Tab from where the focus is; each stop's ring judged and captured.
QStringList walkRound(QFileDialog& dialog, const QString& label)
{
    QStringList failures;
    QList<QWidget*> stops;
    for (int n = 0; n < 40; ++n) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* focus = QApplication::focusWidget();
        if (!focus || focus->window() != &dialog) {
            failures << label + QStringLiteral(": Tab left the dialog");
            break;
        }
        if (stops.contains(focus))
            break;
        stops << focus;
        const FocusRings::Ring ring = FocusRings::ringOf(dialog, focus);
        if (!ring.meetsThreeToOne())
            failures << QStringLiteral("%1: %2: %3").arg(label, stopName(focus), QString::fromStdString(ring.describe()));
        const QString shots = QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../screenshots"));
        QDir().mkpath(shots);
        dialog.grab().save(QStringLiteral("%1/file-dialog-%2-%3-%4.png")
                               .arg(shots, label)
                               .arg(stops.size(), 2, 10, QLatin1Char('0'))
                               .arg(stopName(focus).replace(u' ', u'-')));
    }
    for (QWidget* missed : reachable(dialog))
        if (!stops.contains(missed))
            failures << QStringLiteral("%1: Tab never reaches %2").arg(label, stopName(missed));
    if (stops.size() < 10)
        failures << QStringLiteral("%1: only %2 stops").arg(label).arg(stops.size());
    return failures;
}

// Walks round the file dialog the program has open, in its takes folder, with a file named so
// that the accepting button is enabled; then cancels it.
QStringList walkDialog(QFileDialog& dialog, const Kind& kind, const QString& takes, const QString& look)
{
    if (!QTest::qWaitForWindowActive(&dialog))
        return {QStringLiteral("%1: the dialog never became active").arg(QLatin1String(kind.name))};
    dialog.setDirectory(takes);
    // The toolkit keeps the last view a dialog showed for the next one.
    dialog.setViewMode(QFileDialog::Detail);
    if (auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit")); name && name->text().isEmpty()
        && dialog.fileMode() != QFileDialog::Directory)
        name->setText(QStringLiteral("door.wav"));
    if (!waitUntilStill(dialog))
        return {QStringLiteral("%1: the dialog never came to rest").arg(QLatin1String(kind.name))};
    const QString label = QLatin1String(kind.name) + u'-' + look;
    QStringList failures = walkRound(dialog, label);
    if (kind.listMode) {
        dialog.findChild<QToolButton*>(QStringLiteral("listModeButton"))->click();
        if (!waitUntilStill(dialog))
            return failures << label + QStringLiteral(": the list never came to rest");
        failures << walkRound(dialog, label + QStringLiteral("-list"));
    }
    return failures;
}

class FileDialogFocus : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        ThemeStore::shared().setAppearance(GetParam() ? Appearance::dark : Appearance::light);
        AppPalette::follow(ThemeStore::shared());
    }
    void TearDown() override { ThemeStore::shared().setAppearance(Appearance::light); }
};

std::string appearanceName(const ::testing::TestParamInfo<bool>& param)
{
    return param.param ? "Dark" : "Light";
}

} // namespace

// Catches the file dialogs' faint or missing focus (the platform style's tool-button frame and
// list items at under 2:1, a default button and a list of places that show no change): Add Files,
// Save a Copy and Choose Folder, each opened as the program opens it, are walked round with Tab;
// every reachable control is a stop and shows the shared ring at 3:1, the file list in both views.
TEST_P(FileDialogFocus, EveryStopShowsTheRing)
{
    const QString look = GetParam() ? QStringLiteral("dark") : QStringLiteral("light");
    QStringList failures;
    for (const Kind& kind : kinds) {
        Folders s;
        bool walked = false;
        QTimer watcher;
        QObject::connect(&watcher, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog || walked)
                return;
            walked = true;
            failures << walkDialog(*dialog, kind, s.takes, look);
            dialog->reject();
        });
        watcher.start(10);
        kind.open(s);
        EXPECT_TRUE(walked) << kind.name << ": no file dialog";
    }
    EXPECT_TRUE(failures.isEmpty()) << failures.size() << " failures:\n" << failures.join(u'\n').toStdString();
}

// How many pixels of the view's row show the shared ring's colour (a ring round the row is more
// than a hundred).
int ringPixelsOn(QAbstractItemView& view, const QModelIndex& index, bool dark)
{
    const QImage shot = view.viewport()->grab().toImage();
    const QRect row = QRect(0, view.visualRect(index).top(), view.viewport()->width(), view.visualRect(index).height())
                          .intersected(shot.rect());
    const QRgb ring = FocusRing::colour(dark).rgb();
    int count = 0;
    for (int y = row.top(); y <= row.bottom(); ++y)
        for (int x = row.left(); x <= row.right(); ++x)
            count += FocusRings::difference(shot.pixel(x, y), ring) <= 16;
    return count;
}

// Catches a current row that the keys moved after a click and that showed no mark, so that the
// Ctrl+Space after it picked a row the user could not see: in Add Files, a click on the first
// sound leaves the row under it unringed; Ctrl+Down moves the current row there, which shows the
// ring at once; Ctrl+Space picks that row beside the clicked one. In both of the dialog's views.
TEST_P(FileDialogFocus, AKeyThatMovesTheCurrentRowAfterAClickShowsItsRing)
{
    const bool dark = GetParam();
    Folders s;
    for (const char* name : {"rain.wav", "wind.wav"}) {
        QFile sound(s.takes + u'/' + QLatin1String(name));
        ASSERT_TRUE(sound.open(QIODevice::WriteOnly));
    }
    QStringList failures;
    bool walked = false;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog || walked)
            return;
        walked = true;
        const auto fail = [&](const QString& why) { failures << why; };
        if (!QTest::qWaitForWindowActive(dialog))
            return fail(QStringLiteral("the dialog never became active")), dialog->reject();
        dialog->setDirectory(s.takes);
        for (const auto mode : {QFileDialog::Detail, QFileDialog::List}) {
            const QString label = mode == QFileDialog::Detail ? QStringLiteral("detail: ") : QStringLiteral("list: ");
            dialog->setViewMode(mode);
            auto* view = dialog->findChild<QAbstractItemView*>(mode == QFileDialog::Detail ? QStringLiteral("treeView")
                                                                                             : QStringLiteral("listView"));
            if (!view || !QTest::qWaitFor([&] { return view->model()->rowCount(view->rootIndex()) == 3; }, 60000)) {
                fail(label + QStringLiteral("the three sounds never showed"));
                continue;
            }
            waitUntilStill(*dialog);
            const QModelIndex first = view->model()->index(0, 0, view->rootIndex());
            const QModelIndex second = view->model()->index(1, 0, view->rootIndex());
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(first).center());
            if (QApplication::focusWidget() != view || view->currentIndex().row() != 0) {
                fail(label + QStringLiteral("the click did not make the first row current"));
                continue;
            }
            const int beforeKeys = ringPixelsOn(*view, second, dark);
            QTest::keyClick(view, Qt::Key_Down, Qt::ControlModifier);
            if (view->currentIndex().row() != 1) {
                fail(label + QStringLiteral("Ctrl+Down did not move the current row"));
                continue;
            }
            QCoreApplication::processEvents();
            const int afterKeys = ringPixelsOn(*view, second, dark);
            if (beforeKeys > 20 || afterKeys < 100)
                fail(label + QStringLiteral("ring pixels on the second row: %1 before Ctrl+Down, %2 after")
                                 .arg(beforeKeys)
                                 .arg(afterKeys));
            QTest::keyClick(view, Qt::Key_Space, Qt::ControlModifier);
            if (!view->selectionModel()->isRowSelected(1, view->rootIndex())
                || !view->selectionModel()->isRowSelected(0, view->rootIndex()))
                fail(label + QStringLiteral("Ctrl+Space did not pick the ringed row beside the clicked one"));
        }
        dialog->reject();
    });
    watcher.start(10);
    LibraryView(*s.f.model).importFiles();
    EXPECT_TRUE(walked) << "no file dialog";
    EXPECT_TRUE(failures.isEmpty()) << failures.join(u'\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Style, FileDialogFocus, ::testing::Values(false, true), appearanceName);

// Catches the style drawing a second ring where the program's own overlay shows the focus (a
// field whose ring goes round the row it sits in): a framed field's edge takes the ring, two
// pixels of its colour, only where no overlay stands for it.
TEST(AppStyle, DrawsNoSecondRingWhereTheOverlayShowsTheFocus)
{
    ThemeStore::shared().setAppearance(Appearance::light);
    AppPalette::follow(ThemeStore::shared());
    const QColor ring = FocusRing::colour(false);
    for (const bool overlay : {false, true}) {
        SCOPED_TRACE(overlay ? "with the overlay" : "without it");
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        auto* row = new QWidget;
        column->addWidget(row);
        auto* field = new QLineEdit;
        (new QVBoxLayout(row))->addWidget(field);
        if (overlay)
            ViewKit::showFocusRing(field, 6, row);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        field->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(waitUntilStill(window));
        const QImage shot = window.grab().toImage();
        // The second pixel in from the field's left edge, down its middle half.
        const QPoint corner = field->mapTo(&window, QPoint());
        int ringed = 0;
        const int rows = field->height() / 2;
        for (int y = corner.y() + field->height() / 4; y < corner.y() + field->height() / 4 + rows; ++y)
            ringed += FocusRings::difference(shot.pixel(corner.x() + 1, y), ring.rgb()) <= 24;
        EXPECT_EQ(ringed, overlay ? 0 : rows);
    }
}
