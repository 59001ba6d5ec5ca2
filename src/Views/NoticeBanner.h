#pragma once

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <optional>

class QGraphicsOpacityEffect;
class QVariantAnimation;
class QWindow;

// The one transient message of the main window: a glass capsule with a symbol and at most two
// lines of text, centred 20 px above the bottom edge of its parent, or 20 px below its top edge
// where at the bottom it would cover the control with the keyboard focus (a button near the
// bottom; for a list, the row the keys stand on), or, the focus left clear, the control under the
// pointer or the one the pointer last pressed (for a list, the row there). It follows those
// controls while a notice shows: when the focus or the pointer moves, or the control moves under
// it, the banner changes edge at once. A notice
// with a new identity slides in from its edge while fading in; one that replaces a shown notice
// changes in place; clearing slides it out past its edge. It takes no clicks. It follows whether the notice it shows is on screen: painted at
// rest (its slide-in ended) in a frame of a window that can be seen (shown, exposed and not
// minimised), and not since taken off it. A window can be mapped seconds before its first frame
// is drawn: the notice is on screen only from the frame that shows it.
class NoticeBanner : public QWidget {
    Q_OBJECT
public:
    explicit NoticeBanner(QWidget* parent);
    ~NoticeBanner() override;

    // Shows a notice (a new id animates; the same id only updates), or clears it with nothing.
    void setNotice(const std::optional<QUuid>& id, const QString& text = {}, bool isError = false);
    bool isShowing() const { return id_.has_value(); }
    QString text() const { return text_; }
    bool isError() const { return isError_; }
    QString symbolName() const;
    // The lines drawn, at most two, the second ending in an ellipsis when the text is longer. They
    // are 560 px wide at most, or as wide as two lines of the text need, up to 20 px from the sides
    // of the parent.
    QStringList shownLines() const;
    enum class Edge { bottom, top };
    // The edge the banner rests at now, and where it rests in its parent.
    Edge edge() const { return edge_; }
    QRect restingGeometry() const;
    // Where it would rest at an edge.
    QRect restingGeometry(Edge edge) const;
    QSize sizeHint() const override;
    // Whether the window it is in can be seen: its parent shown, the window exposed, not minimised.
    bool windowSeen() const { return windowSeen_; }
    // Whether the notice it shows is on screen now.
    bool isOnScreen() const { return onScreen_; }

signals:
    // isOnScreen() changed.
    void onScreenChanged(bool onScreen);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place(qreal progress);
    // The part of the focused control the banner must leave clear, in the parent's coordinates
    // (with room for its ring); empty when the focus is outside the parent.
    QRect focusedArea() const;
    // The part of control the banner must leave clear: for a list, its row at `at` (in the
    // control's coordinates) where there is one; empty when it is not shown in the parent.
    QRect areaOf(QWidget* control, std::optional<QPoint> at = std::nullopt) const;
    // The control at a point of the window (in the window's coordinates) inside the parent: the
    // widget there that takes the focus, or the widget itself where none round it does.
    QWidget* controlAt(QPoint inWindow) const;
    // The parts to leave clear of the control under the pointer and of the one it last pressed.
    QRect pointedArea() const;
    QRect pressedArea() const;
    // Follows the pointer over the window; true where the control under it changed.
    bool followPointer(QEvent* event);
    // Picks the edge that leaves the focused control clear, then the one under the pointer, then
    // the one it pressed, and moves there, and follows the focused control's moves.
    void keepFocusClear();
    void followFocus(QWidget* focus);
    // Watches the window the parent is in now, then checks whether it can be seen.
    void followWindow();
    void checkSeen();
    // The notice shown must be painted again before it counts as on screen.
    void needFrame();
    // Called after a paint that showed the notice at rest, once that frame has been flushed.
    void framed(quint64 frame);
    void setOnScreen(bool onScreen);
    std::optional<QUuid> id_;
    QString text_;
    bool isError_ = false;
    qreal progress_ = 0; // 0 out of sight, 1 resting
    Edge edge_ = Edge::bottom;
    // The focused control and the widgets between it and the parent, whose moves are watched.
    QList<QPointer<QWidget>> focusChain_;
    bool clearPending_ = false;
    QList<QMetaObject::Connection> rowWatch_; // the focused list's row and scroll
    // Where the pointer is over the window, in its coordinates (nothing while it is outside), and
    // the control it last pressed with the point pressed, in the control's coordinates.
    std::optional<QPoint> pointer_;
    QPointer<QWidget> pressed_;
    std::optional<QPoint> pressedAt_;
    QRect pointedArea_; // the part of the control under the pointer, when last looked at
    QVariantAnimation* motion_ = nullptr;
    QGraphicsOpacityEffect* opacity_ = nullptr;
    QPointer<QWindow> window_;
    bool windowSeen_ = false;
    bool framed_ = false; // the notice shown was painted at rest since it came or the window came back
    quint64 frame_ = 0;   // counts needFrame(), so a report of a paint knows whether it still stands
    bool onScreen_ = false;
    // The lines last laid out, and what they were laid out for: the text, the font and the widest
    // measure the parent allowed.
    struct LineKey {
        QString text;
        QString font;
        int widest = 0;
        bool operator==(const LineKey&) const = default;
    };
    mutable LineKey linesKey_;
    mutable QStringList lines_;
};
