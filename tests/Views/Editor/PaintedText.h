#pragma once

// The text a widget paints, run by run, with each run's box in the widget's coordinates: the
// widget is rendered onto a device whose engine records the text and draws nothing. Boxes are
// where the painter puts the text, before any clipping, so a run cut by an edge shows as a box
// reaching past it.

#include <QPaintDevice>
#include <QPaintEngine>
#include <QTransform>
#include <QWidget>

#include <memory>

class PaintedText : public QPaintDevice {
public:
    struct Run {
        QString text;
        QRectF box;
    };

    static QList<Run> of(QWidget* widget)
    {
        PaintedText device(widget);
        widget->render(&device);
        return device.engine_->runs;
    }

    QPaintEngine* paintEngine() const override { return engine_.get(); }

protected:
    int metric(PaintDeviceMetric m) const override
    {
        switch (m) {
        case PdmWidth:
            return size_.width();
        case PdmHeight:
            return size_.height();
        case PdmWidthMM:
            return size_.width() * 254 / (10 * dpi_);
        case PdmHeightMM:
            return size_.height() * 254 / (10 * dpi_);
        case PdmNumColors:
            return INT_MAX;
        case PdmDepth:
            return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return dpi_;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(devicePixelRatioFScale());
        }
        return 0;
    }

private:
    class Engine : public QPaintEngine {
    public:
        Engine() : QPaintEngine(AllFeatures) {}
        QList<Run> runs;

        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState& changed) override
        {
            if (changed.state() & DirtyTransform)
                transform_ = changed.transform();
        }
        // Shapes draw nothing (the engine's own fallbacks would pass them to each other for ever).
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawPath(const QPainterPath&) override {}
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        void drawPolygon(const QPoint*, int, PolygonDrawMode) override {}
        void drawTextItem(const QPointF& at, const QTextItem& item) override
        {
            const QRectF box(at.x(), at.y() - item.ascent(), item.width(), item.ascent() + item.descent());
            runs.append({item.text(), transform_.mapRect(box)});
        }
        Type type() const override { return User; }

    private:
        QTransform transform_;
    };

    explicit PaintedText(const QWidget* widget) : size_(widget->size()), dpi_(widget->logicalDpiX()) {}

    QSize size_;
    int dpi_;
    std::unique_ptr<Engine> engine_ = std::make_unique<Engine>();
};
