#include "Core/App/AppModel.h"
#include "Core/Create/CreateChat.h"
#include "Core/Editor/EditorModel.h"
#include "Core/Studio/StudioModel.h"
#include "Views/Discover/DiscoverView.h"
#include "Views/AppScreens.h"
#include "Views/ContentView.h"
#include "Views/MainWindow.h"
#include "Views/SettingsView.h"
#include "Views/Style/AppPalette.h"
#include "Views/Style/Contrast.h"
#include "Views/Style/ThemeStore.h"
#include "Views/ViewKit.h"
#include "Views/Window/Ink.h"
#include "Views/Window/LibraryFixture.h"
#include "support/Still.h"

#include <QAbstractButton>
#include <QDialog>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSlider>
#include <QStyle>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <map>


// Text fields, tick boxes and symbols measured on the rendered screens after the appearance is
// switched while they are open, in both directions and every theme: nothing may keep a colour it
// took in the appearance it was built in.

namespace {

// What is checked in a box: text (4.5:1, 3:1 when disabled), a placeholder (2:1: a hint in mid
// grey, it must show) or a grey symbol (3:1).
struct Probe {
    QString name;
    QRect box;
    double needed = 0;
    bool field = false;
};

bool isNeutral(const QColor& c) { return c.toHsl().hslSaturationF() < 0.3; }

// A grey the appearance paints its windows, glass and fields with: dark in the dark, light in
// the light. Accent fills and coloured marks are neither.
bool isSurface(const QColor& c, bool dark)
{
    const double l = Contrast::luminance(c);
    return isNeutral(c) && (dark ? l < 0.2 : l > 0.45);
}

QString nameOf(QWidget* w, const QString& what)
{
    const QString object = w->objectName().isEmpty() ? QString() : QStringLiteral("#") + w->objectName();
    const QPoint at = w->mapTo(w->window(), QPoint());
    return QStringLiteral("%1%2 %3 at %4,%5")
        .arg(QString::fromLatin1(w->metaObject()->className()), object, what.left(30))
        .arg(at.x())
        .arg(at.y());
}

// The text fields, the symbol-only buttons (ticks, previews, circles, toolbar icons) and the
// symbol lines of a window.
QList<Probe> probes(QWidget& window)
{
    QList<Probe> out;
    for (QWidget* w : window.findChildren<QWidget*>()) {
        if (!w->isVisibleTo(&window) || w->width() < 6 || w->height() < 6)
            continue;
        // A widget covered by a sheet's dialog or another page is not on screen.
        if (w->visibleRegion().isEmpty())
            continue;
        if (auto* field = qobject_cast<QLineEdit*>(w)) {
            const bool placeholder = field->text().isEmpty();
            if (placeholder && field->placeholderText().isEmpty())
                continue;
            const double needed = placeholder ? 2.0 : field->isEnabled() ? Contrast::text : Contrast::disabledText;
            out.append({nameOf(w, placeholder ? QStringLiteral("placeholder") : field->text()),
                        Ink::boxIn(window, w, w->rect().adjusted(2, 1, -2, -1)), needed, true});
            continue;
        }
        if (auto* edit = qobject_cast<QPlainTextEdit*>(w)) {
            const bool placeholder = edit->toPlainText().isEmpty();
            if (placeholder && edit->placeholderText().isEmpty())
                continue;
            out.append({nameOf(w, placeholder ? QStringLiteral("placeholder") : edit->toPlainText()),
                        Ink::boxIn(window, edit->viewport(), edit->viewport()->rect()),
                        placeholder ? 2.0 : Contrast::text, true});
            continue;
        }
        if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            auto* tool = qobject_cast<QToolButton*>(w);
            const bool iconOnly = button->text().isEmpty() || (tool && tool->toolButtonStyle() == Qt::ToolButtonIconOnly);
            if (!iconOnly || !button->isEnabled())
                continue;
            QRect box = w->rect();
            if (auto* glass = qobject_cast<GlassButton*>(w)) {
                // White on the accent is the theme's; on glass, only the symbol in the middle of
                // the disc, clear of its rim and shadow.
                if (glass->kind() == GlassButton::Kind::prominent || glass->tint())
                    continue;
                box = QRect(box.center() - QPoint(box.width() / 4, box.height() / 4), box.size() / 2);
            }
            out.append({nameOf(w, QStringLiteral("symbol")), Ink::boxIn(window, w, box), 3.0});
            continue;
        }
        if (auto* line = qobject_cast<SymbolLabel*>(w); line && !line->symbol().isEmpty()) {
            // The symbol leads the line, as tall as the line at most.
            out.append({nameOf(w, line->symbol()), Ink::boxIn(window, w, QRect(0, 0, w->height(), w->height())), 3.0});
        }
    }
    return out;
}

// Each visible horizontal slider's empty groove (past the handle) and its handle, each with what
// lies just beside it.
struct Groove {
    QString name;
    QRect line;    // the groove's centre line, past the handle
    QRect beside;  // a band around the line: its top and bottom rows lie just beside the groove
    QRect handle;  // the handle
    QRect outside; // a strip just above the handle
};

QList<Groove> grooves(QWidget& window)
{
    QList<Groove> out;
    for (QSlider* slider : window.findChildren<QSlider*>()) {
        if (!slider->isVisibleTo(&window) || slider->orientation() != Qt::Horizontal || slider->visibleRegion().isEmpty())
            continue;
        const QRect groove = Ink::sliderPart(slider, QStyle::SC_SliderGroove);
        const QRect handle = Ink::sliderPart(slider, QStyle::SC_SliderHandle);
        const QRect empty(QPoint(handle.right() + 4, groove.center().y()), QPoint(groove.right() - 4, groove.center().y()));
        if (empty.width() < 8)
            continue;
        const int y = handle.center().y();
        const QRect beside(QPoint(empty.left(), y - 5), QPoint(empty.right(), y + 5));
        const QRect above(QPoint(handle.left() + 2, handle.top() - 3), QPoint(handle.right() - 2, handle.top() - 2));
        out.append({nameOf(slider, QStringLiteral("groove")), Ink::boxIn(window, slider, empty),
                    Ink::boxIn(window, slider, beside), Ink::boxIn(window, slider, handle),
                    Ink::boxIn(window, slider, above)});
    }
    return out;
}

// A groove's line against the rows just above and below it: the weaker side's contrast, signed
// negative when the line is darker than that side.
double grooveContrast(const QImage& image, const Groove& g)
{
    const QColor line = Ink::commonColour(image, Ink::scaled(g.line).adjusted(0, 0, 0, 1));
    const QRect b = Ink::scaled(g.beside);
    double weakest = 21;
    for (const QColor side : {Ink::commonColour(image, QRect(b.left(), b.top(), b.width(), 2)),
                              Ink::commonColour(image, QRect(b.left(), b.bottom() - 1, b.width(), 2))}) {
        const double r = Contrast::ratio(line, side);
        if (r < std::abs(weakest))
            weakest = Contrast::luminance(line) > Contrast::luminance(side) ? r : -r;
    }
    return weakest;
}

// The contrast of the strongest tenth of a handle's pixels (its rim or its body) against what
// lies just above it.
double handleContrast(const QImage& image, const Groove& g)
{
    const QColor behind = Ink::commonColour(image, Ink::scaled(g.outside));
    const QRect area = Ink::scaled(g.handle).intersected(image.rect());
    std::vector<double> ratios;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            ratios.push_back(Contrast::ratio(QColor(image.pixel(x, y)), behind));
    if (ratios.empty())
        return 0;
    std::sort(ratios.begin(), ratios.end(), std::greater<>());
    return ratios[ratios.size() / 10];
}

QString shotFolder()
{
    const QString folder = QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../screenshots"));
    QDir().mkpath(folder);
    return folder;
}

// Discover's services with six offline results, one asking for credit and one in the library.
DiscoverFlow::Services discoverServices()
{
    DiscoverFlow::Services s;
    s.localSearch = [](QString, SearchPlanner::Plan plan, QString, bool,
                       std::optional<double>) -> QCoro::Task<DiscoverSearch::Outcome> {
        DiscoverSearch::Outcome outcome;
        for (int i = 0; i < 6; ++i) {
            OnlineSound sound;
            sound.id = QStringLiteral("s%1").arg(i);
            sound.title = QStringLiteral("Door slam %1").arg(i + 1);
            sound.license = i == 3 ? QStringLiteral("by") : QStringLiteral("cc0");
            sound.duration = 2.5;
            sound.tags = {QStringLiteral("door"), QStringLiteral("impact")};
            outcome.results.append(sound);
        }
        outcome.plan = plan;
        co_return outcome;
    };
    s.indexReady = [] { return true; };
    s.findOnline = [](SearchPlanner::Plan, QString, QString, int,
                      std::optional<double>) -> QCoro::Task<SoundFinder::Expanded> { co_return SoundFinder::Expanded{}; };
    s.searchLibrary = [](const QString&) { return QList<SoundItem>{}; };
    s.libraryContains = [](const QString& id) { return id == QStringLiteral("s5"); };
    s.hideCreditSounds = [] { return false; };
    s.shortOnlyByDefault = [] { return true; };
    s.say = [](const QString&, bool) {};
    s.stopPreview = [] {};
    return s;
}

QString word(bool dark) { return dark ? QStringLiteral("dark") : QStringLiteral("light"); }

// Built in one appearance (the parameter: dark first or light first), switched to the other and
// back in every theme.
class LiveSwitch : public ::testing::TestWithParam<bool> {};

// Catches text fields (the editor's Start and End), tick boxes, the search magnifier and symbol
// buttons that keep a colour taken in the appearance they were built in, and go unreadable (or
// vanish) after a live switch; and slider grooves and handles drawn in the wrong appearance's
// shade or under 3:1 against the card beside them (the effect sliders were 1.1:1 in the dark).
TEST_P(LiveSwitch, FieldsTicksAndSymbolsFollowTheAppearance)
{
    const bool startDark = GetParam();
    ThemeStore& store = ThemeStore::shared();
    store.setThemeID(AppTheme::aurora().id);
    store.setAppearance(startDark ? Appearance::dark : Appearance::light);
    AppPalette::follow(store);

    // The main window with a sound open in the editor, a Studio project with regions and a chat.
    LibraryFixture::Model f{LibraryFixture::numbered(6), 1};
    StudioModel& studio = f.model->studio();
    studio.addTrack();
    studio.addTrack();
    for (int i = 0; i < 4; ++i) {
        StudioModel::Clip clip;
        clip.id = QUuid::createUuid();
        clip.name = QStringLiteral("Region %1").arg(i + 1);
        clip.source = f.library->filePath(f.library->items().first());
        clip.sourceDuration = 1.0;
        clip.srcEnd = 1.0;
        clip.offset = i * 1.5;
        clip.bins = QList<float>(200, 0.5f);
        studio.appendClip(i % 2, clip);
    }
    f.model->chat().append(ChatMessage{QUuid::createUuid(), ChatMessage::Role::user, ChatMessage::Text{"a door slam"}});
    f.model->chat().append(
        ChatMessage{QUuid::createUuid(), ChatMessage::Role::assistant, ChatMessage::Text{"Here is a heavy door."}});
    MainWindow window(*f.model, new ContentView(*f.model));
    window.resize(1180, 740);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    f.model->setSelection(f.library->items().first().id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.model->editor().analysis().isReady(); }, 60000));

    // Discover with results, two of them ticked and one already in the library.
    DiscoverView discover(discoverServices());
    discover.resize(1000, 740);
    discover.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&discover));
    discover.searchField()->setFocus();
    QTest::keyClicks(discover.searchField(), QStringLiteral("door"));
    QTest::keyClick(discover.searchField(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return discover.flow().results().size() == 6; }, 60000));
    discover.flow().setSelected({QStringLiteral("s0"), QStringLiteral("s2")});

    SettingsWindow settings(store, *f.model);
    settings.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&settings));

    // The sheets, each in its own dialog.
    std::vector<std::unique_ptr<QDialog>> sheets;
    for (auto which : {ContentView::Sheet::login, ContentView::Sheet::googleSetup, ContentView::Sheet::gemini}) {
        sheets.emplace_back(AppScreens::sheet(*f.model, which, nullptr));
        sheets.back()->setWindowModality(Qt::NonModal);
        sheets.back()->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sheets.back().get()));
    }

    struct Screen {
        QString name;
        QWidget* widget;
        std::optional<AppSection> section;
    };
    QList<Screen> screens;
    for (AppSection section : allAppSections())
        screens.append({toString(section), &window, section});
    screens.append({QStringLiteral("discover-results"), &discover, std::nullopt});
    screens.append({QStringLiteral("settings"), &settings, std::nullopt});
    const char* sheetNames[] = {"sheet-login", "sheet-google-setup", "sheet-gemini"};
    for (size_t i = 0; i < sheets.size(); ++i)
        screens.append({QString::fromLatin1(sheetNames[i]), sheets[i].get(), std::nullopt});

    QStringList failures;
    QSet<QString> measuredKinds;
    int measured = 0;
    for (const AppTheme& theme : AppTheme::all()) {
        store.setThemeID(theme.id);
        for (bool dark : {!startDark, startDark}) {
            store.setAppearance(dark ? Appearance::dark : Appearance::light);
            for (const Screen& screen : screens) {
                if (screen.section)
                    f.model->setSection(*screen.section);
                // Measured once the switch has come to rest (the background blends to a new theme).
                ASSERT_TRUE(waitUntilStill(*screen.widget)) << screen.name.toStdString();
                const QImage image = Ink::render(*screen.widget);
                if (theme.id == AppTheme::aurora().id || theme.id == AppTheme::sunset().id)
                    image.save(shotFolder()
                               + QStringLiteral("/live-%1-%2-built-%3-now-%4.png")
                                     .arg(screen.name, theme.id, word(startDark), word(dark)));
                for (const Groove& groove : grooves(*screen.widget)) {
                    measuredKinds.insert(QStringLiteral("QSlider"));
                    // Groove and handle stand out from what lies beside them, the groove the
                    // appearance's way (lighter in the dark, darker in the light): a groove drawn in
                    // the other appearance's shade, or with a transparent window colour, does not.
                    const double line = grooveContrast(image, groove);
                    const double handle = handleContrast(image, groove);
                    if (std::abs(line) < Contrast::control || (line > 0) != dark || handle < Contrast::control)
                        failures << QStringLiteral("%1 %2 %3 %4: groove %5:1, handle %6:1")
                                        .arg(screen.name, word(dark), theme.id, groove.name)
                                        .arg(std::abs(line), 0, 'f', 2)
                                        .arg(handle, 0, 'f', 2);
                }
                for (const Probe& probe : probes(*screen.widget)) {
                    const Ink::Reading ink = Ink::measure(image, Ink::scaled(probe.box));
                    // Nothing drawn that stands out: the text or symbol has vanished into its box.
                    if (!ink.found && probe.needed > 2.0) {
                        failures << QStringLiteral("%1 %2 %3 %4: nothing readable drawn")
                                        .arg(screen.name, word(dark), theme.id, probe.name);
                        continue;
                    }
                    if (!ink.found)
                        continue;
                    const bool surface = isSurface(ink.background, dark);
                    // A field's box is the appearance's own: no white box in the dark, no black one
                    // in the light.
                    if (probe.field && isNeutral(ink.background) && !surface) {
                        failures << QStringLiteral("%1 %2 %3 %4: box %5 in the %2")
                                        .arg(screen.name, word(dark), theme.id, probe.name, ink.background.name());
                        continue;
                    }
                    // Symbols and text in colour (gradients, swatches, white on an accent) are the
                    // theme's; the greys on the appearance's surfaces are measured.
                    if (!probe.field && !(surface && isNeutral(ink.ink)))
                        continue;
                    ++measured;
                    measuredKinds.insert(probe.name.section(u' ', 0, 0).section(u'#', 0, 0));
                    // A grey ink stands out the appearance's way: lighter in the dark, darker in the light.
                    const bool rightWay = !isNeutral(ink.ink) || !surface || ink.lighter() == dark;
                    if (ink.ratio + 0.05 < probe.needed || !rightWay)
                        failures << QStringLiteral("%1 %2 %3 %4: %5 on %6 = %7:1")
                                        .arg(screen.name, word(dark), theme.id, probe.name, ink.ink.name(),
                                             ink.background.name())
                                        .arg(ink.ratio, 0, 'f', 2);
                }
            }
        }
    }
    failures.removeDuplicates();
    for (const char* kind : {"QLineEdit", "QPlainTextEdit", "SymbolLabel", "ToolbarButton", "QSlider"})
        EXPECT_TRUE(measuredKinds.contains(QString::fromLatin1(kind))) << kind << " never measured";
    EXPECT_GT(measured, 200);
    EXPECT_TRUE(failures.isEmpty()) << failures.size() << " probes:\n" << failures.join(u'\n').toStdString();
    store.setAppearance(Appearance::light);
    store.setThemeID(AppTheme::aurora().id);
}

INSTANTIATE_TEST_SUITE_P(FromBoth, LiveSwitch, ::testing::Values(false, true),
                         [](const auto& param) { return param.param ? std::string("BuiltInDark") : std::string("BuiltInLight"); });

} // namespace
