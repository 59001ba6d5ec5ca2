#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <optional>

class QScrollArea;

// Small drawn pieces shared by the editor screen's panels.
namespace EditorPieces {

inline const QColor orange(0xff, 0x95, 0x00);
inline const QColor green(0x34, 0xc7, 0x59);

// A vertical scroll area without frame or background, with thin scroll bars.
QScrollArea* scroller(QWidget* content, QWidget* parent);

// A square of the brand gradient with a white symbol: the icon of the drag tiles.
class IconSquare : public QWidget {
public:
    IconSquare(const QString& symbol, QWidget* parent);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString symbol_;
};

// A symbol drawn at a size in a colour, or in the secondary colour when none is given.
class SymbolView : public QWidget {
public:
    SymbolView(const QString& symbol, int side, std::optional<QColor> color, QWidget* parent);
    void setColor(std::optional<QColor> color);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString symbol_;
    std::optional<QColor> color_;
};

// Keeps overlay over the whole of tile as the tile changes size.
void coverWith(QWidget* tile, QWidget* overlay);

} // namespace EditorPieces
