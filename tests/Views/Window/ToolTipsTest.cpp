#include "Views/ToolTips.h"

#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QTest>
#include <QTextDocument>
#include <QToolTip>
#include <gtest/gtest.h>

namespace {

// What the tooltip's label shows: its text as rich text when Qt reads it so, else as it is.
QString shownText(const QLabel& label)
{
    const bool rich = label.textFormat() == Qt::RichText
                      || (label.textFormat() == Qt::AutoText && Qt::mightBeRichText(label.text()));
    if (!rich)
        return label.text();
    QTextDocument document;
    document.setHtml(label.text());
    return document.toPlainText();
}

// Catches outside text shown with its entities ("Rock &amp; Roll") or read as markup: the tooltip
// a widget shows on a real tooltip event holds exactly the text given.
TEST(ToolTipsTest, OutsideTextShowsExactlyAsItIs)
{
    const QString texts[] = {
        QStringLiteral("Rock & Roll"),
        QStringLiteral("https://example.org/?a=1&b=2"),
        QStringLiteral("<b>not bold</b> & <i>not italic</i>"),
        QStringLiteral("/home/me/Sounds &amp; more"),
        QStringLiteral("طرق الباب & الريح"),
    };
    QWidget widget;
    widget.resize(200, 100);
    widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    for (const QString& text : texts) {
        ToolTips::setPlain(&widget, text);
        QHelpEvent event(QEvent::ToolTip, QPoint(10, 10), widget.mapToGlobal(QPoint(10, 10)));
        QApplication::sendEvent(&widget, &event);
        QLabel* label = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            for (QWidget* top : QApplication::topLevelWidgets())
                if (top->objectName() == QStringLiteral("qtooltip_label") && top->isVisible())
                    label = qobject_cast<QLabel*>(top);
            return label != nullptr;
        }, 60000));
        EXPECT_EQ(shownText(*label), text);
        QToolTip::hideText();
    }
    EXPECT_TRUE(ToolTips::plain(QString()).isEmpty()) << "no text, no tooltip";
}

} // namespace
