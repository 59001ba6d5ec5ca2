// White labels on tinted glass (prominent buttons) measured on the rendered buttons of the
// program's windows, at rest and with the pointer over them, in every theme, light and dark.
#include "Core/App/AppModel.h"
#include "Views/ContentView.h"
#include "Views/MainWindow.h"
#include "Views/Style/AppPalette.h"
#include "Views/Style/Contrast.h"
#include "Views/Style/Glass.h"
#include "Views/Style/ThemeStore.h"
#include "Views/ViewKit.h"
#include "Views/Window/Ink.h"
#include "Views/Window/LibraryFixture.h"
#include "support/Still.h"

#include <QDir>
#include <QPainterPath>
#include <QScrollArea>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>

namespace {

constexpr int scale = 2; // as on a high-density screen

// The button drawn at `scale` times its size.
QImage render(QWidget& button)
{
    QImage image(button.size() * scale, QImage::Format_RGB32);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::black);
    button.render(&image);
    return image;
}

// A part of the window drawn at three times its size, to look at.
QImage closeUp(QWidget& window, const QRect& area)
{
    QImage image(area.size() * 3, QImage::Format_RGB32);
    image.setDevicePixelRatio(3);
    window.render(&image, QPoint(), QRegion(area));
    return image;
}

// The body a glass button paints, in its own coordinates.
QPainterPath body(const QWidget& button)
{
    const QRectF box = QRectF(button.rect()).adjusted(0.5, 0.5, -0.5, -1.5);
    if (button.width() != button.height())
        return Glass::capsule(box);
    QPainterPath circle;
    circle.addEllipse(box);
    return circle;
}

// The weakest contrast of white against the glass behind the label, over every row of the image
// where the label has a lighter pixel. A row's glass is its most common colour well inside the
// body (clear of the rim); the label is every pixel lighter than that. Nothing when no row holds
// the label.
std::optional<std::pair<double, QColor>> weakestBehindLabel(const QImage& image, const QPainterPath& shape)
{
    std::optional<std::pair<double, QColor>> weakest;
    const qreal inset = 3;
    for (int y = 0; y < image.height(); ++y) {
        const qreal cy = (y + 0.5) / scale;
        int left = -1, right = -1;
        for (int x = 0; x < image.width(); ++x) {
            const qreal cx = (x + 0.5) / scale;
            const bool inside = shape.contains(QPointF(cx - inset, cy)) && shape.contains(QPointF(cx + inset, cy))
                                && shape.contains(QPointF(cx, cy - inset)) && shape.contains(QPointF(cx, cy + inset));
            if (inside && left < 0)
                left = x;
            if (inside)
                right = x;
        }
        if (left < 0 || right - left < 8)
            continue;
        const QRect row(left, y, right - left + 1, 1);
        const QColor glass = Ink::commonColour(image, row);
        bool label = false;
        for (int x = left; x <= right && !label; ++x) {
            const QColor px = image.pixelColor(x, y);
            label = Contrast::luminance(px) > Contrast::luminance(glass) && Contrast::ratio(px, glass) > 1.2;
        }
        if (!label)
            continue;
        const double ratio = Contrast::ratio(glass, Qt::white);
        if (!weakest || ratio < weakest->first)
            weakest = std::pair{ratio, glass};
    }
    return weakest;
}

// Moves the pointer the way the platform does: through the window.
void pointAt(QWidget& window, const QPoint& at)
{
    QTest::mouseMove(window.windowHandle(), at);
    QCoreApplication::processEvents();
}

struct Subject {
    const char* name;
    QWidget* window;
    std::function<GlassButton*()> find;
};

// The first shown button that is wanted, scrolled into view as the user would scroll to it.
GlassButton* buttonIn(QWidget* window, const std::function<bool(GlassButton*)>& wanted)
{
    for (auto* button : window->findChildren<GlassButton*>()) {
        if (!button->isVisibleTo(window) || !wanted(button))
            continue;
        for (QWidget* up = button->parentWidget(); up; up = up->parentWidget())
            if (auto* area = qobject_cast<QScrollArea*>(up)) {
                area->ensureWidgetVisible(button);
                break;
            }
        return button;
    }
    return nullptr;
}

// Catches the sheen lightening the fill behind the top of a white label to under 4.5:1 with the
// pointer over tinted glass (editor Play, "Add to Library", "Find Free Sounds"; sunset and forest
// first), and a label that fails at rest. Hovered by pointer moves through the window, read behind
// every row of the label.
TEST(TintedGlass, LabelsKeepTheirContrastUnderThePointer)
{
    ThemeStore& store = ThemeStore::shared();
    store.setAppearance(Appearance::light);
    AppPalette::follow(store);
    LibraryFixture::Model emptyLibrary;
    MainWindow libraryWindow(*emptyLibrary.model, new ContentView(*emptyLibrary.model));
    libraryWindow.resize(1180, 740);
    libraryWindow.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&libraryWindow));
    LibraryFixture::Model sounds{LibraryFixture::numbered(2)};
    MainWindow editorWindow(*sounds.model, new ContentView(*sounds.model));
    editorWindow.resize(1180, 740);
    editorWindow.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editorWindow));
    sounds.model->setSelection(sounds.library->items().first().id);
    ASSERT_TRUE(waitUntilStill(editorWindow));

    const Subject subjects[] = {
        {"Play", &editorWindow,
         [&] {
             return buttonIn(&editorWindow, [](GlassButton* b) {
                 return b->toolTip().startsWith(QStringLiteral("Play the selected part"));
             });
         }},
        {"Add to Library", &editorWindow,
         [&] { return buttonIn(&editorWindow, [](GlassButton* b) { return b->text() == QStringLiteral("Add to Library"); }); }},
        {"Find Free Sounds", &libraryWindow,
         [&] { return buttonIn(&libraryWindow, [](GlassButton* b) { return b->text() == QStringLiteral("Find Free Sounds"); }); }},
    };
    const QString shots = QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../screenshots"));
    QDir().mkpath(shots);

    QStringList failures;
    int measured = 0;
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        const bool dark = appearance == Appearance::dark;
        store.setAppearance(appearance);
        for (const AppTheme& theme : AppTheme::all()) {
            store.setThemeID(theme.id);
            ASSERT_TRUE(waitUntilStill(editorWindow) && waitUntilStill(libraryWindow));
            for (const Subject& subject : subjects) {
                GlassButton* button = subject.find();
                if (!button) {
                    failures << QStringLiteral("%1: not shown").arg(QString::fromUtf8(subject.name));
                    continue;
                }
                QWidget& window = *subject.window;
                const QPoint centre = button->mapTo(&window, button->rect().center());
                for (const bool hovered : {false, true}) {
                    pointAt(window, hovered ? centre : QPoint(2, window.height() - 2));
                    if (button->underMouse() != hovered) {
                        failures << QStringLiteral("%1: the pointer %2 it").arg(QString::fromUtf8(subject.name),
                                                                               hovered ? "did not reach" : "stayed on");
                        continue;
                    }
                    const QImage image = render(*button);
                    if (hovered && (theme.id == AppTheme::sunset().id || theme.id == AppTheme::forest().id))
                        closeUp(window, QRect(button->mapTo(&window, QPoint()), button->size()).adjusted(-24, -16, 24, 16))
                            .save(shots + QStringLiteral("/hovered-%1-%2-%3.png")
                                               .arg(QString::fromUtf8(subject.name).remove(u' '), theme.id,
                                                    dark ? QStringLiteral("dark") : QStringLiteral("light")));
                    const auto weakest = weakestBehindLabel(image, body(*button));
                    if (!weakest) {
                        failures << QStringLiteral("%1: no label found").arg(QString::fromUtf8(subject.name));
                        continue;
                    }
                    ++measured;
                    if (weakest->first < Contrast::text)
                        failures << QStringLiteral("%1 %2 %3%4: white on %5 = %6:1")
                                        .arg(dark ? "dark" : "light", theme.id, QString::fromUtf8(subject.name),
                                             hovered ? " hovered" : "", weakest->second.name())
                                        .arg(weakest->first, 0, 'f', 2);
                }
            }
        }
    }
    EXPECT_EQ(measured, 2 * int(AppTheme::all().size()) * 3 * 2);
    EXPECT_TRUE(failures.isEmpty()) << failures.size() << ":\n" << failures.join(u'\n').toStdString();
    store.setAppearance(Appearance::light);
    store.setThemeID(AppTheme::aurora().id);
}

} // namespace
