/*
 * Turns symbol names into filled vector shapes and paints them with a brush. A name is looked up
 * in the sorted table; its shape comes from an icon font glyph, a letter or painted geometry, is
 * made heavier or lighter, gets its badge, and is cached by Symbols::path. Direct painting,
 * pixmaps, the icon engine and the label keeper all end in Symbols::paint, which places that shape
 * in a rectangle. The engine and the keeper hold the name rather than a finished shape, so colours
 * are worked out anew at each drawing.
 */
#include "Views/Style/Symbols.h"

#include "Views/Style/SymbolTable.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QHash>
#include <QIconEngine>
#include <QLabel>
#include <QPainter>
#include <QPainterPathStroker>
#include <QPalette>

namespace {

const char* const iconFontPath = "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf";

QString loadFontFamily()
{
    // The font is loaded once, on the first call; a failed load leaves an empty family that later
    // calls return without trying again.
    static const QString family = [] {
        const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(iconFontPath));
        return id < 0 ? QString() : QFontDatabase::applicationFontFamilies(id).value(0);
    }();
    return family;
}

const SymbolGlyph* find(const QString& name)
{
    const auto rows = SymbolTable::rows();
    const QByteArray key = name.toLatin1();
    // The binary search needs the rows in qstrcmp's byte order; a row out of place could be
    // missed. For an unknown name it stops at a different row or at the end, hence the check that
    // follows.
    auto it = std::lower_bound(rows.begin(), rows.end(), key,
                               [](const SymbolGlyph& row, const QByteArray& k) { return qstrcmp(row.name, k) < 0; });
    return it != rows.end() && key == it->name ? &*it : nullptr;
}

// The glyph's outline in the square (0, 0, side, side): icon glyphs fill their em square, whose
// ascent is the whole em; letters are centred.
QPainterPath glyphPath(char16_t glyph, qreal side)
{
    QPainterPath p;
    if (glyph >= 0xE000) {
        QFont font(loadFontFamily());
        font.setPixelSize(qMax(1, qRound(side)));
        p.addText(0, side, font, QString(QChar(glyph)));
        // Font sizes are whole pixels, so the outline is scaled back to the exact side: side 16.4
        // gives a 16 pixel font and a scale of 1.025.
        const qreal scale = side / qMax(1, qRound(side));
        if (!qFuzzyCompare(scale, 1.0))
            p = QTransform::fromScale(scale, scale).map(p);
    } else {
        QFont font = QGuiApplication::font();
        font.setPixelSize(qMax(1, qRound(side * 0.62)));
        font.setWeight(QFont::Black);
        p.addText(0, 0, font, QString(QChar(glyph)));
        const QRectF r = p.boundingRect();
        p.translate(side / 2 - r.center().x(), side / 2 - r.center().y());
    }
    return p;
}

QPainterPath placeholderPath(qreal side)
{
    QPainterPath frame;
    const qreal inset = side * 0.14;
    frame.addRoundedRect(QRectF(inset, inset, side - 2 * inset, side - 2 * inset), side * 0.16, side * 0.16);
    QPainterPathStroker stroker;
    stroker.setWidth(qMax(1.0, side * 0.07));
    // Dashes are measured in stroke widths: at side 100 the stroke is 7 wide, with dashes of 14
    // and gaps of 11.2. The stroke is returned as an outline so that it can be filled like other
    // symbols.
    stroker.setDashPattern(QList<qreal>{2.0, 1.6});
    return stroker.createStroke(frame).simplified();
}

// The distance each edge of a shape moves outwards, or inwards when negative, as a fraction of the
// side: bold at side 100 moves it by 4.
qreal weightDelta(Symbols::Weight weight)
{
    switch (weight) {
    case Symbols::Weight::ultraLight:
        return -0.03;
    case Symbols::Weight::light:
        return -0.015;
    case Symbols::Weight::regular:
        return 0;
    case Symbols::Weight::medium:
        return 0.014;
    case Symbols::Weight::semibold:
        return 0.026;
    case Symbols::Weight::bold:
        return 0.04;
    }
    return 0;
}

// A window outline with a filled column on its left (right when mirrored), like a sidebar.
QPainterPath sidebarPath(qreal side, bool right)
{
    const QRectF frame(side * 0.1, side * 0.2, side * 0.8, side * 0.6);
    const qreal line = side * 0.075;
    QPainterPath outer, inner, column;
    outer.addRoundedRect(frame, side * 0.12, side * 0.12);
    inner.addRoundedRect(frame.adjusted(line, line, -line, -line), side * 0.06, side * 0.06);
    column.addRect(QRectF(frame.left(), frame.top(), frame.width() * 0.34, frame.height()));
    // Cutting the column with the outer shape gives it the frame's rounded corners. At side 100
    // the column runs from 10 to 37.2; mirroring maps x to 100 - x, so it lands at 62.8 to 90.
    QPainterPath shape = outer.subtracted(inner).united(outer.intersected(column));
    if (right)
        shape = QTransform(-1, 0, 0, 1, side, 0).map(shape);
    return shape;
}

QPainterPath buildPath(const QString& name, qreal side, Symbols::Weight weight)
{
    const SymbolGlyph* row = find(name);
    // Only icon glyphs need the font, so letters and painted sidebars still draw without it.
    if (!row || (row->glyph >= 0xE000 && loadFontFamily().isEmpty()))
        return placeholderPath(side);

    QPainterPath shape;
    if (row->shape == SymbolShape::sidebar) {
        shape = sidebarPath(side, row->glyph == 1);
    } else if (row->shape == SymbolShape::inCircle) {
        QPainterPath disc;
        disc.addEllipse(QRectF(side * 0.083, side * 0.083, side * 0.834, side * 0.834));
        // The glyph, shrunk to sit inside the disc, is cut out of it.
        QPainterPath inner = glyphPath(row->glyph, side);
        // A letter was already sized below the square, but an icon fills it and is scaled about
        // the centre: at side 100, 0 to 100 becomes 22 to 78.
        if (row->glyph >= 0xE000) {
            QTransform t;
            t.translate(side / 2, side / 2).scale(0.56, 0.56).translate(-side / 2, -side / 2);
            inner = t.map(inner);
        }
        shape = disc.subtracted(inner);
    } else {
        shape = glyphPath(row->glyph, side);
        if (row->shape == SymbolShape::mirrored)
            shape = QTransform(-1, 0, 0, 1, side, 0).map(shape);
    }

    const qreal delta = weightDelta(weight) * side;
    if (delta != 0) {
        QPainterPathStroker stroker;
        // The stroke straddles the edge, so a width of twice the delta moves the edge by delta.
        // This runs before the badge is added, which leaves the badge's own strokes unchanged.
        stroker.setWidth(qAbs(delta) * 2);
        stroker.setJoinStyle(Qt::RoundJoin);
        const QPainterPath outline = stroker.createStroke(shape);
        shape = delta > 0 ? shape.united(outline) : shape.subtracted(outline);
    }

    if (row->badge) {
        // A small badge at the bottom right, with a gap cut around it.
        const qreal b = side * 0.55;
        // At side 100 the badge covers 45 to 100 and the gap 42 to 103 on both axes. The gap must
        // be cut before the badge is united, or it would erase the badge.
        QTransform t;
        t.translate(side - b, side - b).scale(b / side, b / side);
        const QPainterPath badge = t.map(glyphPath(row->badge, side));
        QPainterPath gap;
        gap.addEllipse(QRectF(side - b, side - b, b, b).adjusted(-side * 0.03, -side * 0.03, side * 0.03, side * 0.03));
        shape = shape.subtracted(gap).united(badge);
    }
    return shape;
}

class SymbolIconEngine : public QIconEngine {
public:
    SymbolIconEngine(QString name, std::optional<QColor> color, Symbols::Weight weight)
        : name_(std::move(name)), color_(color), weight_(weight)
    {
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override
    {
        Symbols::paint(*painter, name_, rect, colorFor(mode), weight_);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }

    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State, qreal scale) override
    {
        QPixmap pm(size * scale);
        pm.setDevicePixelRatio(scale);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        Symbols::paint(p, name_, QRectF(QPointF(0, 0), QSizeF(size)), colorFor(mode), weight_);
        return pm;
    }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }
    QIconEngine* clone() const override { return new SymbolIconEngine(name_, color_, weight_); }
    QString key() const override { return QStringLiteral("VantorellSymbol"); }
    QString iconName() override { return name_; }

private:
    QColor colorFor(QIcon::Mode mode) const
    {
        const QPalette palette = QGuiApplication::palette();
        if (mode == QIcon::Disabled) {
            // A colour of the icon's own is dimmed to 40% of its alpha, while the palette's
            // disabled colour is taken as it is. Selected, tested next, overrides even an own
            // colour.
            QColor c = color_.value_or(palette.color(QPalette::Disabled, QPalette::ButtonText));
            if (color_)
                c.setAlphaF(c.alphaF() * 0.4f);
            return c;
        }
        if (mode == QIcon::Selected)
            return palette.color(QPalette::HighlightedText);
        return color_.value_or(palette.color(QPalette::ButtonText));
    }

    QString name_;
    std::optional<QColor> color_;
    Symbols::Weight weight_;
};

} // namespace

bool Symbols::isKnown(const QString& name) { return find(name) != nullptr; }

QStringList Symbols::names()
{
    QStringList list;
    for (const SymbolGlyph& row : SymbolTable::rows())
        list.append(QString::fromLatin1(row.name));
    return list;
}

QString Symbols::fontFamily() { return loadFontFamily(); }

qreal Symbols::sideFor(qreal fontPixelSize) { return fontPixelSize * 1.2; }

QPainterPath Symbols::path(const QString& name, qreal side, Weight weight)
{
    if (side <= 0)
        return {};
    // Painting runs on the main thread only; shapes are kept per name, size and weight.
    static QHash<QString, QPainterPath> cache;
    // The side counts to two decimals, so 16.001 and 16.004 share an entry.
    const QString key = name + QLatin1Char('|') + QString::number(side, 'f', 2) + QLatin1Char('|')
        + QString::number(int(weight));
    auto it = cache.constFind(key);
    if (it != cache.constEnd())
        return *it;
    // A full cache is emptied as a whole, which bounds it at 513 shapes.
    if (cache.size() > 512)
        cache.clear();
    const QPainterPath shape = buildPath(name, side, weight);
    cache.insert(key, shape);
    return shape;
}

void Symbols::paint(QPainter& painter, const QString& name, const QRectF& rect, const QBrush& brush, Weight weight,
                    bool mirrored)
{
    const qreal side = qMin(rect.width(), rect.height());
    if (side <= 0)
        return;
    QPainterPath shape = path(name, side, weight);
    QTransform t;
    t.translate(rect.center().x() - side / 2, rect.center().y() - side / 2);
    // The flip is applied first, inside the symbol's own square, and the move to the centre of
    // rect after it; the other way round would mirror the position as well.
    if (mirrored)
        t = QTransform(-1, 0, 0, 1, side, 0) * t;
    shape = t.map(shape);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(brush);
    painter.drawPath(shape);
    painter.restore();
}

QPixmap Symbols::pixmap(const QString& name, qreal side, const QBrush& brush, qreal devicePixelRatio, Weight weight)
{
    // Rounding up keeps a fractional size from being cut: side 15.6 at ratio 1.5 needs 23.4 and
    // gets 24 pixels.
    const int px = qMax(1, qCeil(side * devicePixelRatio));
    QPixmap pm(px, px);
    pm.setDevicePixelRatio(devicePixelRatio);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    paint(p, name, QRectF(0, 0, side, side), brush, weight);
    return pm;
}

QIcon Symbols::icon(const QString& name, Weight weight) { return QIcon(new SymbolIconEngine(name, std::nullopt, weight)); }

QIcon Symbols::icon(const QString& name, const QColor& color, Weight weight)
{
    return QIcon(new SymbolIconEngine(name, color, weight));
}

namespace {

// Redraws a label's symbol when its palette changes.
class SymbolKeeper : public QObject {
public:
    // The label is the parent, so the keeper is deleted with it.
    explicit SymbolKeeper(QLabel* label)
        : QObject(label)
        , label_(label)
    {
        setObjectName(QStringLiteral("symbolKeeper"));
        label->installEventFilter(this);
    }
    void set(const QString& name, qreal side, std::function<QBrush()> brush, Symbols::Weight weight)
    {
        name_ = name;
        side_ = side;
        brush_ = std::move(brush);
        weight_ = weight;
        draw();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == label_ && (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange))
            draw();
        return false;
    }

private:
    void draw()
    {
        // The brush function is called at every drawing, so it can give the current colour;
        // without one the label's own text colour is used.
        label_->setPixmap(Symbols::pixmap(name_, side_, brush_ ? brush_() : QBrush(label_->palette().windowText()),
                                          label_->devicePixelRatioF(), weight_));
    }
    QLabel* label_;
    QString name_;
    qreal side_ = 0;
    std::function<QBrush()> brush_;
    Symbols::Weight weight_ = Symbols::Weight::regular;
};

} // namespace

void Symbols::showOn(QLabel* label, const QString& name, qreal side, std::function<QBrush()> brush, Weight weight)
{
    // The keeper is found by name and cast unchecked, so no other direct child of a label may
    // carry that name. A later call reuses the keeper instead of stacking a second event filter.
    auto* keeper = static_cast<SymbolKeeper*>(
        label->findChild<QObject*>(QStringLiteral("symbolKeeper"), Qt::FindDirectChildrenOnly));
    if (!keeper)
        keeper = new SymbolKeeper(label);
    keeper->set(name, side, std::move(brush), weight);
}
