#pragma once

// Whether a field or label shows its text whole, measured as Qt lays the text out, and where the
// captures of the time tests go.

#include <QCoreApplication>
#include <QDir>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionFrame>

namespace WholeText {

// The width a line field gives its text: what its style leaves inside its frame, padding and
// border, less its text margins and the 2 px the field keeps on each side.
inline int room(const QLineEdit* field)
{
    QStyleOptionFrame option;
    option.initFrom(field);
    option.rect = field->rect();
    option.lineWidth = field->hasFrame() ? field->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, field) : 0;
    const QMargins margins = field->textMargins();
    return field->style()->subElementRect(QStyle::SE_LineEditContents, &option, field).width() - margins.left()
           - margins.right() - 2 * 2;
}

// Whether the field's text fits its room with the 1 px the cursor takes: else the field scrolls
// its text and cuts its first digits.
inline bool fits(const QLineEdit* field, const QString& text)
{
    return QFontMetrics(field->font()).horizontalAdvance(text) + 1 <= room(field);
}

inline bool fits(const QLabel* label)
{
    return label->fontMetrics().horizontalAdvance(label->text()) <= label->contentsRect().width();
}

// The folder VANTORELL_TEST_SHOTS names, else "screenshots" in the working folder.
inline QString shots()
{
    const QString folder = qEnvironmentVariableIsEmpty("VANTORELL_TEST_SHOTS")
                               ? QDir::currentPath() + QStringLiteral("/screenshots")
                               : qEnvironmentVariable("VANTORELL_TEST_SHOTS");
    QDir().mkpath(folder);
    return folder + u'/';
}

} // namespace WholeText
