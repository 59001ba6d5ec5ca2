#pragma once

#include <QString>

class QWidget;

// Tooltips that show text from outside (sound names, folders, addresses) exactly as it is. Qt
// reads a tooltip as rich text when it looks like markup and as plain text otherwise, so an
// escaped name would show its entities and a name with tags would be drawn as markup; these
// helpers always hand Qt rich text whose content is the escaped text.
namespace ToolTips {

// The tooltip string that shows text literally, spaces and line breaks kept; empty for empty text.
QString plain(const QString& text);
// Sets plain(text) as the widget's tooltip.
void setPlain(QWidget* widget, const QString& text);

} // namespace ToolTips
