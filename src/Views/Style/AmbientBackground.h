#pragma once

#include "Views/Style/AppTheme.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QWidget>

class QVariantAnimation;

// The window background: a smooth 3 x 3 mesh gradient of the current theme's mesh colours,
// washed toward white in the light appearance and toward black in the dark one. The appearance
// is read from the widget's palette (a dark window colour means dark). A theme change blends to
// the new colours over 0.4 s (ease in and out); an appearance change repaints at once.
class AmbientBackground : public QWidget {
    Q_OBJECT
public:
    explicit AmbientBackground(QWidget* parent = nullptr);
    ~AmbientBackground() override;

    // The control points of the mesh in unit coordinates (x right, y down), row by row; point i
    // takes mesh colour i. The centre sits at (0.6, 0.42).
    static const QPointF* controlPoints();
    // Renders nine mesh colours into an image of the given size: a smooth (bicubic) surface
    // through the nine points, colours interpolated per sRGB component.
    static QImage render(const QList<QColor>& mesh, const QSize& size);

    // The colours drawn now (during a blend, the blend's current colours).
    QList<QColor> currentMesh() const;
    bool isDark() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void themeChanged();
    QList<QColor> meshToward(const AppTheme& theme) const;

    QList<QColor> from_; // the colours a blend starts from
    QString themeID_;    // the theme drawn (or blended toward)
    QVariantAnimation* blend_ = nullptr;
    bool drawnDark_ = false; // the appearance last drawn, so that only its change skips a blend
    QImage cache_;
    QList<QColor> cacheMesh_;
};
