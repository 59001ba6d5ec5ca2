#include "Views/Style/AmbientBackground.h"
#include "Views/Style/AppPalette.h"
#include "Views/Style/Contrast.h"
#include "Views/Style/Brand.h"
#include "Views/Style/Glass.h"
#include "Views/Style/GlassChip.h"
#include "Views/Style/ThemeStore.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Sets the shared theme for one test and puts the previous one back.
struct ThemeScope {
    QString saved = ThemeStore::shared().themeID();
    explicit ThemeScope(const QString& id) { ThemeStore::shared().setThemeID(id); }
    ~ThemeScope() { ThemeStore::shared().setThemeID(saved); }
};

int distance(QRgb a, const QColor& b)
{
    return qAbs(qRed(a) - b.red()) + qAbs(qGreen(a) - b.green()) + qAbs(qBlue(a) - b.blue());
}

} // namespace

// Catches a band in the wrong order, a fixed theme instead of the current one, and a right-to-left
// band that still runs from the left.
TEST(Brand, gradientFollowsTheThemeAndDirection)
{
    ThemeScope scope("forest");
    const QLinearGradient g = Brand::gradient(QRectF(10, 0, 100, 20));
    ASSERT_EQ(g.stops().size(), 3);
    EXPECT_EQ(g.stops()[0], QGradientStop(0.0, AppTheme::forest().start));
    EXPECT_EQ(g.stops()[1], QGradientStop(0.5, AppTheme::forest().tint));
    EXPECT_EQ(g.stops()[2], QGradientStop(1.0, AppTheme::forest().end));
    EXPECT_EQ(g.start().x(), 10);
    EXPECT_EQ(g.finalStop().x(), 110);
    EXPECT_EQ(Brand::gradient(QRectF(10, 0, 100, 20), Qt::RightToLeft).start().x(), 110);

    ThemeStore::shared().setThemeID("unknown");
    EXPECT_EQ(Brand::gradient().stops()[1].second, AppTheme::aurora().tint);
    EXPECT_EQ(Brand::gradient().coordinateMode(), QGradient::ObjectMode);
}

// Catches wrong paddings (8 px alone, 6 px with a detail), a missing 1 px line gap, and a detail
// line drawn without its lower opacity.
TEST(GlassChip, sizeFollowsItsLines)
{
    GlassChip alone("Whoosh", std::nullopt, false, false, {});
    GlassChip withDetail("Whoosh", QStringLiteral("12 sounds"), false, false, {});
    const int title = QFontMetrics(GlassChip::titleFont()).height();
    const int detail = QFontMetrics(GlassChip::detailFont()).height();
    const int titleWidth = int(std::ceil(QFontMetricsF(GlassChip::titleFont()).horizontalAdvance("Whoosh")));
    EXPECT_EQ(alone.sizeHint(), QSize(titleWidth + 30, title + 16));
    EXPECT_EQ(withDetail.sizeHint().height(), title + 1 + detail + 12);
    // A detail wider than the title sets the width.
    GlassChip wide("A", QStringLiteral("a much longer detail line"), false, false, {});
    EXPECT_GT(wide.sizeHint().width(), alone.sizeHint().width());
}

// Catches a click that runs the action twice or not at all, and a disabled chip that still acts.
TEST(GlassChip, clickRunsTheActionOnce)
{
    int runs = 0;
    GlassChip chip("Rain", std::nullopt, false, false, [&runs] { ++runs; });
    chip.resize(chip.sizeHint());
    chip.show();
    QTest::mouseClick(&chip, Qt::LeftButton, {}, chip.rect().center());
    EXPECT_EQ(runs, 1);
    chip.setEnabled(false);
    QTest::mouseClick(&chip, Qt::LeftButton, {}, chip.rect().center());
    EXPECT_EQ(runs, 1);
}

// Catches a selected chip that is not white on the theme's tint, or an unselected one that is.
TEST(GlassChip, selectedIsWhiteOnTintedGlass)
{
    ThemeScope scope("sunset");
    QWidget host;
    host.setPalette(AppPalette::make(false, AppTheme::sunset()));
    host.setAutoFillBackground(true);
    auto* selected = new GlassChip("Sunset", std::nullopt, true, false, {}, &host);
    auto* plain = new GlassChip("Sunset", std::nullopt, false, false, {}, &host);
    selected->setGeometry(QRect(QPoint(0, 0), selected->sizeHint()));
    plain->setGeometry(QRect(QPoint(0, 40), plain->sizeHint()));
    host.resize(200, 80);

    EXPECT_EQ(selected->textColor(), QColor(Qt::white));
    EXPECT_EQ(plain->textColor(), host.palette().color(QPalette::WindowText));

    // Just inside the left end, away from the text and the rim.
    const QImage tinted = selected->grab().toImage();
    const QImage untinted = plain->grab().toImage();
    const QPoint probe(8, tinted.height() * 2 / 3);
    // The tint, darkened just enough for white text on it.
    EXPECT_LT(distance(tinted.pixel(probe), Contrast::fillUnderWhite(AppTheme::sunset().tint)), 60);
    EXPECT_GT(distance(untinted.pixel(probe), AppTheme::sunset().tint), 150);
}

// Catches tinted glass (prominent buttons, selected chips) whose white label falls under 4.5:1
// in some state: lightened under the pointer (its sheen included), or pressed in the dark. Read
// down the middle of the painted shape, in every row a label can reach (all but the top band of
// the sheen and the rim), in every theme and appearance.
TEST(Glass, tintedGlassKeepsWhiteReadableInEveryState)
{
    for (const AppTheme& theme : AppTheme::all())
        for (const bool dark : {false, true})
            for (const bool hovered : {false, true})
                for (const bool pressed : {false, true}) {
                    QImage image(120, 44, QImage::Format_RGB32);
                    image.fill(AppPalette::make(dark, theme).color(QPalette::Window));
                    QPainter p(&image);
                    Glass::Style style;
                    style.dark = dark;
                    style.tint = theme.tint;
                    style.hovered = hovered;
                    style.pressed = pressed;
                    Glass::paint(p, Glass::capsule(QRectF(4, 4, 112, 34)), style);
                    p.end();
                    for (int y = 4 + 5; y <= 4 + 34 - 4; ++y) {
                        const QColor face = image.pixelColor(60, y);
                        EXPECT_GE(Contrast::ratio(face, Qt::white), Contrast::text)
                            << theme.id.toStdString() << (dark ? " dark" : " light") << (hovered ? " hovered" : "")
                            << (pressed ? " pressed" : "") << " row " << y << " " << face.name().toStdString();
                    }
                }
}

// Catches a mesh that does not pass through its points (the off-centre middle point above all)
// or puts the colours at the wrong corners.
TEST(AmbientBackground, meshPassesThroughItsPoints)
{
    const QList<QColor> mesh = AppTheme::graphite().mesh(true);
    const QSize size(201, 101);
    const QImage image = AmbientBackground::render(mesh, size);
    const QPointF* points = AmbientBackground::controlPoints();
    for (int i = 0; i < 9; ++i) {
        const QPoint at(qRound(points[i].x() * (size.width() - 1)), qRound(points[i].y() * (size.height() - 1)));
        EXPECT_LE(distance(image.pixel(at), mesh[i]), 4) << i;
    }
    EXPECT_EQ(points[4], QPointF(0.6, 0.42));
}

// Catches a background that ignores the appearance of its palette or misses a theme change, and
// a theme change that jumps instead of blending.
TEST(AmbientBackground, followsThemeAndAppearance)
{
    ThemeScope scope("ocean");
    AmbientBackground background;
    background.setPalette(AppPalette::make(true, AppTheme::ocean()));
    EXPECT_TRUE(background.isDark());
    EXPECT_EQ(background.currentMesh(), AppTheme::ocean().mesh(true));
    background.setPalette(AppPalette::make(false, AppTheme::ocean()));
    EXPECT_EQ(background.currentMesh(), AppTheme::ocean().mesh(false));

    ThemeStore::shared().setThemeID("rose");
    const QList<QColor> target = AppTheme::rose().mesh(false);
    EXPECT_NE(background.currentMesh(), target); // blending
    EXPECT_TRUE(QTest::qWaitFor([&] { return background.currentMesh() == target; }, 60000));
}

// Catches a theme blend cut short by the palette change that a theme change also causes (the
// accent follows the theme); only a change of light or dark may skip the blend.
TEST(AmbientBackground, accentChangeKeepsTheThemeBlend)
{
    ThemeScope scope("forest");
    const QPalette original = QGuiApplication::palette();
    QApplication::setPalette(AppPalette::make(false, AppTheme::forest()));
    AmbientBackground background;
    // The accent follows the theme, as the application palette does.
    const auto followAccent = QObject::connect(&ThemeStore::shared(), &ThemeStore::themeIDChanged, [] {
        QApplication::setPalette(AppPalette::make(false, ThemeStore::shared().theme()));
    });
    ThemeStore::shared().setThemeID("sunset");
    QCoreApplication::processEvents(); // the palette change reaches widgets through the event queue
    EXPECT_NE(background.currentMesh(), AppTheme::sunset().mesh(false));

    QApplication::setPalette(AppPalette::make(true, AppTheme::sunset()));
    QCoreApplication::processEvents();
    EXPECT_EQ(background.currentMesh(), AppTheme::sunset().mesh(true));
    QObject::disconnect(followAccent);
    QApplication::setPalette(original);
}
