#include "PaintedText.h"
#include "ViewFixtures.h"
#include "Views/Editor/WaveGeometry.h"
#include "Views/Editor/WaveformEditor.h"
#include "Views/Style/ThemeStore.h"
#include "Views/ViewKit.h"
#include "Views/WholeText.h"

#include <QLineEdit>
#include <QPaintEvent>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTest>
#include <QWheelEvent>

namespace {

// Records the paint events a widget receives.
class PaintSpy : public QObject {
public:
    explicit PaintSpy(QWidget* widget) { widget->installEventFilter(this); }
    int count = 0;
    QRegion region;
    void reset()
    {
        count = 0;
        region = QRegion();
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            ++count;
            region += static_cast<QPaintEvent*>(event)->region();
        }
        return false;
    }
};

class WaveformEditorTest : public EditorModelTest {
protected:
    void open(double seconds)
    {
        fakes->analyses[file] = musicalAnalysis(seconds);
        editor->load(item(seconds), file);
        ASSERT_TRUE(waitUntil([&] { return editor->analysis().isReady() && !editor->isListening(); }, 300000));
    }

    void show(int width = 1180)
    {
        view = std::make_unique<WaveformEditor>(*editor);
        view->resize(width, 240);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        QCoreApplication::processEvents();
    }

    QPoint onWave(double seconds) const
    {
        const QWidget* wave = view->wave();
        const double x = wave->width() * seconds / WaveGeometry::timeSpan(editor->duration());
        return QPoint(int(std::lround(x)), 60);
    }

    void TearDown() override
    {
        view.reset();
        EditorModelTest::TearDown();
    }

    std::unique_ptr<WaveformEditor> view;
};

// Catches a handle that passes the other, leaves marks in place, or listens before release.
TEST_F(WaveformEditorTest, DraggingAHandleClampsAndListensOnRelease)
{
    open(10);
    show(1000);
    editor->setRange(2.0, 6.0);
    editor->setMarked({QUuid::createUuid(), QUuid::createUuid()});
    clock.advance(500);
    ASSERT_TRUE(waitUntil([&] { return !editor->isListening(); }, 60000));
    const int before = fakes->selectionCalls();

    QWidget* handle = view->startHandle();
    QTest::mousePress(handle, Qt::LeftButton, {}, QPoint(13, 70));
    QTest::mouseMove(handle, handle->mapFrom(view->wave(), onWave(9.0)));
    EXPECT_TRUE(editor->marked().isEmpty());
    EXPECT_DOUBLE_EQ(editor->start(), 6.0 - 0.03);
    EXPECT_FALSE(editor->isListening());
    QTest::mouseRelease(handle, Qt::LeftButton, {}, handle->mapFrom(view->wave(), onWave(9.0)));
    EXPECT_TRUE(editor->isListening());
    clock.advance(399);
    EXPECT_EQ(fakes->selectionCalls(), before);
    clock.advance(1);
    ASSERT_TRUE(waitUntil([&] { return !editor->isListening(); }, 60000));
    EXPECT_EQ(fakes->selectionCalls(), before + 1);

    QWidget* endHandle = view->endHandle();
    QTest::mousePress(endHandle, Qt::LeftButton, {}, QPoint(13, 70));
    QTest::mouseMove(endHandle, endHandle->mapFrom(view->wave(), QPoint(-200, 60)));
    QTest::mouseRelease(endHandle, Qt::LeftButton, {}, endHandle->mapFrom(view->wave(), QPoint(-200, 60)));
    EXPECT_DOUBLE_EQ(editor->end(), editor->start() + 0.03);
}

// Catches a click that does not seek, or seeks to the wrong time.
TEST_F(WaveformEditorTest, ClickSeeks)
{
    open(10);
    show(1000);
    QTest::mouseClick(view->wave(), Qt::LeftButton, {}, onWave(7.5));
    ASSERT_TRUE(editor->cursor());
    EXPECT_NEAR(*editor->cursor(), 7.5, 0.02);
}

// Catches a hover that repaints the bars or the ruler instead of the mark's own strip.
TEST_F(WaveformEditorTest, HoverRepaintsOnlyTheMark)
{
    open(600);
    show();
    PaintSpy spy(view->wave());
    QTest::mouseMove(view->windowHandle(), view->wave()->mapTo(view.get(), QPoint(300, 60)));
    QCoreApplication::processEvents();
    ASSERT_TRUE(view->hover().x());
    EXPECT_NEAR(*view->hover().x(), 300, 1);
    spy.reset();
    QTest::mouseMove(view->windowHandle(), view->wave()->mapTo(view.get(), QPoint(310, 90)));
    QCoreApplication::processEvents();
    EXPECT_GE(spy.count, 1);
    const QRect painted = spy.region.boundingRect();
    EXPECT_LT(painted.width(), 120) << painted.x() << " " << painted.width();
    EXPECT_LE(painted.bottom(), WaveformEditor::waveHeight);
}

// Catches zoom steps past the limits, a disabled state that does not follow, and scroll offsets
// that do not keep the zoomed point in place.
TEST_F(WaveformEditorTest, ZoomButtons)
{
    open(600);
    show();
    EXPECT_FALSE(view->showWholeButton()->isEnabled());
    for (int i = 0; i < 9; ++i)
        QTest::mouseClick(view->zoomInButton(), Qt::LeftButton);
    EXPECT_EQ(view->zoom(), 64);
    EXPECT_TRUE(view->showWholeButton()->isEnabled());
    EXPECT_EQ(view->wave()->width(), int(std::lround(view->viewport() * 64)));
    QTest::mouseClick(view->zoomOutButton(), Qt::LeftButton);
    EXPECT_DOUBLE_EQ(view->zoom(), 40);
    QTest::mouseClick(view->showWholeButton(), Qt::LeftButton);
    EXPECT_EQ(view->zoom(), 1);
    EXPECT_EQ(view->scrollX(), 0);

    editor->setRange(300.0, 301.0);
    QTest::mouseClick(view->zoomToSelectionButton(), Qt::LeftButton);
    EXPECT_DOUBLE_EQ(view->zoom(), 64);
    const double centre = (view->scrollX() + view->viewport() / 2) / view->wave()->width() * 600;
    EXPECT_NEAR(centre, 300.5, 0.5);

    editor->load(std::nullopt, std::nullopt);
    EXPECT_FALSE(view->zoomToSelectionButton()->isEnabled());
    EXPECT_DOUBLE_EQ(view->zoom(), 64); // a new sound keeps the zoom
}

// Catches Ctrl+wheel over the wave not zooming around the pointer, plain wheel zooming, and a
// plain vertical wheel kept by the wave (it belongs to the page) while sideways scrolling is lost.
TEST_F(WaveformEditorTest, WheelZoomsWithCtrlAndScrollsSideways)
{
    open(60);
    show(1000);
    const QPoint at = view->scrollArea()->viewport()->mapTo(view.get(), QPoint(250, 60));
    auto wheel = [&](int delta, Qt::KeyboardModifiers modifiers) {
        QWheelEvent event(at, view->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, modifiers,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(view->windowHandle(), &event);
    };
    const double timeUnderPointer = 250.0 / view->wave()->width() * 60;
    for (int i = 0; i < 10; ++i)
        wheel(120, Qt::ControlModifier);
    EXPECT_NEAR(view->zoom(), std::exp(0.8), 1e-6);
    const double after = (250.0 + view->scrollX()) / view->wave()->width() * 60;
    EXPECT_NEAR(after, timeUnderPointer, 0.1);
    // Plain scrolling reaches the scroll area's viewport the way Qt propagates it from the wave.
    struct Case {
        const char* what;
        QPoint angle;
        Qt::KeyboardModifiers modifiers;
        bool scrolls;
        bool accepted;
    };
    QWidget* viewport = view->scrollArea()->viewport();
    for (const Case& c : {Case{"vertical", QPoint(0, -120), Qt::NoModifier, false, false},
                          Case{"sideways", QPoint(-120, 0), Qt::NoModifier, true, true},
                          Case{"shift", QPoint(0, -120), Qt::ShiftModifier, true, true}}) {
        const qreal scroll = view->scrollX();
        QWheelEvent event(QPointF(250, 60), viewport->mapToGlobal(QPointF(250, 60)), QPoint(), c.angle, Qt::NoButton,
                          c.modifiers, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(viewport, &event);
        EXPECT_NEAR(view->zoom(), std::exp(0.8), 1e-6) << c.what;
        EXPECT_EQ(view->scrollX() > scroll, c.scrolls) << c.what;
        EXPECT_EQ(event.isAccepted(), c.accepted) << c.what;
    }
}

// Catches the time fields ignoring the user's decimal comma, or not limiting the typed value.
TEST_F(WaveformEditorTest, TimeFieldsReadTheUsersLocale)
{
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    open(10);
    show(1000);
    editor->setRange(1.0, 4.0);
    QLineEdit* end = view->endField();
    EXPECT_EQ(end->text(), QStringLiteral("4,00"));
    end->setFocus();
    end->selectAll();
    QTest::keyClicks(end, QStringLiteral("2,5"));
    QTest::keyClick(end, Qt::Key_Return);
    EXPECT_DOUBLE_EQ(editor->end(), 2.5);
    EXPECT_EQ(end->text(), QStringLiteral("2,50"));
    end->selectAll();
    QTest::keyClicks(end, QStringLiteral("abc"));
    QTest::keyClick(end, Qt::Key_Return);
    EXPECT_DOUBLE_EQ(editor->end(), 2.5);
    EXPECT_EQ(end->text(), QStringLiteral("2,50"));
    end->selectAll();
    QTest::keyClicks(end, QStringLiteral("99"));
    QTest::keyClick(end, Qt::Key_Return);
    EXPECT_DOUBLE_EQ(editor->end(), 10);
    QLocale::setDefault(saved);
}

// Catches a ruler label cut by the wave's right edge (the last one, "0:30" of a 30.91 s sound shown
// as "0:3") or labels running into each other (an hour's minutes): over every width the wave takes
// in the program's window sizes, each label lies whole inside the wave, clear of the one before,
// and the sound's last tick keeps its label wherever there is room for it.
TEST_F(WaveformEditorTest, RulerLabelsStayWholeAndApart)
{
    struct Case {
        double seconds;
        bool lastShows;
    };
    for (const Case c : {Case{30.91, true}, Case{59.9, true}, Case{3600.5, false}}) {
        open(c.seconds);
        show(1000);
        for (int width = 500; width <= 1180; width += 7) {
            view->resize(width, 240);
            QCoreApplication::processEvents();
            QWidget* wave = view->wave();
            const QString what = QStringLiteral("%1 s, %2 pt").arg(c.seconds).arg(wave->width());
            SCOPED_TRACE(what.toStdString());
            QList<PaintedText::Run> labels;
            for (const PaintedText::Run& run : PaintedText::of(wave))
                if (run.box.top() >= WaveformEditor::waveHeight)
                    labels.append(run);
            ASSERT_GE(labels.size(), 2);
            for (qsizetype i = 0; i < labels.size(); ++i) {
                EXPECT_GE(labels[i].box.left(), 0) << labels[i].text.toStdString();
                EXPECT_LE(labels[i].box.right(), wave->width() + 1e-6) << labels[i].text.toStdString();
                if (i > 0) {
                    EXPECT_LT(labels[i - 1].box.right(), labels[i].box.left()) << labels[i].text.toStdString();
                }
            }
            if (c.lastShows) {
                EXPECT_EQ(labels.last().text, WaveGeometry::ruler(wave->width(), c.seconds).ticks.back().label);
            }
        }
    }
}

// Catches a time field that cuts its text: "3,509.97" of an hour-long sound showed as ",509.97",
// the field's width fitting six digits. For lengths up to two hours, in the user's grouping of
// digits, and over every width the wave takes in the program's window sizes, both fields show
// every character of the selection's ends (start near the end, end at the end), and lie whole
// inside the view.
TEST_F(WaveformEditorTest, TimeFieldsShowEveryDigit)
{
    const QLocale saved;
    for (const QLocale& locale : {QLocale(QLocale::English, QLocale::UnitedStates), QLocale(QLocale::German, QLocale::Germany)}) {
        QLocale::setDefault(locale);
        for (const double seconds : {0.4, 59.99, 999.99, 1000.0, 3509.97, 3599.99, 3600.0, 7201.0}) {
            open(seconds);
            show(1000);
            editor->setRange(seconds * 0.999, seconds);
            for (int width = 520; width <= 820; width += 20) {
                view->resize(width, 240);
                QCoreApplication::processEvents();
                for (QLineEdit* field : {view->startField(), view->endField()}) {
                    const QString what = QStringLiteral("%1 s, %2, %3 pt: \"%4\"")
                                             .arg(seconds)
                                             .arg(locale.name())
                                             .arg(width)
                                             .arg(field->text());
                    SCOPED_TRACE(what.toStdString());
                    EXPECT_TRUE(WholeText::fits(field, field->text())) << WholeText::room(field);
                    const QRect inView(field->mapTo(view.get(), QPoint(0, 0)), field->size());
                    EXPECT_TRUE(view->rect().contains(inView)) << inView.x() << "," << inView.y() << " " << inView.width();
                }
            }
        }
    }
    QLocale::setDefault(saved);
}

// Catches the hover time cut by the wave's edge: over the last 100 px of a 2 h 1 s sound it read
// "6683.91", "6875", "7", always drawn right of the pointer. The pointer moved over both ends of
// the wave in sight, whole and zoomed in, for short and long sounds: the label painted is the
// whole time under the pointer and lies inside the sight. Pictures at the right end.
TEST_F(WaveformEditorTest, HoverTimeShowsWholeAtBothEnds)
{
    for (const double seconds : {0.4, 999.99, 1000.0, 3660.0, 7201.0}) {
        open(seconds);
        show(1000);
        for (const bool zoomed : {false, true}) {
            if (zoomed) {
                editor->setRange(seconds * 0.5, seconds * 0.5 + seconds / 200);
                view->zoomToSelection();
                QCoreApplication::processEvents();
                ASSERT_GT(view->zoom(), 1);
            }
            const int sight = int(view->viewport());
            for (const int at : {0, 1, 6, 50, 99, sight - 100, sight - 60, sight - 30, sight - 8, sight - 1}) {
                QWidget* wave = view->wave();
                const QPoint point(int(view->scrollX()) + at, 60);
                QTest::mouseMove(view->windowHandle(), wave->mapTo(view.get(), point));
                QCoreApplication::processEvents();
                ASSERT_TRUE(view->hover().x());
                const QString time = QString::asprintf("%.2f s", seconds * *view->hover().x() / wave->width());
                SCOPED_TRACE(QStringLiteral("%1 s, %2 at %3: %4").arg(seconds).arg(zoomed ? "zoomed" : "whole").arg(at).arg(time).toStdString());
                QList<PaintedText::Run> labels;
                for (const PaintedText::Run& run : PaintedText::of(wave))
                    if (run.box.bottom() < WaveformEditor::waveHeight)
                        labels.append(run);
                ASSERT_EQ(labels.size(), 1);
                EXPECT_EQ(labels[0].text, time);
                EXPECT_GE(labels[0].box.left(), view->scrollX());
                EXPECT_LE(labels[0].box.right(), view->scrollX() + sight);
            }
            if (seconds == 7201.0 && !zoomed)
                writeScreenshots(*view, QStringLiteral("waveform-hover-right-end"));
        }
        view.reset();
    }
}

// Catches a selection handle drawn over the hover time: over a 61-minute sound, with the pointer
// about 25 px left of a handle, the handle's line hid a digit ("1▌2.39 s" for 172.39 s). The
// pointer moved up to a handle from the left, over both handles, light and dark: the label's text
// box holds no pixel of the handle's colour, and the handle still shows below the label.
TEST_F(WaveformEditorTest, HandlesLeaveTheHoverTimeClear)
{
    open(3660);
    show(980);
    editor->setRange(600, 2400);
    QCoreApplication::processEvents();
    QWidget* wave = view->wave();
    const QColor tint = ThemeStore::shared().theme().tint;
    const auto isTint = [&tint](QRgb pixel) {
        return std::abs(qRed(pixel) - tint.red()) <= 8 && std::abs(qGreen(pixel) - tint.green()) <= 8
            && std::abs(qBlue(pixel) - tint.blue()) <= 8;
    };
    int covered = 0;
    for (const bool dark : {false, true}) {
        view->setPalette(AppPalette::make(dark, ThemeStore::shared().theme()));
        view->setAutoFillBackground(true);
        for (QWidget* handle : {view->startHandle(), view->endHandle()}) {
            const int handleX = handle->geometry().center().x();
            for (int offset = -80; offset <= -10; offset += 5) {
                SCOPED_TRACE(QStringLiteral("%1, %2 px from the %3 handle")
                                 .arg(dark ? "dark" : "light")
                                 .arg(offset)
                                 .arg(handle == view->startHandle() ? "start" : "end")
                                 .toStdString());
                QTest::mouseMove(view->windowHandle(), wave->mapTo(view.get(), QPoint(handleX + offset, 60)));
                QCoreApplication::processEvents();
                QList<PaintedText::Run> labels;
                for (const PaintedText::Run& run : PaintedText::of(wave))
                    if (run.box.bottom() < WaveformEditor::waveHeight)
                        labels.append(run);
                ASSERT_EQ(labels.size(), 1);
                const QRect inWave = labels[0].box.toAlignedRect();
                const QRect box = inWave.translated(wave->mapTo(view.get(), QPoint()));
                const QImage image = view->grab().toImage();
                int tinted = 0;
                for (int y = box.top(); y <= box.bottom(); ++y)
                    for (int x = box.left(); x <= box.right(); ++x)
                        tinted += isTint(image.pixel(x, y)) ? 1 : 0;
                EXPECT_EQ(tinted, 0) << labels[0].text.toStdString();
                if (inWave.left() < handle->geometry().right() && inWave.right() > handle->geometry().left())
                    ++covered;
                // The handle's line still shows under the label.
                const QPoint below = handle->mapTo(view.get(), QPoint(handle->width() / 2, inWave.bottom() + 12));
                EXPECT_TRUE(isTint(image.pixel(below)));
            }
        }
    }
    EXPECT_GE(covered, 8) << "the label never reached a handle";
}

// Pictures of a 10-minute sound at zoom 1 and 64, light and dark.
TEST_F(WaveformEditorTest, Screenshots)
{
    open(600);
    show();
    editor->setRange(262.0, 318.0);
    editor->seek(280);
    view->hover().setX(820);
    writeScreenshots(*view, QStringLiteral("waveform-editor-zoom1"));
    editor->setRange(290.0, 293.5);
    view->zoomToSelection();
    view->hover().setX(view->scrollX() + 700);
    writeScreenshots(*view, QStringLiteral("waveform-editor-zoom64"));
    EXPECT_EQ(view->zoom(), 64);
}

} // namespace
