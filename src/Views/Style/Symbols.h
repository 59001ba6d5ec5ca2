#pragma once

#include <QBrush>
#include <QColor>
#include <QIcon>
#include <QPainterPath>
#include <QPixmap>
#include <QString>
#include <QStringList>

#include <functional>

class QLabel;
class QPainter;

// The icon registry: every symbol the screens name ("waveform", "sparkles",
// "folder.badge.gearshape", ...) drawn from the Material Icons font that the system provides
// (fonts-material-design-icons-iconfont) or painted in code. Symbols are filled shapes that take
// any brush (a colour, or Brand::gradient() to fill the symbol with the theme's band), and are
// sized like text: a symbol beside text of pixel size P takes a square of side sideFor(P).
// An unknown name, or a missing icon font, draws a neutral placeholder (a dashed rounded square).
namespace Symbols {

// Heavier or lighter strokes, like the weights of text.
enum class Weight { ultraLight, light, regular, medium, semibold, bold };

// Whether name has an icon of its own (false means the placeholder is drawn).
bool isKnown(const QString& name);
// Every name with an icon, sorted.
QStringList names();
// The icon font's family, empty when the font could not be loaded.
QString fontFamily();

// The side of the square a symbol takes when it stands for text of the given pixel size.
qreal sideFor(qreal fontPixelSize);

// The symbol's shape in the square (0, 0, side, side).
QPainterPath path(const QString& name, qreal side, Weight weight = Weight::regular);
// Fills the symbol with brush in the largest square centred in rect. A gradient brush in
// object mode stretches over the symbol itself.
void paint(QPainter& painter, const QString& name, const QRectF& rect, const QBrush& brush,
           Weight weight = Weight::regular, bool mirrored = false);
// The symbol as an image of side x side logical pixels.
QPixmap pixmap(const QString& name, qreal side, const QBrush& brush, qreal devicePixelRatio = 1.0,
               Weight weight = Weight::regular);
// An icon for buttons and menus that draws at any size. Without a colour it takes the
// application palette's button text colour when it is drawn (so it follows the appearance),
// the disabled text colour when disabled and the highlighted text colour when selected.
QIcon icon(const QString& name, Weight weight = Weight::regular);
QIcon icon(const QString& name, const QColor& color, Weight weight = Weight::regular);
// Shows the symbol on label as a picture filled with brush(), drawn again whenever the label's
// palette changes (an appearance or theme switch) so it never keeps an old colour. A later call
// for the same label replaces the symbol and the brush.
void showOn(QLabel* label, const QString& name, qreal side, std::function<QBrush()> brush,
            Weight weight = Weight::regular);

} // namespace Symbols
