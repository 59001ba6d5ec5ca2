/*
 * Wraps escaped text in a paragraph that keeps white space; empty text gives an empty tooltip
 * string.
 */
#include "Views/ToolTips.h"

#include <QWidget>

QString ToolTips::plain(const QString& text)
{
    if (text.isEmpty())
        return {};
    return QStringLiteral("<p style=\"white-space:pre-wrap\">") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

void ToolTips::setPlain(QWidget* widget, const QString& text)
{
    widget->setToolTip(plain(text));
}
