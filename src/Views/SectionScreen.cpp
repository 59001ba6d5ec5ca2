/*
 * Finds the section screen that encloses a widget, and builds a plain screen from a large symbol,
 * a heading and a wrapped paragraph centred in one column. The symbol is drawn by a small private
 * widget; everything in the column is a child of the screen and is deleted with it.
 */
#include "Views/SectionScreen.h"

#include "Views/Style/Brand.h"
#include "Views/ViewKit.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {

class BigSymbol : public QWidget {
public:
    BigSymbol(const QString& name, QWidget* parent) : QWidget(parent), name_(name) { setFixedSize(56, 56); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        Symbols::paint(p, name_, QRectF(rect()), Brand::gradient(), Symbols::Weight::light);
    }

private:
    QString name_;
};

} // namespace

SectionScreen* SectionScreen::of(QWidget* widget)
{
    // The walk starts at the widget itself, so a screen passed in is its own answer; a null widget
    // skips the loop and gives null.
    for (QWidget* w = widget; w; w = w->parentWidget())
        if (auto* screen = qobject_cast<SectionScreen*>(w))
            return screen;
    return nullptr;
}

PlaceholderScreen::PlaceholderScreen(const QString& symbol, const QString& title, const QString& text, QWidget* parent)
    : SectionScreen(parent), title_(title)
{
    auto* column = new QVBoxLayout(this);
    column->setAlignment(Qt::AlignCenter);
    column->setSpacing(12);
    column->addWidget(new BigSymbol(symbol, this), 0, Qt::AlignHCenter);
    auto* heading = ViewKit::label(title, Typography::font(Typography::Style::title3, QFont::DemiBold),
                                   ViewKit::Tone::primary, this);
    heading->setAlignment(Qt::AlignCenter);
    column->addWidget(heading);
    auto* body = ViewKit::label(text, Typography::font(Typography::Style::callout), ViewKit::Tone::secondary, this);
    body->setAlignment(Qt::AlignCenter);
    body->setWordWrap(true);
    // Keeps the wrapped text from collapsing into a narrow column.
    body->setMinimumWidth(360);
    body->setMaximumWidth(420);
    column->addWidget(body, 0, Qt::AlignHCenter);
}
