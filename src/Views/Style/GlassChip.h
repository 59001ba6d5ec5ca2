#pragma once

#include <QAbstractButton>
#include <functional>
#include <optional>

// A capsule glass button with a title and an optional smaller detail line under it.
// Selected, it shows white text on glass tinted with the current theme's tint; unselected, the
// palette's text colour on plain glass. It reacts to hover and press, and clicking it runs its
// action once (it also emits clicked()).
//
// Size: 15 px left and right of the wider line; 8 px above and below a lone title, 6 px with a
// detail; the lines 1 px apart. Each line keeps to one line and is elided when squeezed.
class GlassChip : public QAbstractButton {
    Q_OBJECT
public:
    explicit GlassChip(QWidget* parent = nullptr);
    GlassChip(const QString& title, const std::optional<QString>& detail, bool selected, bool rtl,
              std::function<void()> action, QWidget* parent = nullptr);

    QString title() const { return text(); }
    void setTitle(const QString& title);
    std::optional<QString> detail() const { return detail_; }
    void setDetail(const std::optional<QString>& detail);
    bool isSelected() const { return selected_; }
    void setSelected(bool selected);
    // Lays the content out right to left (for Arabic titles).
    bool isRtl() const { return rtl_; }
    void setRtl(bool rtl);
    void setAction(std::function<void()> action);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The fonts of the two lines.
    static QFont titleFont();
    static QFont detailFont();
    // The colour the title is drawn in, for the current state and palette.
    QColor textColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<QString> detail_;
    bool selected_ = false;
    bool rtl_ = false;
    std::function<void()> action_;
};
