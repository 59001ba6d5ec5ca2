/*
 * Draws symbols by name into small transparent images and judges them by their pixels, since a
 * wrong or missing glyph shows only once it is painted. One helper renders a name in a given
 * colour and another counts the solid pixels, and the tests build on these two. The first test
 * compares each used name with the drawing of an unknown name, the second looks for the requested
 * colour, and the third compares a left and right pair. The icon font must have loaded for the
 * results to mean anything, so the first test checks that before it draws.
 */
#include "Views/Style/Symbols.h"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QRawFont>
#include <gtest/gtest.h>

namespace {

// Every symbol name the screens use.
const char* const usedNames[] = {
    "arrow.down.circle", "arrow.down.doc", "arrow.left.and.right", "arrow.left.arrow.right", "arrow.up",
    "arrow.up.forward.square", "arrow.up.left.and.down.right.magnifyingglass", "arrow.uturn.backward",
    "arrowtriangle.down.fill", "backward.end.fill", "bell.badge.fill", "books.vertical", "burst.fill", "car.fill",
    "checkmark", "checkmark.circle", "checkmark.circle.fill", "checkmark.seal.fill", "chevron.down", "chevron.left",
    "chevron.up", "circle", "circle.fill", "cloud.rain.fill", "command", "cpu", "cursorarrow",
    "cursorarrow.motionlines", "desktopcomputer", "doc.on.doc", "door.left.hand.open", "envelope.fill",
    "exclamationmark.circle", "exclamationmark.circle.fill", "exclamationmark.triangle",
    "exclamationmark.triangle.fill", "face.smiling.inverse", "figure.and.child.holdinghands", "figure.boxing",
    "film.fill", "folder.badge.gearshape", "folder.fill.badge.gearshape", "g.circle.fill", "gamecontroller.fill",
    "globe", "hand.tap.fill", "internaldrive", "internaldrive.fill", "key.fill", "largecircle.fill.circle", "link",
    "lock.fill", "magnifyingglass", "megaphone.fill", "minus", "minus.magnifyingglass", "moon.stars.fill",
    "person.3.fill", "person.crop.circle", "person.crop.circle.badge.checkmark", "person.crop.circle.badge.plus",
    "person.crop.circle.badge.questionmark", "person.crop.circle.fill", "person.fill", "person.wave.2",
    "phone.fill", "play.circle.fill", "play.fill", "plus", "plus.magnifyingglass", "plus.square.on.square",
    "questionmark.circle", "rectangle.split.3x1", "repeat", "scissors", "sidebar.left", "sidebar.right",
    "slider.horizontal.below.rectangle", "sparkle", "sparkle.magnifyingglass", "sparkles", "speaker.slash",
    "speaker.slash.fill", "speaker.wave.1.fill", "speaker.wave.2.fill", "square.and.arrow.down",
    "square.and.arrow.up", "square.and.pencil", "square.stack.3d.up.fill", "stop.circle.fill", "stop.fill", "trash",
    "waveform", "waveform.circle.fill", "wind", "xmark", "xmark.circle", "xmark.circle.fill",
};

QImage render(const QString& name, const QColor& color, int side = 48)
{
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised memory, so without this fill the pixel counts and image
    // comparisons would read garbage.
    image.fill(Qt::transparent);
    QPainter p(&image);
    Symbols::paint(p, name, QRectF(0, 0, side, side), color);
    return image;
}

// Looks at alpha alone, so the tint does not affect the count. Faint antialiased edges, at alpha
// 128 or below, are left out.
int inkedPixels(const QImage& image)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            n += qAlpha(image.pixel(x, y)) > 128;
    }
    return n;
}

} // namespace

// Catches a used name that falls back to the placeholder, a glyph the installed icon font does
// not have (it would draw nothing or a box), and names that draw the same as the placeholder.
TEST(Symbols, everyUsedNameHasItsOwnIcon)
{
    ASSERT_FALSE(Symbols::fontFamily().isEmpty()) << "the Material Icons font did not load";
    QFont font(Symbols::fontFamily());
    font.setPixelSize(48);
    const QRawFont raw = QRawFont::fromFont(font);
    // Same size and colour as the renders in the loop below, so a difference between the images
    // can come only from the shape.
    const QImage placeholder = render("no.such.symbol", Qt::black);

    for (const char* name : usedNames) {
        EXPECT_TRUE(Symbols::isKnown(name)) << name;
        const QImage image = render(name, Qt::black);
        // 40 of the 48 × 48 = 2304 pixels is under 2 percent: low enough for thin icons, while a
        // blank image counts 0.
        EXPECT_GT(inkedPixels(image), 40) << name;
        EXPECT_NE(image, placeholder) << name;
    }
    // Covers the names Symbols itself lists, whether or not usedNames has them.
    for (const QString& name : Symbols::names())
        EXPECT_FALSE(Symbols::path(name, 48).isEmpty()) << qPrintable(name);
    EXPECT_TRUE(raw.supportsCharacter(QChar(0xe1b8))); // the waveform glyph
    EXPECT_FALSE(Symbols::isKnown("no.such.symbol"));
    // An unknown name must still draw something visible, not leave a gap.
    EXPECT_GT(inkedPixels(placeholder), 40);
}

// Catches symbols drawn in a fixed colour instead of the brush given, and icons that ignore
// their tint.
TEST(Symbols, takeTheirColourAndSize)
{
    // The three channels differ, so swapped channels would fail too.
    const QImage red = render("waveform", QColor(220, 20, 30));
    bool found = false;
    for (int y = 0; y < red.height() && !found; ++y) {
        for (int x = 0; x < red.width() && !found; ++x) {
            const QRgb px = red.pixel(x, y);
            // Only fully opaque pixels are compared: partly covered ones are stored premultiplied
            // and may not give back the exact colour.
            found = qAlpha(px) == 255 && qRed(px) == 220 && qGreen(px) == 20 && qBlue(px) == 30;
        }
    }
    EXPECT_TRUE(found);

    const QPixmap icon = Symbols::icon("plus", QColor(0, 128, 0)).pixmap(32, 32);
    const QImage iconImage = icon.toImage();
    // The centre of the 32 by 32 pixmap, where the two strokes of the plus cross.
    EXPECT_EQ(iconImage.pixelColor(16, 16), QColor(0, 128, 0));
    EXPECT_EQ(Symbols::sideFor(10), 12);
    EXPECT_TRUE(Symbols::path("plus", 20).boundingRect().width() <= 20);
}

// Catches a mirrored symbol drawn unmirrored: the two sidebars must be each other's reflection.
TEST(Symbols, leftAndRightSidebarsMirrorEachOther)
{
    const QImage left = render("sidebar.left", Qt::black);
    const QImage right = render("sidebar.right", Qt::black);
    // Without this, one drawing used for both names could pass the ink count below.
    EXPECT_NE(left, right);
    // Mirroring keeps the amount of ink; the 4 pixels of slack allow for edges that antialias to
    // the other side of the threshold.
    EXPECT_LE(std::abs(inkedPixels(left) - inkedPixels(right)), 4);
    // Column 10 of the flipped left image is column 47 - 10 = 37 of the original, on the middle
    // row. Only solid or not is compared, so small alpha differences do not matter.
    EXPECT_EQ(left.mirrored(true, false).pixelColor(10, 24).alpha() > 128, right.pixelColor(10, 24).alpha() > 128);
}
