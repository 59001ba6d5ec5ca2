#include "Views/FileDialogColumns.h"
#include "Views/AppEventFilter.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QEvent>
#include <QFileDialog>
#include <QHeaderView>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>
#include <QTreeView>

#include <algorithm>

namespace {

// The name's least share over the widest other column.
constexpr int nameLead = 4; // a quarter more

// Fits one dialog's detail view for as long as the dialog lives.
class Fitter : public QObject {
public:
    Fitter(QFileDialog* dialog, QTreeView* tree)
        : QObject(dialog)
        , dialog_(dialog)
        , tree_(tree)
        , viewport_(tree->viewport())
        , openWidth_(dialog->width())
    {
        pending_.setSingleShot(true);
        pending_.setInterval(0);
        connect(&pending_, &QTimer::timeout, this, &Fitter::fit);
        QAbstractItemModel* model = tree->model();
        for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
            connect(model, signal, this, &Fitter::later);
        connect(model, &QAbstractItemModel::dataChanged, this, &Fitter::later);
        connect(model, &QAbstractItemModel::layoutChanged, this, &Fitter::later);
        connect(model, &QAbstractItemModel::modelReset, this, &Fitter::later);
        connect(dialog, &QFileDialog::directoryEntered, this, &Fitter::later);
        // Rows scrolled into sight may hold wider values.
        connect(tree->verticalScrollBar(), &QScrollBar::valueChanged, this, &Fitter::later);
        tree->viewport()->installEventFilter(this);
        tree->header()->setStretchLastSection(false);
        later();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Compared, never asked: the view may be half gone while its viewport ends.
        if ((event->type() == QEvent::Resize || event->type() == QEvent::Show) && watched == viewport_)
            later();
        return false;
    }

private:
    void later() { pending_.start(); }

    void fit()
    {
        if (!dialog_ || !tree_)
            return;
        QHeaderView* header = tree_->header();
        const QAbstractItemView* view = tree_.data(); // the widest value of a column in sight
        int others = 0;
        int widest = 0;
        for (int column = 1; column < header->count(); ++column) {
            if (header->isSectionHidden(column))
                continue;
            const int wanted = std::max(header->sectionSizeHint(column), view->sizeHintForColumn(column));
            if (header->sectionSize(column) != wanted)
                header->resizeSection(column, wanted);
            others += wanted;
            widest = std::max(widest, wanted);
        }
        const int nameLeast = std::max(header->sectionSizeHint(0), widest + widest / nameLead);
        const int room = tree_->viewport()->width() - others;
        // A dialog the user has not resized grows once to hold what its columns need, within the
        // screen; past that the view scrolls sideways and every value stays whole.
        if (room < nameLeast && dialog_->isVisible() && dialog_->width() == openWidth_) {
            int wider = dialog_->width() + nameLeast - room;
            if (const QScreen* screen = dialog_->screen())
                wider = std::min(wider, screen->availableGeometry().width());
            if (wider > dialog_->width()) {
                openWidth_ = wider;
                dialog_->resize(wider, dialog_->height());
                return; // the view's resize fits again
            }
        }
        const int name = std::max(room, nameLeast);
        if (header->sectionSize(0) != name)
            header->resizeSection(0, name);
    }

    QPointer<QFileDialog> dialog_;
    QPointer<QTreeView> tree_;
    const QObject* viewport_;
    int openWidth_;
    QTimer pending_;
};

// Starts a Fitter for each file dialog as it first shows.
class Watcher : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Show)
            return false;
        auto* dialog = qobject_cast<QFileDialog*>(watched);
        if (!dialog || dialog->property(fittedKey).toBool())
            return false;
        auto* tree = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
        if (!tree || !tree->model())
            return false;
        dialog->setProperty(fittedKey, true);
        new Fitter(dialog, tree);
        return false;
    }

private:
    static constexpr const char* fittedKey = "vantorellColumnsFitted";
};

} // namespace

void FileDialogColumns::install()
{
    installAppEventFilterOnce<Watcher>();
}
