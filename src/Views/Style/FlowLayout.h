#pragma once

#include <QLayout>
#include <QList>
#include <optional>

// A layout that fills rows from the left and wraps to a new row when the next item would pass
// the right edge. Every item is measured at its size hint and placed at exactly that size; rows
// are not centred. The same spacing separates the items of a row and the rows. An item wider
// than the available width stands alone on its row and overflows it rather than being squeezed,
// and the first item of a row never moves to a new row.
//
// Its height depends on its width (hasHeightForWidth); its size hint is the size for an open
// width of 600 px. Contents margins are added around the rows.
class FlowLayout : public QLayout {
    Q_OBJECT
public:
    explicit FlowLayout(int spacing, QWidget* parent = nullptr);
    explicit FlowLayout(QWidget* parent = nullptr) : FlowLayout(8, parent) {}
    ~FlowLayout() override;

    // The width used when none is given.
    static constexpr int openWidth = 600;

    // The size the items need in the available width (open width when none is given), without
    // the contents margins: the widest row without its trailing spacing, and the rows' height.
    QSize sizeThatFits(std::optional<int> width) const;
    // Where each item goes inside bounds, in item order.
    QList<QRect> placements(const QRect& bounds) const;

    int spacing() const override;
    void setSpacing(int spacing) override;

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    QList<QLayoutItem*> items_;
    int spacing_ = 8;
};
