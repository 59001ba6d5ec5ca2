/*
 * Provides small building blocks for the editor's pages: a see-through scroll area, painted
 * symbols, and a tile whose whole surface starts a file drag. The tile is put together from the
 * other pieces, with a DragSource laid over them by coverWith, which keeps an overlay the size of
 * its tile through an event filter. Widgets are owned through their Qt parents, so the pointers
 * handed out are good only while those parents live.
 */
#include "Views/Editor/EditorPieces.h"

#include "Views/Style/Brand.h"
#include "Views/Style/Glass.h"
#include "Views/ViewKit.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace EditorPieces {

// The area takes ownership of content. Content is resized with the viewport and there is no
// horizontal bar, so anything whose minimum width exceeds the viewport is cut off at the side.
QScrollArea* scroller(QWidget* content, QWidget* parent)
{
    auto* area = new QScrollArea(parent);
    area->setWidget(content);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    area->setAttribute(Qt::WA_TranslucentBackground);
    area->viewport()->setAutoFillBackground(false);
    // Must come after setWidget, which turns background filling on for the widget it is given.
    content->setAutoFillBackground(false);
    area->setStyleSheet(ViewKit::thinScrollBars());
    // A page: Tab goes to what it shows (and scrolls it into view); its keys reach it from there.
    area->setFocusPolicy(Qt::NoFocus);
    return area;
}

IconSquare::IconSquare(const QString& symbol, QWidget* parent) : QWidget(parent), symbol_(symbol) { setFixedSize(42, 42); }

void IconSquare::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Brand::gradient(QRectF(rect())));
    p.drawPath(Glass::roundedRect(QRectF(rect()), 11));
    // The inset of 10 on each side leaves 22 of the 42 pixels for the symbol.
    Symbols::paint(p, symbol_, QRectF(rect()).adjusted(10, 10, -10, -10), Qt::white, Symbols::Weight::semibold);
}

SymbolView::SymbolView(const QString& symbol, int side, std::optional<QColor> color, QWidget* parent)
    : QWidget(parent), symbol_(symbol), color_(color)
{
    setFixedSize(side, side);
}

void SymbolView::setColor(std::optional<QColor> color)
{
    color_ = color;
    update();
}

void SymbolView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Without a colour of its own the symbol takes the secondary colour from the palette at each
    // paint, so it follows palette changes.
    const QBrush brush = color_ ? QBrush(*color_) : QBrush(ViewKit::secondary(palette()));
    Symbols::paint(p, symbol_, QRectF(rect()), brush);
}

// The overlay must be a child of tile, since its geometry is set in the tile's coordinates, and
// must live as long as the tile does. Call this after the tile's other children are made: raise
// puts the overlay above those that exist now, and later ones would lie on top of it.
void coverWith(QWidget* tile, QWidget* overlay)
{
    struct Fit : QObject {
        Fit(QWidget* t, QWidget* o) : QObject(t), cover(o) {}
        bool eventFilter(QObject* watched, QEvent* e) override
        {
            if (e->type() == QEvent::Resize || e->type() == QEvent::Show)
                cover->setGeometry(static_cast<QWidget*>(watched)->rect());
            // Only watches: the tile still handles the event itself.
            return false;
        }
        QWidget* cover;
    };
    // The filter is a child of the tile and is deleted with it.
    tile->installEventFilter(new Fit(tile, overlay));
    // Covers the tile at its present size, as no resize or show event may follow soon.
    overlay->setGeometry(tile->rect());
    overlay->raise();
}

void alignByRow(QLabel* label)
{
    // Qt swaps left and right by itself in right-to-left layouts. AlignAbsolute turns that off, so
    // the side is picked here from the layout direction. It is read once, so a later change of
    // direction needs another call.
    label->setAlignment(Qt::AlignVCenter | Qt::AlignAbsolute
                        | (label->layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft));
}

// Everything is made as a child of the card, so deleting the card removes it all. The caller still
// has to place the card in a layout.
DragTile dragTile(const QString& symbol, const QString& title, const QString& subtitle, DragSource::Files files,
                  QWidget* parent)
{
    using Typography::Style;
    DragTile tile;
    tile.card = new GlassCard(20, parent);
    auto* row = new QHBoxLayout(tile.card);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(14);
    row->addWidget(new IconSquare(symbol, tile.card));
    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    tile.title = ViewKit::label(title, Typography::font(Style::callout, QFont::DemiBold), ViewKit::Tone::primary, tile.card);
    tile.subtitle = ViewKit::label(subtitle, Typography::font(Style::caption), ViewKit::Tone::secondary, tile.card);
    alignByRow(tile.title);
    text->addWidget(tile.title);
    text->addWidget(tile.subtitle);
    // The text takes the spare width, which pushes the arrow symbol to the far edge.
    row->addLayout(text, 1);
    row->addWidget(new SymbolView(QStringLiteral("arrow.up.forward.square"), 18, std::nullopt, tile.card));
    // Kept out of the row layout, as coverWith sets its geometry. Lying on top, it gets the mouse
    // presses before the labels and symbols do.
    tile.source = new DragSource(std::move(files), tile.card);
    // The drag source lies over the whole tile.
    coverWith(tile.card, tile.source);
    return tile;
}

} // namespace EditorPieces
