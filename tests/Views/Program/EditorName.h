#pragma once

#include "Views/Program/XScreen.h"
#include "support/Wait.h"

#include <QTest>

#include <optional>

// Where the editor shows the open sound's name, in large dark type at the top of the editor
// (right of the list) in the light appearance, once it stands still (two captures a fifth of a
// second apart agree); a click there gives the name field the keyboard. Nothing when it does not
// show within timeoutMs.
inline std::optional<QRect> editorName(XScreen& screen, const QRect& window, int timeoutMs)
{
    const QRect header(window.left() + window.width() / 3, window.top() + 70, window.width() / 2, 65);
    const auto darkType = [&] {
        const QImage shot = screen.grab(header);
        QRect dark;
        for (int row = 0; row < shot.height(); ++row)
            for (int column = 0; column < shot.width(); ++column)
                if (const QRgb c = shot.pixel(column, row); qRed(c) < 70 && qGreen(c) < 70 && qBlue(c) < 70)
                    dark |= QRect(column, row, 1, 1);
        return dark.translated(header.topLeft());
    };
    QRect name;
    const bool shown = waitUntil(
        [&] {
            const QRect first = darkType();
            QTest::qWait(200);
            name = darkType();
            return name == first && name.width() > 80 && name.height() > 15;
        },
        timeoutMs);
    return shown ? std::optional<QRect>(name) : std::nullopt;
}
