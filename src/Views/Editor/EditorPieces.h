#pragma once

#include "Views/DragSource.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <optional>

class GlassCard;
class QLabel;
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

// Aligns a label at the row's leading edge whatever the direction of its own text (an Arabic
// name starts where every other name starts).
void alignByRow(QLabel* label);

// A card that drags files out of the window: the icon square with its symbol, a title over a
// caption, the arrow, and a drag source (asking files for the files) over the whole card.
struct DragTile {
    GlassCard* card = nullptr;
    QLabel* title = nullptr;
    QLabel* subtitle = nullptr;
    DragSource* source = nullptr;
};
DragTile dragTile(const QString& symbol, const QString& title, const QString& subtitle, DragSource::Files files,
                  QWidget* parent);

} // namespace EditorPieces
