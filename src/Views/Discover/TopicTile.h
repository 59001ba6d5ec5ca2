#pragma once

#include "Core/Search/Topics.h"

#include <QAbstractButton>
#include <QColor>
#include <QVariantAnimation>

#include <utility>

// A large coloured tile that starts a topic's search.
class TopicTile : public QAbstractButton {
    Q_OBJECT
public:
    TopicTile(Topic topic, std::pair<QColor, QColor> hue, QWidget* parent = nullptr);
    const Topic& topic() const { return topic_; }
    bool isHovering() const { return hovering_; }
    // Moves to 1.025 while the pointer is over the tile, back to 1 when it leaves.
    qreal scale() const { return scale_; }
    QSize sizeHint() const override { return {240, 120}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    Topic topic_;
    std::pair<QColor, QColor> hue_;
    bool hovering_ = false;
    qreal scale_ = 1.0;
    QVariantAnimation growth_;
    void animateTo(qreal scale);
};
