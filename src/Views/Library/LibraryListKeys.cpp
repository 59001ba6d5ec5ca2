#include "Views/Library/LibraryListKeys.h"

#include "Core/App/AppModel.h"
#include "Views/Library/LibraryView.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QListView>

LibraryListKeys::LibraryListKeys(AppModel& model, QListView* list, LibraryListModel* rows,
                                 std::function<void(const SoundItem&, QPoint)> openMenu)
    : QObject(list)
    , model_(model)
    , list_(list)
    , rows_(rows)
    , openMenu_(std::move(openMenu))
{
    list_->installEventFilter(this);
    // The current row's sound, wherever the row was moved from (the keys, a click, type-ahead).
    connect(list_->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& index) {
        if (index.isValid())
            current_ = rows_->itemAt(index.row()).id;
    });
    // A new search or a changed library resets the rows: the current one is found again.
    connect(rows_, &QAbstractItemModel::modelReset, this, [this] {
        if (current_)
            setCurrent(rowOf(*current_), false);
    });
    // A sound chosen elsewhere (an import, "Open" in Discover) is where the keys go on from.
    connect(&model_, &AppModel::selectionChanged, this, [this] {
        if (steering_)
            return;
        current_ = model_.selection();
        setCurrent(current_ ? rowOf(*current_) : -1, false);
    });
    if (model_.selection())
        current_ = model_.selection();
}

void LibraryListKeys::pressed(int row) { setCurrent(row, false); }

int LibraryListKeys::currentRow() const
{
    const QModelIndex index = list_->currentIndex();
    if (index.isValid())
        return index.row();
    if (current_)
        if (const int row = rowOf(*current_); row >= 0)
            return row;
    return model_.selection() ? rowOf(*model_.selection()) : -1;
}

bool LibraryListKeys::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != list_)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::FocusIn:
        // Before the list would make its first row current: the keys start at the selected sound.
        if (!list_->currentIndex().isValid())
            setCurrent(currentRow(), false);
        return false;
    case QEvent::KeyPress:
        if (key(static_cast<QKeyEvent*>(event))) {
            event->accept();
            return true;
        }
        return false;
    case QEvent::ContextMenu:
        // The menu asked for from the keyboard by other means than the Menu key.
        if (static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard) {
            openMenu(currentRow());
            return true;
        }
        return false;
    default:
        return false;
    }
}

bool LibraryListKeys::key(QKeyEvent* event)
{
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (mods & (Qt::AltModifier | Qt::MetaModifier))
        return false;
    const bool shift = mods.testFlag(Qt::ShiftModifier);
    const bool ctrl = mods.testFlag(Qt::ControlModifier);
    const int count = rows_->rowCount();
    const int from = currentRow();
    const auto move = [&](int to) {
        if (count == 0)
            return true;
        to = std::clamp(to, 0, count - 1);
        setCurrent(to, true);
        if (!ctrl || shift)
            click(to, false, shift);
        return true;
    };
    switch (event->key()) {
    case Qt::Key_Up: return move(from < 0 ? 0 : from - 1);
    case Qt::Key_Down: return move(from < 0 ? 0 : from + 1);
    case Qt::Key_PageUp: return move(from < 0 ? 0 : from - pageRows());
    case Qt::Key_PageDown: return move(from < 0 ? 0 : from + pageRows());
    case Qt::Key_Home: return move(0);
    case Qt::Key_End: return move(count - 1);
    case Qt::Key_Space:
        // Space alone is the playback's; Ctrl+Space adds or takes away the current row.
        if (!ctrl || shift || from < 0)
            return false;
        click(from, true, false);
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        if (ctrl || shift || from < 0)
            return false;
        // Already the one sound shown: nothing to open.
        const QUuid id = rows_->itemAt(from).id;
        if (model_.selection() != id || model_.multi().size() != 1)
            click(from, false, false);
        return true;
    }
    case Qt::Key_Menu:
        openMenu(from);
        return true;
    case Qt::Key_F10:
        if (!shift || ctrl)
            return false;
        openMenu(from);
        return true;
    default: return false;
    }
}

void LibraryListKeys::click(int row, bool command, bool shift)
{
    const SoundItem item = rows_->itemAt(row);
    steering_ = true;
    model_.click(item, rows_->items(), command, shift);
    steering_ = false;
}

void LibraryListKeys::openMenu(int row)
{
    if (row < 0 || row >= rows_->rowCount())
        return;
    setCurrent(row, true);
    const QRect rect = list_->visualRect(rows_->index(row));
    openMenu_(rows_->itemAt(row), list_->viewport()->mapToGlobal(QPoint(rect.left() + 16, rect.bottom())));
}

void LibraryListKeys::setCurrent(int row, bool scroll)
{
    QItemSelectionModel* selection = list_->selectionModel();
    if (row < 0 || row >= rows_->rowCount()) {
        selection->clearCurrentIndex();
        return;
    }
    const QModelIndex index = rows_->index(row);
    selection->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    if (scroll)
        list_->scrollTo(index);
}

int LibraryListKeys::rowOf(const QUuid& id) const
{
    const int count = rows_->rowCount();
    for (int row = 0; row < count; ++row)
        if (rows_->itemAt(row).id == id)
            return row;
    return -1;
}

int LibraryListKeys::pageRows() const
{
    // A page keeps one row of the last one in view.
    return std::max(1, list_->viewport()->height() / LibraryRowDelegate::rowHeight - 1);
}
