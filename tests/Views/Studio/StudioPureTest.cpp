/*
 * Checks the values behind the Studio editor's look, layout, keys, text and timeline geometry,
 * mostly by calling rule functions with fixed inputs and comparing the results with numbers worked
 * out by hand. Two tests go further and read pixels: one sends pointer events to buttons in a
 * shown window, the other paints the same shapes in two ways and compares the images. The theme,
 * the appearance and the default locale are shared by the whole process, so a test that changes
 * one affects the tests run after it unless it sets the value again. Tables of cases put the
 * case's input in the failure message, which tells the rows of one loop apart.
 */
#include "Core/Studio/StudioModel.h"
#include "Views/Studio/StudioBrowser.h"
#include "Views/Studio/StudioEffectControls.h"
#include "Views/Studio/StudioInspector.h"
#include "Views/Studio/StudioLook.h"
#include "Views/Studio/StudioParts.h"
#include "Views/Studio/StudioShare.h"
#include "Views/Studio/StudioTimeline.h"
#include "Views/Style/Contrast.h"
#include "Views/Style/ThemeStore.h"
#include "Views/Window/Ink.h"

#include <QScopeGuard>
#include <QImage>
#include <QLocale>
#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Compares channel by channel after converting to RGB. The tolerance of 0.002 is just over half of
// an 8-bit step (1/255 is about 0.0039), so rounding to 8 bits passes while a colour one full step
// away fails.
bool sameColour(const QColor& a, double r, double g, double b, double alpha)
{
    const QColor c = a.toRgb();
    return std::abs(c.redF() - r) < 0.002 && std::abs(c.greenF() - g) < 0.002 && std::abs(c.blueF() - b) < 0.002
        && std::abs(c.alphaF() - alpha) < 0.002;
}

// Builds a clip with a fresh id, so two clips made here never count as the same one. The source is
// 10 long unless told otherwise, and start and end select a part of it; tests set fades and bins
// on the returned copy.
StudioModel::Clip clip(double offset, double start, double end, double speed = 1, double duration = 10)
{
    StudioModel::Clip c;
    c.id = QUuid::createUuid();
    c.offset = offset;
    c.srcStart = start;
    c.srcEnd = end;
    c.sourceDuration = duration;
    c.fx.speed = speed;
    return c;
}

} // namespace

// Catches a colour swapped between appearances or a wrong opacity.
TEST(StudioLook, NamedColoursFollowTheAppearance)
{
    struct Case {
        // The colours are plain functions of one flag, false for light and true for dark, so the
        // table can hold their addresses and call each one twice.
        QColor (*colour)(bool);
        double light[4];
        double dark[4];
    };
    const Case cases[] = {
        {FCP::text, {0.12, 0.12, 0.12, 1}, {0.92, 0.92, 0.92, 1}},   {FCP::dim, {0.4, 0.4, 0.4, 1}, {0.64, 0.64, 0.64, 1}},
        {FCP::field, {1, 1, 1, 0.78}, {0, 0, 0, 0.3}},               {FCP::button, {0, 0, 0, 0.08}, {1, 1, 1, 0.14}},
        {FCP::bg, {1, 1, 1, 0.3}, {0, 0, 0, 0.12}},                   {FCP::panel, {1, 1, 1, 0.42}, {1, 1, 1, 0.05}},
        {FCP::bar, {1, 1, 1, 0.62}, {1, 1, 1, 0.09}},                 {FCP::line, {0, 0, 0, 0.14}, {0, 0, 0, 0.35}},
        {FCP::playhead, {0.1, 0.1, 0.1, 1}, {1, 1, 1, 0.95}},         {FCP::skimmer, {0, 0, 0, 0.4}, {1, 1, 1, 0.5}},
        {FCP::grid, {0, 0, 0, 0.07}, {1, 1, 1, 0.045}},               {FCP::laneAlt, {0, 0, 0, 0.035}, {1, 1, 1, 0.02}},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(sameColour(c.colour(false), c.light[0], c.light[1], c.light[2], c.light[3])) << c.colour(false).name(QColor::HexArgb).toStdString();
        EXPECT_TRUE(sameColour(c.colour(true), c.dark[0], c.dark[1], c.dark[2], c.dark[3])) << c.colour(true).name(QColor::HexArgb).toStdString();
    }
    EXPECT_TRUE(sameColour(FCP::select(), 0.98, 0.80, 0.22, 1));
    EXPECT_EQ(StudioPalette::names()[size_t(StudioPalette::wrap(6))], QStringLiteral("Green"));
    // Index 12 must come back to the first colour, so an index past the end of the palette wraps
    // instead of reading outside the list.
    EXPECT_EQ(StudioPalette::color(12), StudioPalette::colors()[0]);
    EXPECT_EQ(StudioPalette::names()[size_t(StudioPalette::wrap(5))], QStringLiteral("Pink"));
}

// Catches a disabled "on" button drawn filled, a hover shift while pressed, the wrong label colour,
// or a fill too light for its white label.
TEST(StudioLook, ButtonFaceStates)
{
    // The style is filled by position and its first field is the on state. Reordering the fields
    // would silently change what these tests check.
    const FCPButton::Style on{true, false, false, false};
    const FCPButton::Style plain{};
    // The arguments after the style are enabled, pressing, hovering and dark. Hovering is true
    // here on purpose: a disabled button must ignore the pointer and keep a brightness of 0.
    const auto disabled = FCPButton::face(on, false, false, true, false);
    EXPECT_FALSE(disabled.filled);
    EXPECT_EQ(disabled.brightness, 0);
    // A disabled face keeps the ordinary light button fill of opacity 0.08 and scales it by 0.35,
    // giving 0.028, although the style is on.
    EXPECT_NEAR(disabled.fill.alphaF(), 0.08 * 0.35, 0.002);
    EXPECT_NEAR(disabled.label.alphaF(), 0.45, 0.002);
    // Pressed and hovered at once: the press wins, so the brightness is -0.12 and not the hover's
    // 0.08.
    const auto pressed = FCPButton::face(on, true, true, true, false);
    EXPECT_TRUE(pressed.filled);
    EXPECT_EQ(pressed.brightness, -0.12);
    EXPECT_EQ(pressed.label, QColor(Qt::white));
    EXPECT_EQ(pressed.fill, Contrast::fillUnderWhite(FCP::tint()));
    // The hover is held in the brightness alone; the fill stays the plain button colour. This is
    // why the contrast checks below use painted() and not the fill.
    const auto hovered = FCPButton::face(plain, true, false, true, true);
    EXPECT_EQ(hovered.brightness, 0.08);
    EXPECT_EQ(hovered.label, FCP::text(true));
    EXPECT_EQ(hovered.fill, FCP::button(true));

    // White reads on every theme's fill, the sunset's light coral too, in every state: at rest,
    // under the pointer (which lightens the fill), pressed, on; filled because on or prominent.
    for (const AppTheme& theme : AppTheme::all()) {
        // The face takes its tint from the shared store, so the theme must be set before the face
        // is asked for.
        ThemeStore::shared().setThemeID(theme.id);
        for (const bool dark : {false, true})
            for (const FCPButton::Style& style : {on, FCPButton::Style{false, true, true, false}})
                for (const bool pressing : {false, true})
                    for (const bool hovering : {false, true}) {
                        const auto face = FCPButton::face(style, true, pressing, hovering, dark);
                        const std::string what = theme.id.toStdString() + (dark ? " dark" : " light")
                            + (style.on ? " on" : " prominent") + (pressing ? " pressed" : "")
                            + (hovering ? " hovered" : "");
                        // 4.5 to 1 is the WCAG AA minimum contrast for normal-sized text.
                        EXPECT_GE(Contrast::ratio(face.painted(), face.label), 4.5) << what;
                        // The pointer still shows: a hovered face is lighter than one at rest.
                        if (hovering && !pressing) {
                            // Compares with the same style, theme and appearance at rest, so the
                            // hover is the one difference. Capping the lightening to save the
                            // contrast is fine, but capping it to nothing fails here.
                            EXPECT_GT(Contrast::luminance(face.painted()),
                                      Contrast::luminance(FCPButton::face(style, true, false, false, dark).painted()))
                                << what;
                        }
                    }
    }
    // The loop leaves the last theme in the shared store; later tests expect this one.
    ThemeStore::shared().setThemeID(AppTheme::aurora().id);

    FCPButton tightIcon(QStringLiteral("scissors"), {}, {false, false, false, true});
    EXPECT_EQ(tightIcon.sizeHint(), QSize(28, 22));
}

// Catches the white symbol of a filled button fading under the pointer (5.00:1 at rest, 3.85:1
// hovered on the sunset tint), read from the drawn pixels with real pointer events: on and
// prominent buttons at rest, hovered and pressed, in every theme and appearance.
TEST(StudioLook, FilledButtonsKeepTheirSymbolsReadableInEveryState)
{
    QWidget window;
    window.resize(160, 60);
    auto* on = new FCPButton(QStringLiteral("play.fill"), {}, {true, false, false, false}, &window);
    auto* prominent = new FCPButton(QStringLiteral("square.and.arrow.up"), QStringLiteral("Share"),
                                    {false, true, true, false}, &window);
    on->move(10, 20);
    prominent->move(60, 20);
    window.show();
    // Pointer events and hover need a window that is really on screen, so the test stops here if
    // it never appears.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    enum class State { rest, hovered, pressed };
    // The theme and appearance go back however the test ends, for the tests after it.
    const auto restore = qScopeGuard([] {
        ThemeStore::shared().setAppearance(Appearance::light);
        ThemeStore::shared().setThemeID(AppTheme::aurora().id);
    });
    for (const AppTheme& theme : AppTheme::all()) {
        ThemeStore::shared().setThemeID(theme.id);
        for (const bool dark : {false, true}) {
            ThemeStore::shared().setAppearance(dark ? Appearance::dark : Appearance::light);
            for (FCPButton* button : {on, prominent})
                for (const State state : {State::rest, State::hovered, State::pressed}) {
                    const QPoint centre = button->rect().center();
                    // The point (2, 2) lies outside both buttons, which start at (10, 20) and (60,
                    // 20). Going there first clears the hover left by the previous state, so each
                    // state starts from rest.
                    QTest::mouseMove(&window, QPoint(2, 2));
                    if (state != State::rest)
                        QTest::mouseMove(button, centre);
                    // The press follows the move, so the pressed state is also a hovered one, as
                    // it is with a real pointer. The check below expects isHovering() to be true
                    // for both.
                    if (state == State::pressed)
                        QTest::mousePress(button, Qt::LeftButton, {}, centre);
                    ASSERT_EQ(button->isHovering(), state != State::rest);
                    const QImage image = Ink::render(window);
                    // The picture has to be taken while the button is held down; releasing
                    // straight afterwards lets the next state start unpressed.
                    if (state == State::pressed)
                        QTest::mouseRelease(button, Qt::LeftButton, {}, centre);
                    const std::string what = theme.id.toStdString() + (dark ? " dark " : " light ")
                        + button->title().toStdString() + " " + std::to_string(int(state));
                    // The face just inside its left edge, clear of the rounded corners, the label and
                    // the white line of the focus ring (the window gives the first button the focus).
                    const QColor face = image.pixelColor(Ink::scaled(QRect(button->pos() + QPoint(1, 11), QSize(1, 1))).center());
                    EXPECT_GE(Contrast::ratio(face, Qt::white), 4.5) << what << " face " << face.name().toStdString();
                    const Ink::Reading ink = Ink::measure(image, Ink::scaled(button->geometry()));
                    ASSERT_TRUE(ink.found) << what;
                    // A contrast ratio is the same whichever colour is the lighter, so a dark
                    // symbol on a pale face could pass on the ratio alone. This check rules that
                    // out.
                    EXPECT_TRUE(ink.lighter()) << what;
                    // The label is measured from drawn pixels, and the 0.05 of slack lets a
                    // reading of 4.45 pass. The face above is held to the full 4.5.
                    EXPECT_GE(ink.ratio + 0.05, 4.5) << what << " label " << ink.ink.name().toStdString() << " on "
                                                     << ink.background.name().toStdString();
                }
        }
    }
}

// Catches panel widths that ignore the handles, the floors or the maxima of the worked table.
// Catches banded translucent paint that leaves seams or paints a row twice where the bands meet
// (fractional edges, antialiasing, device pixel ratios of 1.5 and 2), and an opaque blend that is off.
TEST(StudioLook, BandedPaintMatchesPaintingAtOnce)
{
    // Black at opacity 0.25 over white leaves 0.75 of the white, so each channel is 0 * 0.25 + 1 *
    // 0.75 = 0.75 and the result is opaque.
    EXPECT_TRUE(sameColour(Canvas::over(QColor::fromRgbF(0, 0, 0, 0.25f), QColor::fromRgbF(1, 1, 1)), 0.75, 0.75, 0.75, 1));
    EXPECT_TRUE(sameColour(Canvas::over(QColor::fromRgbF(1, 0, 0), QColor::fromRgbF(0, 0, 1)), 1, 0, 0, 1));

    // The ink must be translucent for the test to see anything: a row painted twice would cover 1
    // - 0.55 * 0.55 = 0.6975 instead of 0.45, while opaque ink would hide the overlap.
    const QColor ink = QColor::fromRgbF(0.1f, 0.2f, 0.9f, 0.45f);
    const QPolygonF triangle({QPointF(3.3, 1.7), QPointF(40.6, 2.2), QPointF(5.1, 290.4)});
    for (const double ratio : {1.0, 1.5, 2.0}) {
        // Both runs share the same steps and differ only in whether the banded helpers are used,
        // so a difference between the images comes from the bands.
        const auto paint = [&](bool banded) {
            // The image grows with the ratio (75 by 450 pixels at 1.5) while the painter keeps
            // using 50 by 300 logical units. At 1.5, whole logical rows no longer fall on whole
            // pixel rows.
            QImage image(QSize(50, 300) * ratio, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(ratio);
            image.fill(Qt::white);
            QPainter p(&image);
            const QRectF line(10.5, 0.3, 1.5, 297.2);
            if (banded)
                Canvas::fill(p, line, ink);
            else
                p.fillRect(line, ink);
            // Switched on after the line, so the reference line is filled without antialiasing and
            // the triangle with it; the banded paths must match in both modes.
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(ink);
            if (banded)
                Canvas::inBands(p, triangle.boundingRect(), [&] { p.drawPolygon(triangle); });
            else
                p.drawPolygon(triangle);
            return image;
        };
        // The images must be equal pixel for pixel, with no tolerance, since a seam may be a
        // single faint row.
        EXPECT_EQ(paint(true), paint(false)) << "device pixel ratio " << ratio;
    }
}

TEST(StudioPanels, WidthsFollowTheWorkedTable)
{
    struct Case {
        double w, inspector, browser, inspectorMax, browserMax;
    };
    // Each panel wants its share of the width, 0.21 or 0.19, within a floor and a cap. The maxima
    // fit the total less the other panel less 354: at 1000 the browser gets 1000 - 210 - 354 =
    // 436. At 700 the two split what remains, 346 / 2 = 173. At 600 the floor of 170 holds even
    // though the maximum has dropped to 76.
    for (const Case& c : {Case{1180, 247.8, 224.2, 440, 460}, Case{1000, 210, 190, 440, 436}, Case{800, 190, 190, 256, 256},
                          Case{700, 173, 173, 173, 173}, Case{600, 170, 170, 76, 76}, Case{2400, 440, 456, 440, 460}}) {
        const PanelWidths p(c.w, true, true, 0.21, 0.19);
        EXPECT_NEAR(p.inspector, c.inspector, 1e-9) << c.w;
        EXPECT_NEAR(p.browser, c.browser, 1e-9) << c.w;
        EXPECT_NEAR(p.inspectorMax, c.inspectorMax, 1e-9) << c.w;
        EXPECT_NEAR(p.browserMax, c.browserMax, 1e-9) << c.w;
    }
    // The first flag shows the inspector and the second the browser. A hidden inspector takes no
    // width, so the browser's maximum rises from 436 to its cap of 460.
    const PanelWidths browserOnly(1000, false, true, 0.21, 0.19);
    EXPECT_EQ(browserOnly.inspector, 0);
    EXPECT_EQ(browserOnly.browser, 190);
    EXPECT_EQ(browserOnly.browserMax, 460);
}

// Catches drags that escape the handle's range or run the wrong way.
TEST(StudioPanels, HandleDragsClampAndFollowDirection)
{
    // The new width is start plus movement times direction, clamped to the last two arguments: 204
    // + 500 stops at 320 and 204 - 500 at 130. With direction -1, moving by -50 widens 224 to 274.
    EXPECT_EQ(ResizeHandle::dragged(204, 500, 1, 130, 320), 320);
    EXPECT_EQ(ResizeHandle::dragged(204, -500, 1, 130, 320), 130);
    EXPECT_EQ(ResizeHandle::dragged(224, -50, -1, 190, 460), 274);
}

// Catches zoom arithmetic that misses the worked values or moves the scroll on a no-op.
TEST(StudioZoom, FitAndZoomAboutAPoint)
{
    // The width of 800 less the 204 header leaves 596, and a further 48 is kept free: 548 / 10 =
    // 54.8. The next two cases give 1096 and 5.48, which clamp to the zoom limits of 800 and 10.
    EXPECT_NEAR(*StudioMath::fitZoom(10, 800, 204), 54.8, 1e-9);
    EXPECT_EQ(*StudioMath::fitZoom(0.5, 800, 204), 800);
    EXPECT_EQ(*StudioMath::fitZoom(100, 800, 204), 10);
    // A length of zero has no fitting zoom, so the result is empty; callers must test it before
    // dereferencing.
    EXPECT_FALSE(StudioMath::fitZoom(0, 800, 204));
    // The content under the point stays where it is: x 298 with no scroll moves to 298 * 1.25 =
    // 372.5, so the scroll becomes 372.5 - 298 = 74.5.
    const auto in = StudioMath::zoomBy(110, 1.25, 298, 0);
    ASSERT_TRUE(in);
    EXPECT_NEAR(in->zoom, 137.5, 1e-9);
    EXPECT_NEAR(in->scrollX, 74.5, 1e-9);
    // Already at a limit, the clamped zoom equals the old one and nothing is returned, so the
    // scroll of 55 is left alone.
    EXPECT_FALSE(StudioMath::zoomBy(10, 0.8, 300, 55));
    EXPECT_FALSE(StudioMath::zoomBy(800, 1.25, 300, 55));
}

// Catches a clock that prints 0:60.000, misrounds, or formats with the user's decimal comma.
TEST(StudioClock, FormatsMinutesAndSeconds)
{
    struct Case {
        double seconds;
        bool shortForm;
        const char* text;
    };
    // A default-constructed QLocale copies the current default, so this must come before
    // setDefault to be able to restore it.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // The short form cuts off the fraction, so 59.5 gives 0:59. The long form rounds to
    // milliseconds before splitting off the minutes, which is how 59.9996 carries over to
    // 1:00.000. Minutes run on past an hour, as in 60:00.000.
    for (const Case& c : {Case{0, false, "0:00.000"}, Case{59.5, true, "0:59"}, Case{61.25, false, "1:01.250"},
                          Case{600, true, "10:00"}, Case{75.5, false, "1:15.500"}, Case{3600, false, "60:00.000"},
                          Case{59.9996, false, "1:00.000"}, Case{0.02, false, "0:00.020"}})
        EXPECT_EQ(studioClock(c.seconds, c.shortForm), QString::fromLatin1(c.text)) << c.seconds;
    QLocale::setDefault(previous);
}

// Catches a follow rule without its right margin or a negative scroll.
TEST(StudioOverlays, FollowPlayheadAndMeters)
{
    // The playhead is at 4.5 * 100 = 450 in a view 500 wide, still left of the right margin, so no
    // scroll is asked for.
    EXPECT_FALSE(StudioMath::followScroll(4.5, 100, 0, 500));
    // At 462.5 the playhead is in the right margin, and the view moves to put it 75 from the left
    // edge: 462.5 - 75 = 387.5.
    EXPECT_DOUBLE_EQ(*StudioMath::followScroll(4.625, 100, 0, 500), 387.5);
    EXPECT_DOUBLE_EQ(*StudioMath::followScroll(1, 100, 387.5, 500), 25);
    // 50 - 75 would be -25, so the scroll stops at 0.
    EXPECT_DOUBLE_EQ(*StudioMath::followScroll(0.5, 100, 387.5, 500), 0);

    EXPECT_EQ(StudioMath::levelFill(1.3), 1);
    EXPECT_EQ(StudioMath::levelFill(-0.2), 0);
    // Comparisons with NaN are false, so an ordinary clamp would let it through to the meter; it
    // needs its own handling.
    EXPECT_EQ(StudioMath::levelFill(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(StudioMath::levelFill(0.4), 0.4);

    struct Case {
        double gain;
        const char* text;
    };
    // The text is 20 * log10(gain) with one decimal and a sign, so 0.5 gives -6.0 and unity gives
    // +0.0. A gain of 0.001 still prints as -60.0, while 0.0005, about -66, already reads as minus
    // infinity.
    for (const Case& c : {Case{1, "+0.0"}, Case{1.5, "+3.5"}, Case{0.5, "-6.0"}, Case{0.001, "-60.0"}, Case{0.005, "-46.0"},
                          Case{0.0005, "-\u221E"}, Case{0, "-\u221E"}})
        EXPECT_EQ(StudioMath::decibels(c.gain), QString::fromUtf8(c.text)) << c.gain;
}

// Catches modifier classes that leak (Shift-A as pointer, Command-S as skimming) or keys acting
// while text is typed.
TEST(StudioKeys, TableOverPhysicalKeys)
{
    using StudioKey::Action;
    using StudioKey::Kind;
    struct Case {
        quint16 code;
        Qt::KeyboardModifiers mods;
        bool typing;
        std::optional<Action> action;
    };
    const Qt::KeyboardModifiers none = Qt::NoModifier;
    // On macOS Qt reports Command as ControlModifier and the Control key as MetaModifier. An empty
    // action means the key is not taken. Arrow keys there also carry KeypadModifier, so it must be
    // ignored: code 123 with Shift still nudges by -1.0, ten times the plain step. The rows with
    // typing set expect no action, even for keys that act otherwise.
    const Case cases[] = {
        {1, none, false, Action{Kind::toggleSkimming}},
        {1, Qt::ShiftModifier, false, Action{Kind::toggleAudioSkimming}},
        {0, none, false, Action{Kind::pointer}},
        {0, Qt::ControlModifier, false, Action{Kind::selectAll}},
        {0, Qt::ShiftModifier, false, std::nullopt},
        {1, Qt::MetaModifier, false, std::nullopt},
        {49, Qt::AltModifier, false, std::nullopt},
        {0, Qt::ControlModifier | Qt::ShiftModifier, false, std::nullopt},
        {1, Qt::ControlModifier, false, std::nullopt},
        {53, none, true, std::nullopt},
        {49, none, true, std::nullopt},
        {51, none, false, Action{Kind::deleteSelection}},
        {117, none, false, Action{Kind::deleteSelection}},
        {6, Qt::ShiftModifier, false, Action{Kind::zoomToFit}},
        {123, none, false, Action{Kind::nudge, -0.1}},
        {124, Qt::ShiftModifier, false, Action{Kind::nudge, 1.0}},
        {123, Qt::ShiftModifier | Qt::KeypadModifier, false, Action{Kind::nudge, -1.0}},
        {115, none, false, Action{Kind::goToStart}},
        {119, none, false, Action{Kind::goToEnd}},
        {53, none, false, Action{Kind::deselect}},
        {9, none, false, Action{Kind::toggleMute}},
        {45, none, false, Action{Kind::toggleSnap}},
        {11, none, false, Action{Kind::blade}},
        {49, none, false, Action{Kind::togglePlay}},
        {126, none, false, Action{Kind::selectPrevious}},
        {125, none, false, Action{Kind::selectNext}},
        {125, none, true, std::nullopt},
        {12, none, false, std::nullopt},
    };
    // Comparing whole actions checks the nudge amount and its sign as well as the kind.
    for (const Case& c : cases)
        EXPECT_EQ(StudioKey::action(c.code, c.mods, c.typing), c.action) << c.code << " " << int(c.mods);
}

// Catches options that keep blank names, odd tags, unknown presets or fades below the minimum.
TEST(StudioShareOptionsTest, BuiltFromThePanel)
{
    // A name of spaces falls back to a default. Tags are split at commas, trimmed and lowercased,
    // and the empty pieces are dropped. An unknown preset becomes anyEditor, and fades of 0 are
    // raised to minimums that differ for in and out.
    const auto o = StudioShare::options(QStringLiteral("   "), QStringLiteral(" Whoosh ,, INTRO ,"), QStringLiteral("nonsense"), 0, 0);
    EXPECT_EQ(o.name, QStringLiteral("My Mix"));
    EXPECT_EQ(o.tags, (QStringList{QStringLiteral("whoosh"), QStringLiteral("intro")}));
    EXPECT_EQ(o.preset, ExportPreset::anyEditor);
    EXPECT_EQ(o.fadeIn, 0.004);
    EXPECT_EQ(o.fadeOut, 0.02);
    const auto s = StudioShare::options(QStringLiteral("\tDrop "), {}, QStringLiteral("shortForm"), 1.2, 0.5);
    EXPECT_EQ(s.name, QStringLiteral("Drop"));
    EXPECT_TRUE(s.tags.isEmpty());
    EXPECT_EQ(s.preset, ExportPreset::shortForm);
    EXPECT_EQ(s.fadeIn, 1.2);
    EXPECT_EQ(StudioShare::lengthLine(75.5, 2), QStringLiteral("1:15.500 \u00B7 2 tracks"));
    EXPECT_EQ(StudioShare::lengthLine(0, 1), QStringLiteral("0:00.000 \u00B7 1 track"));
}

// Catches number fields that read text in the C locale only, accept letters, or mis-format.
TEST(StudioInspectorText, NumbersAndEffectTexts)
{
    // Fields follow the default locale in both directions: the comma groups thousands here and
    // marks the decimals under the German locale below.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(StudioNumberField::format(1234.5), QStringLiteral("1,234.500"));
    EXPECT_EQ(StudioNumberField::parse(QStringLiteral("-3")), -3.0);
    EXPECT_FALSE(StudioNumberField::parse(QStringLiteral("abc")));
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(StudioNumberField::format(1.5), QStringLiteral("1,500"));
    EXPECT_EQ(StudioNumberField::parse(QStringLiteral("2,25")), 2.25);
    // The default locale is process-wide, so the German one must not stay in force for later
    // tests.
    QLocale::setDefault(QLocale::c());

    EXPECT_EQ(StudioEffectControls::speedText(1), QStringLiteral("1\u00D7"));
    EXPECT_EQ(StudioEffectControls::speedText(0.75), QStringLiteral("0.75\u00D7"));
    // The texts fit two significant digits, so 1.41 shortens to 1.4 while 0.75 keeps both
    // decimals.
    EXPECT_EQ(StudioEffectControls::speedText(1.41), QStringLiteral("1.4\u00D7"));
    // The percentage is cut off, not rounded: 0.29 * 100 is slightly below 29 in binary floating
    // point and shows as 28%. Likewise 0.999 stays at 99%.
    EXPECT_EQ(StudioEffectControls::percentText(0.29), QStringLiteral("28%"));
    EXPECT_EQ(StudioEffectControls::percentText(0.999), QStringLiteral("99%"));
    EXPECT_EQ(StudioEffectControls::percentText(1), QStringLiteral("100%"));
    // The slider position is a power of two: -2 gives 0.25, 0 gives 1 and 2 gives 4, so slowing
    // down and speeding up get equal room. The result is rounded to two decimals, 1.414 to 1.41.
    EXPECT_EQ(StudioEffectControls::speedAt(-2), 0.25);
    EXPECT_EQ(StudioEffectControls::speedAt(2), 4);
    EXPECT_EQ(StudioEffectControls::speedAt(0), 1);
    EXPECT_EQ(StudioEffectControls::speedAt(0.5), 1.41);

    // A fade may take half of the clip but the limit never drops under 0.1: half of 0.05 would be
    // 0.025.
    EXPECT_DOUBLE_EQ(StudioInspector::maxFade(clip(0, 0, 0.05)), 0.1);
    EXPECT_DOUBLE_EQ(StudioInspector::maxFade(clip(0, 0, 10)), 5);
}

// Catches a filter that is case-sensitive or trims.
TEST(StudioBrowserRules, Filter)
{
    EXPECT_TRUE(StudioBrowser::matches(QStringLiteral("Old door creak"), QStringLiteral("DOOR")));
    // The query is searched as typed, so a lone space matches only names containing a space.
    EXPECT_FALSE(StudioBrowser::matches(QStringLiteral("Doorbell"), QStringLiteral(" ")));
    EXPECT_TRUE(StudioBrowser::matches(QStringLiteral("Big door"), QStringLiteral(" ")));
    EXPECT_TRUE(StudioBrowser::matches(QStringLiteral("x"), QString()));
    EXPECT_EQ(StudioDiscover::ideas().size(), 12);
}

// Catches timeline arithmetic that misses the worked values of the lanes, grid, drops and regions.
TEST(StudioTimelineGeometry, WorkedValues)
{
    using namespace TimelineGeometry;
    // The first lane starts at 31, so the second starts at 31 + 112 = 143. The line is 48 taller
    // than that, 191.
    EXPECT_EQ(lineHeight(1, 112), 191);
    EXPECT_EQ(laneTop(1, 112), 143);
    // With nothing on the timeline the content is still ten seconds wide, 10 * 110 = 1100.
    EXPECT_EQ(contentWidth(0, 110, 800, 204), 1100);
    // The last flag says that x includes the header: (300 - 204) / 110 = 0.873. A scroll of 500 is
    // added before dividing, (96 + 500) / 110 = 5.418, and a drop on the header itself gives 0.
    EXPECT_NEAR(dropTime(300, 204, 0, 110, true), 0.873, 0.001);
    EXPECT_NEAR(dropTime(300, 204, 500, 110, true), 5.418, 0.001);
    EXPECT_EQ(dropTime(100, 204, 0, 110, true), 0);
    EXPECT_NEAR(dropTime(110, 204, 0, 110, false), 1, 1e-12);
    struct Step {
        double zoom, step;
    };
    // The limits belong to the coarser step: exactly 200 gives 1, and only a zoom above it gives
    // 0.5.
    for (const Step& s : {Step{800, 0.5}, Step{200.01, 0.5}, Step{200, 1}, Step{70.01, 1}, Step{70, 2}, Step{40.01, 2},
                          Step{40, 5}, Step{20.01, 5}, Step{20, 10}, Step{10, 10}})
        EXPECT_EQ(gridStep(s.zoom), s.step) << s.zoom;
    EXPECT_EQ(labelCount(1000, 110), 10);
    // The distance is rounded to whole tracks, so the change comes at half a track, 56 of 112.
    EXPECT_EQ(tracksMoved(55, 112), 0);
    EXPECT_EQ(tracksMoved(56, 112), 1);

    auto c = clip(2, 2.5, 5.0);
    c.bins = QList<float>(600, 0.5f);
    // Each bin holds its own index, so the values in a slice show which bins were taken. With 600
    // bins over a source of 10, the part from 2.5 to 5.0 covers bins 150 to 299, the end excluded.
    for (int i = 0; i < 600; ++i)
        c.bins[i] = float(i);
    const QList<float> part = slice(c);
    EXPECT_EQ(part.first(), 150);
    EXPECT_EQ(part.last(), 299);
    // This part spans 300.06 to 300.12 in bins, less than one; the slice must still hold a bin so
    // that the region has something to draw.
    auto tiny = clip(0, 5.001, 5.002);
    tiny.bins = c.bins;
    EXPECT_EQ(slice(tiny).size(), 1);

    EXPECT_FALSE(showsButtons(96));
    EXPECT_TRUE(showsButtons(97));
    // A speed this close to 1 gets no badge. At 1.02 the badge appears, although its two digits
    // round to 1.
    EXPECT_EQ(speedBadge(1.005), QString());
    EXPECT_EQ(speedBadge(1.02), QStringLiteral("1\u00D7"));
    EXPECT_EQ(speedBadge(1.5), QStringLiteral("1.5\u00D7"));

    auto faded = clip(0, 0, 3);
    faded.fx.fadeIn = 1;
    faded.fx.fadeOut = 2;
    // A clip of 3 in a width of 330 has 110 per second, so the fade in is 110 wide. The fade out
    // would be 220 but is held to half the region, 165, so the two cannot cross.
    const auto [in, out] = fadeWidths(faded, 330);
    EXPECT_DOUBLE_EQ(in, 110);
    EXPECT_DOUBLE_EQ(out, 165);
    // The clip is only 0.01 * 110 = 1.1 wide and is widened to 16 so it can still be seen and
    // grabbed. It sits 8 inside its lane at the top and bottom: 31 + 8 = 39 and 112 - 16 = 96.
    const QRectF r = regionRect(clip(1, 0, 0.01), 0, 110, 112);
    EXPECT_EQ(r, QRectF(110, 39, 16, 96));

    EXPECT_TRUE(waveform({}, 100, 40).isEmpty());
    // A part traced for the visible columns lies on the whole outline.
    const QList<float> wavy{0.1f, 0.9f, 0.4f, 0.7f, 0.2f};
    const QPolygonF whole = waveform(wavy, 300, 40);
    const QPolygonF seen = waveform(wavy, 300, 40, 100, 200);
    // Drawing just the visible third must trace far fewer points, otherwise restricting the
    // columns saves nothing.
    EXPECT_LT(seen.size(), whole.size() / 2);
    for (const QPointF& point : seen)
        EXPECT_TRUE(whole.contains(point)) << point.x();
    EXPECT_LE(seen.first().x(), 100);
    // The first half of the points runs left to right along the upper edge, so the one at size / 2
    // - 1 is its right end. It must reach the last visible column.
    EXPECT_GE(seen[seen.size() / 2 - 1].x(), 200);

    // With several regions the titles carry the count and the single-region entry is left out.
    EXPECT_EQ(regionMenuTitles(true, 3, false),
              (QStringList{QStringLiteral("Split Here"), QStringLiteral("Duplicate 3 Regions"), QStringLiteral("Turn Sound Off or On"),
                           QString(), QStringLiteral("Select All"), QStringLiteral("Delete 3 Regions")}));
    EXPECT_EQ(regionMenuTitles(false, 1, true),
              (QStringList{QStringLiteral("Split Here"), QStringLiteral("Duplicate"), QStringLiteral("Turn Sound On"),
                           QStringLiteral("Play Only This"), QString(), QStringLiteral("Select All"), QStringLiteral("Delete")}));

    // Headers: the short layout below 100 points, the delete button from 165 points while hovered.
    EXPECT_FALSE(headerLayout(204, 99, false).tall);
    EXPECT_EQ(headerLayout(204, 99, false).nameSize, 12);
    EXPECT_TRUE(headerLayout(204, 100, false).tall);
    EXPECT_EQ(headerLayout(204, 100, false).nameSize, 13);
    EXPECT_FALSE(headerLayout(164, 112, true).remove);
    EXPECT_TRUE(headerLayout(165, 112, true).remove);
    EXPECT_FALSE(headerLayout(165, 112, false).remove);
    const HeaderLayout tall = headerLayout(204, 112, false);
    EXPECT_EQ(tall.mute, QRectF(24, 34, 20, 18));
    EXPECT_EQ(tall.solo, QRectF(48, 34, 20, 18));
    const HeaderLayout low = headerLayout(204, 80, true);
    // The delete button is optional and may be dereferenced here because the header is hovered and
    // at least 165 wide. It ends 10 inside the right edge, 204 - 10 = 194.
    EXPECT_EQ(low.remove->right(), 194);
    // The solo button moves 25 to the left to leave room for the delete button in the low layout.
    EXPECT_EQ(low.solo.right(), 194 - 25);
    EXPECT_EQ(low.name.top(), 8);
    const QPolygonF shape = waveform({1.0f, 1.0f}, 3, 40);
    // Two points above and two below are expected; stopping here on another size keeps the index
    // below within range.
    ASSERT_EQ(shape.size(), 4);
    // At full level the outline rises 19 from the middle at 20, leaving 1 free at the top edge.
    EXPECT_DOUBLE_EQ(shape[0].y(), 20 - 19);
}
