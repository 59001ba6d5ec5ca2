#pragma once

#include "Core/Library/SoundItem.h"
#include "Views/SectionScreen.h"

#include <QAbstractListModel>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QStyledItemDelegate>
#include <QUrl>

#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class AppModel;
class AutoFolderButton;
class Clock;
class LibraryListKeys;
class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QStackedWidget;
class QToolButton;
class SymbolLabel;

// The sounds the library list shows, as rows of a list view.
class LibraryListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { ItemRole = Qt::UserRole + 1, SelectedRole, SubtitleRole };
    using QAbstractListModel::QAbstractListModel;
    void setItems(QList<SoundItem> items, QSet<QUuid> selected);
    // Shows the sounds of library at positions, in that order, without copying them.
    void setItems(QList<SoundItem> library, std::vector<qsizetype> positions, QSet<QUuid> selected);
    void setSelected(QSet<QUuid> selected);
    bool severalSelected() const { return selected_.size() >= 2; }
    // The sound of a row, and all shown sounds in order.
    const SoundItem& itemAt(int row) const;
    const QList<SoundItem>& items() const;
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QList<SoundItem> library_;
    // Rows as positions in library_; none: every sound of library_ in its order.
    std::optional<std::vector<qsizetype>> positions_;
    // items(), made on first use after the rows change.
    mutable std::optional<QList<SoundItem>> items_;
    QSet<QUuid> selected_;
};

// Draws one sound of the list: its mini waveform, its name and its subtitle; a selected sound on
// the theme's tint.
class LibraryRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    static constexpr int rowHeight = 46;
};

// The library screen: the list of sounds with its search, related words, footer, drops and
// importer on the left, and the editor of the selected sound on the right.
class LibraryView : public SectionScreen {
    Q_OBJECT
public:
    struct Hooks {
        // Whether the on-device language model can be asked, and its related words for a phrase
        // (nothing when it has no answer).
        std::function<QCoro::Task<bool>()> modelAvailable;
        std::function<QCoro::Task<std::optional<QStringList>>(QString phrase)> relatedWords;
        // Asks the user for audio and video files; nothing when cancelled.
        std::function<std::optional<QList<QUrl>>(QWidget* parent)> pickFiles;
        // Makes the editor beside the list.
        std::function<QWidget*(QWidget* parent)> makeEditor;
        // Runs the pause before asking for related words; the app model's clock when null.
        Clock* clock = nullptr;
    };

    explicit LibraryView(AppModel& model, QWidget* parent = nullptr);
    LibraryView(AppModel& model, Hooks hooks, QWidget* parent = nullptr);
    ~LibraryView() override;

    QWidget* toolbarItems() override;

    // The shown sounds: the library search of the query, or with none found, the sounds whose
    // name or tags hold a related word.
    const QList<SoundItem>& results() const { return listModel_->items(); }
    QString query() const { return query_; }
    void setQuery(const QString& query);
    QStringList related() const { return related_; }
    bool dropTargeted() const { return dropTargeted_; }

    // "12.3 s · whoosh, air": the duration and the first two tags that say something.
    static QString subtitle(const SoundItem& item);
    // "Delete" or "Delete N Sounds" for the sounds a context menu on item acts on.
    QList<SoundItem> menuTargets(const SoundItem& item) const;
    static QString deleteTitle(int count);
    // The context menu of a row, as it is shown.
    QMenu* contextMenu(const SoundItem& item, QWidget* parent);
    // The local files of a drop that are not our own staged files.
    static QList<QUrl> keptDrops(const QList<QUrl>& urls);
    // Opens the file importer and imports what the user picks.
    void importFiles();

    QListView* list() const { return list_; }
    LibraryListModel* listModel() const { return listModel_; }
    QLineEdit* searchField() const { return search_; }
    SymbolLabel* relatedLine() const { return relatedLine_; }
    QLabel* footer() const { return footer_; }
    QWidget* emptyState() const { return emptyState_; }
    QWidget* noResults() const { return noResults_; }
    QWidget* editor() const { return editor_; }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Shows the results of the query; true when the library search itself found sounds.
    bool refresh();
    // The library's sounds whose name or tags hold one of the related words.
    QList<SoundItem> relatedMatches() const;
    void queryChanged();
    QCoro::Task<> findRelated(quint64 generation, QString phrase);
    void askRelated(quint64 generation, QString phrase);
    void setDropTargeted(bool targeted);
    void startRowDrag(const SoundItem& item);
    Clock& clock() const;

    AppModel& model_;
    Hooks hooks_;
    QString query_;
    QStringList related_;
    bool dropTargeted_ = false;
    quint64 relatedGeneration_ = 0;

    // Owned by the screen, though it lives in the window's toolbar while the screen is shown.
    QPointer<QWidget> toolbar_;
    QLineEdit* search_ = nullptr;
    QStackedWidget* listStack_ = nullptr;
    QWidget* emptyState_ = nullptr;
    QWidget* listPage_ = nullptr;
    SymbolLabel* relatedLine_ = nullptr;
    QListView* list_ = nullptr;
    LibraryListModel* listModel_ = nullptr;
    LibraryListKeys* keys_ = nullptr;
    QWidget* noResults_ = nullptr;
    QLabel* noResultsText_ = nullptr;
    QLabel* footer_ = nullptr;
    QWidget* editor_ = nullptr;
    QWidget* dropHighlight_ = nullptr;
    // The row under a press that may still become a drag, and the click it owes on release
    // (a press on a row already selected selects only when no drag follows).
    std::optional<QPoint> pressAt_;
    std::optional<SoundItem> pressed_;
    std::optional<Qt::KeyboardModifiers> clickOnRelease_;
};
