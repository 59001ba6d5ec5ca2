#pragma once

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <optional>

class QGraphicsOpacityEffect;
class QVariantAnimation;
class QWindow;

// The one transient message of the main window: a glass capsule with a symbol and at most two
// lines of text, centred 20 px above the bottom edge of its parent. A notice with a new identity
// slides up while fading in; one that replaces a shown notice changes in place; clearing slides it
// down and out. It takes no clicks. It follows whether a notice it shows can be seen: its parent
// shown in a window that is on screen (shown, exposed and not minimised).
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
    // The lines drawn, at most two, the second ending in an ellipsis when the text is longer.
    QStringList shownLines() const;
    // Where the banner rests in its parent.
    QRect restingGeometry() const;
    QSize sizeHint() const override;
    // Whether a notice shown now would be on screen.
    bool canBeSeen() const { return seen_; }

signals:
    // canBeSeen() changed.
    void seenChanged(bool seen);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place(qreal progress);
    // Watches the window the parent is in now, then checks whether a notice can be seen.
    void followWindow();
    void checkSeen();
    std::optional<QUuid> id_;
    QString text_;
    bool isError_ = false;
    qreal progress_ = 0; // 0 out of sight, 1 resting
    QVariantAnimation* motion_ = nullptr;
    QGraphicsOpacityEffect* opacity_ = nullptr;
    QPointer<QWindow> window_;
    bool seen_ = false;
};
