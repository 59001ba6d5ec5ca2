/*
 * Renders the style widgets and painters into PNG files, in two independent tests. One builds a
 * sheet of glass chips above a custom-painted panel for each theme, once with a light and once
 * with a dark palette, grabs it, saves it and compares the average brightness of the two pictures.
 * Colours arrive by two routes, the palette set on the sheet and the process-wide theme store, so
 * both must be set before the grab. The other test paints the symbols into a plain image grid
 * without a widget.
 */
#include "Views/Style/AmbientBackground.h"
#include "Views/Style/AppPalette.h"
#include "Views/Style/Brand.h"
#include "Views/Style/FlowLayout.h"
#include "Views/Style/Glass.h"
#include "Views/Style/GlassChip.h"
#include "Views/Style/Symbols.h"
#include "Views/Style/ThemeStore.h"
#include "Views/Style/Typography.h"

#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <gtest/gtest.h>

// Writes pictures of every style piece in every theme and appearance into <build>/gallery, for
// people to look at; the checks only make sure the pictures exist and follow the appearance.

namespace {

// The folder sits beside the one that holds the test program: a binary in /b/tests gives
// /b/gallery. The result of mkpath is not checked here, so a folder that can't be created shows up
// as a failed save in the tests.
QString galleryFolder()
{
    const QString folder = QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../gallery"));
    QDir().mkpath(folder);
    return folder;
}

// The brand band as a bar, and a few symbols drawn the ways screens draw them.
class Sampler : public QWidget {
public:
    // 660 is the sheet's 720 less its 30 px margin on each side, so changing one means changing
    // the other.
    explicit Sampler(QWidget* parent = nullptr) : QWidget(parent) { setFixedSize(660, 150); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The palette is inherited from the sheet, so this turns dark when the sheet's palette
        // does, while the tint further down comes from the theme store.
        const bool dark = ThemeStore::isDarkPalette(palette());
        Glass::Style panel;
        panel.dark = dark;
        Glass::paint(p, Glass::roundedRect(QRectF(2, 2, width() - 4, height() - 6), 22), panel);

        // Without a rectangle the gradient uses object coordinates, so each shape filled with it
        // shows the whole band, whatever its size.
        p.setBrush(Brand::gradient());
        p.setPen(Qt::NoPen);
        p.drawPath(Glass::roundedRect(QRectF(18, 16, width() - 36, 22), 11));

        const QColor text = palette().color(QPalette::WindowText);
        const QStringList names = {"waveform", "sparkles", "folder.badge.gearshape", "internaldrive", "play.circle.fill",
                                   "checkmark.circle.fill", "exclamationmark.triangle.fill", "g.circle.fill",
                                   "waveform.circle.fill", "sidebar.left", "sidebar.right", "scissors"};
        // Twelve symbols at a 44 px step end at 18 + 11 * 44 + 30 = 532, inside the panel; a
        // longer list must still fit 660.
        qreal x = 18;
        for (const QString& name : names) {
            Symbols::paint(p, name, QRectF(x, 52, 30, 30), text);
            x += 44;
        }
        x = 18;
        const QColor tint = ThemeStore::shared().theme().tint;
        Symbols::paint(p, "waveform", QRectF(x, 94, 46, 46), Brand::gradient(), Symbols::Weight::light);
        Symbols::paint(p, "internaldrive.fill", QRectF(x + 56, 100, 34, 34), Brand::gradient());
        Symbols::paint(p, "circle.fill", QRectF(x + 100, 110, 14, 14), tint);
        Symbols::paint(p, "person.crop.circle.badge.checkmark", QRectF(x + 126, 98, 38, 38), Brand::gradient());
        Symbols::paint(p, "exclamationmark.triangle.fill", QRectF(x + 176, 102, 30, 30), QColor(255, 149, 0));
        Symbols::paint(p, "checkmark.circle.fill", QRectF(x + 216, 102, 30, 30), QColor(52, 199, 89));
        QRectF square(x + 262, 96, 42, 42);
        p.setBrush(Brand::gradient());
        p.drawPath(Glass::roundedRect(square, 10));
        Symbols::paint(p, "waveform", square.adjusted(9, 9, -9, -9), Qt::white);
        p.setPen(text);
        p.setFont(Typography::font(Typography::Style::callout));
        p.drawText(QRectF(x + 320, 96, 300, 42), Qt::AlignVCenter,
                   ThemeStore::shared().theme().name + (dark ? QStringLiteral(" · Dark") : QStringLiteral(" · Light")));
    }
};

// The sheet has no parent, so the caller owns it; the layouts hand it the chips and the sampler,
// which are deleted with it.
QWidget* buildSheet()
{
    auto* sheet = new AmbientBackground;
    sheet->resize(720, 440);
    auto* column = new QVBoxLayout(sheet);
    column->setContentsMargins(30, 24, 30, 24);
    column->setSpacing(18);

    auto* chips = new QWidget;
    auto* flow = new FlowLayout(8, chips);
    flow->addWidget(new GlassChip("Whoosh", std::nullopt, true, false, {}));
    flow->addWidget(new GlassChip("Impact", std::nullopt, false, false, {}));
    flow->addWidget(new GlassChip("Best part", QStringLiteral("0.4 – 1.9 s"), false, false, {}));
    flow->addWidget(new GlassChip("Whole sound", QStringLiteral("0.0 – 4.2 s"), true, false, {}));
    flow->addWidget(new GlassChip(QStringLiteral("انفجار"), QStringLiteral("صوت عالٍ"), false, true, {}));
    flow->addWidget(new GlassChip("Laugh", std::nullopt, false, false, {}));
    auto* disabled = new GlassChip("Disabled", std::nullopt, false, false, {});
    disabled->setEnabled(false);
    flow->addWidget(disabled);
    for (const char* word : {"rain", "thunder", "wind", "ocean", "birds", "forest", "a rather long chip title"})
        flow->addWidget(new GlassChip(word, std::nullopt, false, false, {}));
    column->addWidget(chips);
    column->addWidget(new Sampler);
    // Takes up the spare height, so the chips and the sampler aren't spread down the sheet.
    column->addStretch(1);
    return sheet;
}

// Averages HSL lightness, from 0 to 1, over every seventh pixel both ways: 720 by 440 pixels need
// 103 * 63 = 6489 samples. An empty image gives 0.
double meanLightness(const QImage& image)
{
    double sum = 0;
    int n = 0;
    for (int y = 0; y < image.height(); y += 7) {
        for (int x = 0; x < image.width(); x += 7, ++n)
            sum += QColor(image.pixel(x, y)).lightnessF();
    }
    return n ? sum / n : 0;
}

} // namespace

// Catches a piece that cannot be drawn in some theme or appearance, and sheets that do not turn
// dark in the dark appearance.
TEST(Gallery, writesEveryThemeInLightAndDark)
{
    const QString folder = galleryFolder();
    const QString saved = ThemeStore::shared().themeID();
    for (const AppTheme& theme : AppTheme::all()) {
        // Set before the sheets are built, because a background that lives through a theme change
        // blends to the new colours over time and could be grabbed halfway.
        ThemeStore::shared().setThemeID(theme.id);
        // Indexed by the dark flag: 0 is light, 1 is dark.
        double lightness[2] = {0, 0};
        for (bool dark : {false, true}) {
            std::unique_ptr<QWidget> sheet(buildSheet());
            sheet->setPalette(AppPalette::make(dark, theme));
            sheet->show();
            const QImage image = sheet->grab().toImage();
            const QString file = folder + QStringLiteral("/%1-%2.png").arg(theme.id, dark ? "dark" : "light");
            ASSERT_TRUE(image.save(file)) << qPrintable(file);
            lightness[dark] = meanLightness(image);
        }
        // Dark must be lower by more than 0.3: a light sheet at 0.9 needs a dark one under 0.6.
        EXPECT_LT(lightness[1] + 0.3, lightness[0]) << qPrintable(theme.id);
    }
    ThemeStore::shared().setThemeID(saved);
}

// Every symbol with its name, for checking that each icon means what its name says.
TEST(Gallery, writesTheSymbolSheet)
{
    const QStringList names = Symbols::names();
    const int columns = 4, cellW = 250, cellH = 40;
    // The row count rounds up before it is multiplied by the cell height: 9 names give (9 + 3) / 4
    // = 3 rows, 120 px.
    QImage image(columns * cellW, (int(names.size()) + columns - 1) / columns * cellH, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setFont(Typography::system(11));
    for (int i = 0; i < names.size(); ++i) {
        // Fills row by row: index 6 lands in column 2 of row 1, at (500, 40).
        const QRectF cell((i % columns) * cellW, (i / columns) * cellH, cellW, cellH);
        Symbols::paint(p, names[i], QRectF(cell.left() + 6, cell.top() + 6, 28, 28), QColor(30, 30, 34));
        p.setPen(QColor(60, 60, 66));
        p.drawText(cell.adjusted(42, 0, 0, 0), Qt::AlignVCenter, names[i]);
    }
    // The painter would otherwise stay active on the image until the test returns, so it is ended
    // before the save.
    p.end();
    EXPECT_TRUE(image.save(galleryFolder() + QStringLiteral("/symbols.png")));
}
