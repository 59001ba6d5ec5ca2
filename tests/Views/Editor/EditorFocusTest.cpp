#include "Core/Editor/EditorModel.h"
#include "Core/Library/LibraryStore.h"
#include "Platform/AudioOutput.h"
#include "Platform/AudioPlayer.h"
#include "Views/Editor/EditorView.h"
#include "Views/KeyMonitor.h"
#include "Views/Style/GlassChip.h"
#include "Views/ViewKit.h"
#include "Views/Window/LibraryFixture.h"
#include "support/AudioFixtures.h"
#include "support/Coro.h"

#include <QApplication>
#include <QDir>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <functional>

namespace {

// The editor in a window of its own, with a sound of bursts (so it has suggested parts) and two
// plain ones, Return pressing the focused control as in the program.
class EditorFocus : public ::testing::Test {
protected:
    AudioPlayer::OutputFactory previous = AudioPlayer::defaultOutputFactory();
    LibraryFixture::Model f{{LibraryFixture::sound(QStringLiteral("Rain"), 1.0, {}),
                             LibraryFixture::sound(QStringLiteral("Wind"), 1.0, {})},
                            2};
    QTemporaryDir media;
    SoundItem bursts;
    QWidget window;
    EditorView* view = nullptr;

    void SetUp() override
    {
        AudioPlayer::setDefaultOutputFactory([] { return std::make_unique<ClockAudioOutput>(Clock::system()); });
        ReturnKey::install();
        const auto signal = AudioFixtures::bursts(48000, 3, 0.4, 0.8, 0.6f);
        const QString path = AudioFixtures::writeWav(media.path(), QStringLiteral("bursts.wav"), 48000,
                                                     {signal, signal}, AudioFixtures::Encoding::s16);
        auto importing = f.library->importFile(path, SoundOrigin::imported);
        bursts = await(std::move(importing));
        // Short enough that the actions lie below the fold.
        window.resize(760, 520);
        auto* layout = new QVBoxLayout(&window);
        view = new EditorView(*f.model, EditorView::Hooks{{}, {}, {}, &f.workspace}, &window);
        layout->addWidget(view);
        window.show();
        window.activateWindow();
    }
    void TearDown() override { AudioPlayer::setDefaultOutputFactory(previous); }

    QScrollArea* page(QWidget* inside) const
    {
        for (QWidget* p = inside->parentWidget(); p; p = p->parentWidget())
            if (auto* area = qobject_cast<QScrollArea*>(p))
                return area;
        return nullptr;
    }
    void openBursts()
    {
        f.model->setSelection(bursts.id);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return f.model->editor().candidates().size() >= 2 && view->suggestionChips().size() >= 3; }, 60000));
    }
    static int savedFiles(const QString& folder) { return int(QDir(folder).entryList(QDir::Files).size()); }
};

// Catches Return on an editor control sending the focus elsewhere (Save to the name field with
// the page scrolled to the top, a part chip and the several-sounds Save to the section picker):
// the focus stays on the pressed control, or the one rebuilt in its place, and the page stays.
TEST_F(EditorFocus, ReturnLeavesTheFocusOnThePressedControl)
{
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    const QString folder = f.model->saveFolder();
    struct Case {
        const char* what;
        std::function<QAbstractButton*()> prepare;   // opens what it needs; the control to press
        std::function<bool()> done;                  // the press's work is over
        std::function<bool(QWidget*)> isSameControl; // the focus is on the pressed control
        bool pageStays = true;                        // else it shows another sound
    };
    int filesBefore = 0;
    QString chipTitle;
    const Case cases[] = {
        {"Save to Desktop",
         [&]() -> QAbstractButton* {
             openBursts();
             filesBefore = savedFiles(folder);
             return view->actionButtons().at(1);
         },
         [&] { return !f.model->isWorking() && savedFiles(folder) > filesBefore; },
         [&](QWidget* w) { return w == view->actionButtons().at(1); }},
        {"a part chip",
         [&]() -> QAbstractButton* {
             openBursts();
             auto* chip = static_cast<GlassChip*>(view->suggestionChips().at(1));
             chipTitle = chip->title();
             return chip;
         },
         [&] { return f.model->editor().marked().size() == 1; },
         [&](QWidget* w) {
             auto* chip = qobject_cast<GlassChip*>(w);
             return chip && chip->title() == QStringLiteral("✓ ") + chipTitle;
         }},
        {"the several sounds' Save",
         [&]() -> QAbstractButton* {
             const QList<SoundItem> items = f.library->items();
             f.model->setMulti({items[0].id, items[1].id});
             filesBefore = savedFiles(folder);
             for (GlassButton* b : view->multiButtons())
                 if (b->text().startsWith(QStringLiteral("Save to ")))
                     return b;
             return nullptr;
         },
         [&] { return !f.model->isWorking() && savedFiles(folder) >= filesBefore + 2; },
         [&](QWidget* w) {
             auto* b = qobject_cast<GlassButton*>(w);
             return b && b->text().startsWith(QStringLiteral("Save to ")) && view->multiButtons().contains(b);
         }},
        // Last: the added part takes the sound's place, and the page shows it.
        {"Add to Library",
         [&]() -> QAbstractButton* {
             openBursts();
             return view->actionButtons().at(0);
         },
         [&] { return !f.model->isWorking(); }, // working from the press on
         [&](QWidget* w) { return w == view->actionButtons().at(0); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QAbstractButton* control = c.prepare();
        ASSERT_TRUE(control);
        QTest::qWait(1);
        control->setFocus(Qt::TabFocusReason); // scrolled into view, as Tab does
        ASSERT_EQ(QApplication::focusWidget(), control);
        QScrollArea* area = page(control);
        ASSERT_TRUE(area);
        const auto where = [area](QWidget* w) { return w->mapTo(area->viewport(), QPoint(0, 0)); };
        const QPoint before = where(control);
        QTest::keyClick(control, Qt::Key_Return);
        ASSERT_TRUE(QTest::qWaitFor(c.done, 60000));
        QTest::qWait(1); // rebuilt controls show
        QWidget* focus = QApplication::focusWidget();
        EXPECT_TRUE(focus && c.isSameControl(focus))
            << "the focus is on " << (focus ? focus->metaObject()->className() : "nothing");
        // Where the page grew meanwhile it may scroll by as much, but the control stays in place.
        if (c.pageStays && focus) {
            EXPECT_EQ(where(focus).y(), before.y()) << "the page moved";
        }
        if (focus) {
            const QRect inPage(focus->mapTo(area->viewport(), QPoint(0, 0)), focus->size());
            EXPECT_TRUE(area->viewport()->rect().contains(inPage)) << "the focus is out of sight";
        }
        f.model->setMulti({});
        f.model->setSelection(std::nullopt);
        QCoreApplication::processEvents();
    }
}

} // namespace

namespace {

// Catches rebuilt part chips joining the end of the window's Tab order (Tab from a chosen chip
// went round to the toolbar, Shift+Tab from the first chip to the last control of the window):
// they stay between the loop button and the tools.
TEST_F(EditorFocus, RebuiltChipsKeepTheirPlaceInTheTabOrder)
{
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    openBursts();
    QAbstractButton* chip = view->suggestionChips().at(1);
    chip->setFocus(Qt::TabFocusReason);
    QTest::keyClick(chip, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.model->editor().marked().size() == 1; }, 60000));
    QTest::qWait(1);
    const QList<QAbstractButton*> chips = view->suggestionChips();
    ASSERT_EQ(QApplication::focusWidget(), chips.at(1));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), chips.at(2));
    chips.first()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(chips.first(), Qt::Key_Backtab);
    auto* loop = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
    ASSERT_TRUE(loop);
    EXPECT_TRUE(loop->toolTip().startsWith(QStringLiteral("Loop"))) << loop->toolTip().toStdString();
    chips.last()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(chips.last(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget()->metaObject()->className(), std::string("SegmentedControl"));
}

} // namespace

namespace {

// Catches the focus left out of sight when the page lays out again: after Return on "Add to
// Library" with a long sound's whole length chosen (the parts found in the added sound come in
// later and push the actions down), and when
// the window gets shorter; and a page pulled back to the focus that the user scrolled away from.
TEST_F(EditorFocus, TheFocusStaysInViewWhenThePageLaysOutAgain)
{
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    const auto signal = AudioFixtures::bursts(48000, 12, 0.8, 1.7, 0.6f);
    const QString path = AudioFixtures::writeWav(media.path(), QStringLiteral("long.wav"), 48000, {signal, signal},
                                                 AudioFixtures::Encoding::s16);
    auto importing = f.library->importFile(path, SoundOrigin::imported);
    const SoundItem longSound = await(std::move(importing));
    const auto inView = [&](QWidget* w) {
        QScrollArea* area = page(w);
        return area && area->viewport()->rect().contains(QRect(w->mapTo(area->viewport(), QPoint(0, 0)), w->size()));
    };
    f.model->setSelection(longSound.id);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return f.model->editor().candidates().size() >= 2 && view->suggestionChips().size() >= 3; }, 60000));
    // The whole sound is added: the added one shows the parts found in it once its analysis is in.
    f.model->editor().setRange(0, f.model->editor().duration());
    QAbstractButton* add = view->actionButtons().at(0);
    add->setFocus(Qt::TabFocusReason);
    QTest::keyClick(add, Qt::Key_Backtab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), add);
    ASSERT_TRUE(inView(add));
    QScrollArea* area = page(add);
    QTest::keyClick(add, Qt::Key_Return);
    // The added sound takes the long one's place and opens, and its analysis and parts come in.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return !f.model->isWorking() && f.model->editor().item() && f.model->editor().item()->id != longSound.id
                && f.model->editor().analysis().isReady() && f.model->editor().candidates().size() >= 2
                && view->suggestionChips().size() >= 3;
        },
        60000));
    QTest::qWait(1);
    QCoreApplication::processEvents();
    const auto where = [&] { return QApplication::focusWidget()->mapTo(area->viewport(), QPoint(0, 0)).y(); };
    ASSERT_EQ(QApplication::focusWidget(), view->actionButtons().at(0));
    EXPECT_TRUE(inView(add)) << "viewport " << area->viewport()->height() << ", button at " << where();

    window.resize(760, 430);
    QTest::qWait(1);
    QCoreApplication::processEvents();
    EXPECT_TRUE(inView(add)) << "shorter: viewport " << area->viewport()->height() << ", button at " << where();

    // The user wheels the page back to its top.
    for (int notch = 0; notch < 40 && area->verticalScrollBar()->value() > 0; ++notch) {
        const QPointF at(area->viewport()->width() / 2.0, 20);
        QWheelEvent wheel(at, area->viewport()->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(area->viewport(), &wheel);
    }
    ASSERT_EQ(area->verticalScrollBar()->value(), 0);
    ASSERT_FALSE(inView(add));
    window.resize(700, 470);
    QTest::qWait(1);
    QCoreApplication::processEvents();
    EXPECT_FALSE(inView(add)) << "the page was pulled back to the focus";
    EXPECT_EQ(area->verticalScrollBar()->value(), 0);
}

} // namespace
