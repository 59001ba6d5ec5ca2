/*
 * Builds the fonts of the text styles: font looks up a style's size, and its weight unless one is
 * given, and system applies both to a copy of the application's font.
 */
#include "Views/Style/Typography.h"

#include <QGuiApplication>

namespace {

struct StyleRow {
    qreal size;
    QFont::Weight weight;
};

// Sizes and default weights, in Typography::Style order.
const StyleRow styleRows[] = {
    {26, QFont::Normal}, {22, QFont::Normal}, {17, QFont::Normal}, {15, QFont::Normal},
    {13, QFont::Bold},   {13, QFont::Normal}, {12, QFont::Normal}, {11, QFont::Normal},
    {10, QFont::Normal}, {10, QFont::Normal}, {10, QFont::Normal},
};

} // namespace

QFont Typography::system(qreal pixelSize, QFont::Weight weight)
{
    QFont f = QGuiApplication::font();
    f.setPixelSize(qMax(1, qRound(pixelSize)));
    f.setWeight(weight);
    return f;
}

QFont Typography::font(Style style)
{
    // The enum value is the row index, so a new style needs its row at the same place; headline is
    // 4 and gives 13, bold.
    const StyleRow& row = styleRows[int(style)];
    return system(row.size, row.weight);
}

QFont Typography::font(Style style, QFont::Weight weight) { return system(styleRows[int(style)].size, weight); }
