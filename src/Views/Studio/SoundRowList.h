#pragma once

#include <QAbstractScrollArea>
#include <QList>
#include <QTimer>
#include <QString>

#include <functional>
#include <optional>

// The rows of the Studio's sound lists (the library page and the Discover tab), painted in one
// scrolling view so a long library costs only the rows in sight: a preview button, the title over
// a mini waveform or a line of tags, the duration and an add button.
class SoundRowList : public QAbstractScrollArea {
    Q_OBJECT
public:
    struct Row {
        QString id;
        QString title;
        QList<float> bins;   // drawn under the title when subtitle is empty
        QString subtitle;    // a line of text under the title
        bool waveform = true;
        double duration = 0;
        bool playing = false;
        bool loading = false;
        bool busy = false; // the add button shows a spinner and takes no clicks
    };

    static constexpr int rowHeight = 40;

    explicit SoundRowList(QWidget* parent = nullptr);

    void setRows(QList<Row> rows);
    const QList<Row>& rows() const { return rows_; }
    // A trailing button under the rows ("Show more"), none when empty.
    void setFooter(const QString& title);

    // The help texts of every row's preview and add buttons (none when empty).
    void setButtonHelp(const QString& preview, const QString& add);

    std::function<void(int row)> onPreview;
    std::function<void(int row)> onAdd;
    std::function<void(int row)> onDoubleClick; // on the row, not on its buttons
    std::function<void()> onFooter;

    // Geometry of row i in viewport coordinates, for tests.
    QRect previewRect(int row) const;
    QRect addRect(int row) const;
    QRect footerRect() const;
    QSize sizeHint() const override { return {260, 300}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    void updateScroll();
    int rowAt(const QPoint& point) const;
    int top(int row) const;

    QList<Row> rows_;
    QString footer_;
    QTimer spin_; // turns the spinners of loading and busy rows
    int phase_ = 0;
    QString previewHelp_;
    QString addHelp_;
};
