#pragma once

#include <QAbstractScrollArea>
#include <QPointer>
#include <QList>
#include <QTimer>
#include <QString>

#include <functional>
#include <optional>

class QMenu;

// The rows of the Studio's sound lists (the library page and the Discover tab), painted in one
// scrolling view so a long library costs only the rows in sight: a preview button, the title over
// a mini waveform or a line of tags, the duration and an add button.
//
// One row is the chosen one, highlighted: a click on a row chooses it, and while the list has the
// focus Up, Down, Home, End, Page Up and Page Down move the choice; Return, Enter, Insert and +
// add the chosen row (as its add button does), and the Menu key or Shift+F10 open its menu (as a
// right click on a row does), which listens to it or adds it.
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

    // The rows; the chosen row stays chosen while it is among them.
    void setRows(QList<Row> rows);
    const QList<Row>& rows() const { return rows_; }
    // The chosen row, -1 for none.
    int currentRow() const { return current_; }
    void setCurrentRow(int row);
    // The menu of a row, open until it is closed (for tests: the menu that shows).
    QMenu* rowMenu() const;
    // A trailing button under the rows ("Show more"), none when empty.
    void setFooter(const QString& title);

    // The help texts of every row's preview and add buttons (none when empty).
    void setButtonHelp(const QString& preview, const QString& add);
    // The help of a row's body: the keys of the list.
    static QString keysHelp();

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
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    void updateScroll();
    int rowAt(const QPoint& point) const;
    int top(int row) const;
    void add(int row);
    void openMenu(int row, const QPoint& global);

    QList<Row> rows_;
    QString footer_;
    QTimer spin_; // turns the spinners of loading and busy rows
    int phase_ = 0;
    QString previewHelp_;
    QString addHelp_;
    int current_ = -1;
    QString currentID_;
    QPointer<QMenu> menu_;
};
