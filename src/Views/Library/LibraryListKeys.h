#pragma once

#include <QObject>
#include <QPoint>
#include <QUuid>

#include <functional>
#include <optional>

class AppModel;
class LibraryListModel;
class QKeyEvent;
class QListView;
struct SoundItem;

// The library list worked by keys as the pointer works it. The keys stand on the list's current
// row, which follows a click and the selected sound wherever else it is chosen:
//  - Up/Down, Home/End and Page Up/Down select the row they reach, as a click does, and the
//    editor follows; with Shift they select from the selected sound to that row, as Shift+click
//    does; with Ctrl they move only the current row, which Ctrl+Space then adds to the selection
//    or takes from it, as Ctrl+click does;
//  - Return opens the current row alone, as a click does (nothing changes where it already is);
//  - the Menu key and Shift+F10 open the current row's menu beside it, as a right-click there.
// The list scrolls to keep the current row in view.
class LibraryListKeys : public QObject {
public:
    // openMenu shows the menu of a row's sound at a point on the screen.
    LibraryListKeys(AppModel& model, QListView* list, LibraryListModel* rows,
                    std::function<void(const SoundItem& item, QPoint at)> openMenu);

    // A press of the pointer on a row: the keys go on from there.
    void pressed(int row);
    // The row the keys stand on; -1 when none.
    int currentRow() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool key(QKeyEvent* event);
    void click(int row, bool command, bool shift);
    void openMenu(int row);
    // Makes row the current one; scroll: brings it into view.
    void setCurrent(int row, bool scroll);
    int rowOf(const QUuid& id) const;
    int pageRows() const;

    AppModel& model_;
    QListView* list_;
    LibraryListModel* rows_;
    std::function<void(const SoundItem&, QPoint)> openMenu_;
    // The current row's sound, kept across the list's resets.
    std::optional<QUuid> current_;
    // True while the keys themselves change the selection.
    bool steering_ = false;
};
