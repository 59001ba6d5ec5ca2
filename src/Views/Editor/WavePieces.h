#pragma once

#include "Views/Editor/WaveGeometry.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QWidget>

#include <optional>

class QPainter;

// The pointer's position over the wave in content coordinates; none when it is not over it.
// Only the hover mark reads it, so a pointer move repaints the mark alone.
class WaveHover : public QObject {
    Q_OBJECT
public:
    explicit WaveHover(QObject* parent = nullptr);
    std::optional<qreal> x() const { return x_; }
    // An equal value notifies nobody.
    void setX(std::optional<qreal> x);

signals:
    void xChanged(std::optional<qreal> previous, std::optional<qreal> current);

private:
    std::optional<qreal> x_;
};

// Loudness bars with the selection in the gradient of `colors`; the rest in `rest`. exposed is the
// part of the painter's device being painted (nothing outside it is drawn).
namespace WaveBars {
void paint(QPainter& painter, const WaveGeometry::Bars& bars, const QList<QColor>& colors, const QColor& rest,
           const QRectF& exposed);
// The colour of bars outside the selection: the text colour at 28 %.
QColor restColor(const QColor& text);
} // namespace WaveBars

// The hover line and its time on a glass capsule.
namespace HoverMark {
void paint(QPainter& painter, const WaveGeometry::HoverMarkShape& shape, const QColor& text, bool dark);
// Everything the mark covers, for repainting just that.
QRectF bounds(const WaveGeometry::HoverMarkShape& shape);
QFont font();
// The size of the capsule that holds label.
QSizeF capsule(const QString& label);
} // namespace HoverMark

// The small waveform of a sound in lists: bars of `bins` (shares of the height) in `tint`.
class MiniWaveform : public QWidget {
    Q_OBJECT
public:
    explicit MiniWaveform(QWidget* parent = nullptr);
    MiniWaveform(QList<float> bins, QColor tint, QWidget* parent = nullptr);

    const QList<float>& bins() const { return bins_; }
    void setBins(QList<float> bins);
    QColor tint() const { return tint_; }
    void setTint(const QColor& tint);

    QSize sizeHint() const override { return {64, 20}; }

    // Draws the bins into rect, for list delegates that paint rows themselves.
    static void paint(QPainter& painter, const QRectF& rect, const QList<float>& bins, const QColor& tint);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<float> bins_;
    QColor tint_;
};
