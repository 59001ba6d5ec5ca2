/*
 * Puts the sound list, its search, the editor, drops and row drags on one screen. Text from the
 * search field goes through setQuery() to queryChanged() and on to refresh(), which hands rows to
 * the list model for the delegate to paint. When the library search finds nothing, a chain of
 * asynchronous steps asks for related words and refreshes again; a generation number drops answers
 * to older texts. The selection lives in the app model: the viewport's event filter and the keys
 * change it there, and multiChanged brings it back to the rows.
 */
#include "Views/Library/LibraryView.h"

#include "AI/TagExpander.h"
#include "Core/App/AppModel.h"
#include "Core/Delivery/DragStaging.h"
#include "Core/Library/LibraryStore.h"
#include "Platform/Clock.h"
#include "Platform/LanguageModel.h"
#include "Platform/Text.h"
#include "Views/AutoFolderPanel.h"
#include "Views/DragSource.h"
#include "Views/Editor/EditorView.h"
#include "Views/Editor/WavePieces.h"
#include "Views/Library/LibraryListKeys.h"
#include "Views/Style/Brand.h"
#include "Views/Style/FocusRing.h"
#include "Views/Style/Glass.h"
#include "Views/Style/ThemeStore.h"
#include "Views/ViewKit.h"
#include "Views/ToolTips.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QShortcut>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The toolbar's search field: 190 pt wide where there is room; in a narrow window it narrows (to
// 110 pt at least) so the toolbar's items keep clear of the section picker.
class ToolbarSearchField : public QLineEdit {
public:
    using QLineEdit::QLineEdit;
    QSize sizeHint() const override { return {190, QLineEdit::sizeHint().height()}; }
};

using Typography::Style;

// Tags that subtitle() leaves out. The comparison is exact, so a tag in other letter case is still
// shown.
const QStringList quietTags = {QStringLiteral("free"), QStringLiteral("pack"), QStringLiteral("cc0"),
                               QStringLiteral("ai"),   QStringLiteral("sfx"),  QStringLiteral("music")};

QFont nameFont() { return Typography::system(13, QFont::DemiBold); }

// The big waveform symbol of the empty state, filled with the brand band.
class BrandSymbol : public QWidget {
public:
    BrandSymbol(const QString& name, int side, QWidget* parent) : QWidget(parent), name_(name)
    {
        setFixedSize(side, side);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        Symbols::paint(p, name_, QRectF(rect()), Brand::gradient(), Symbols::Weight::light);
    }

private:
    QString name_;
};

// The dashed frame over the screen while files from outside hover over it.
class DropHighlight : public QWidget {
public:
    explicit DropHighlight(QWidget* parent) : QWidget(parent)
    {
        // The frame covers the whole screen, so pointer events have to pass through it to the
        // widgets below.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The pen is 3 wide and half of it falls outside the path: the inset of 8 + 1.5 leaves the
        // outer edge of the dashes exactly 8 from the screen's edge.
        const QRectF frame = QRectF(rect()).adjusted(8 + 1.5, 8 + 1.5, -8 - 1.5, -8 - 1.5);
        QPen pen(QBrush(Brand::gradient(frame)), 3);
        // Qt counts dashes in pen widths, so 10 / 3 with a pen of 3 gives dashes and gaps of 10.
        pen.setDashPattern({10.0 / 3, 10.0 / 3});
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawPath(Glass::roundedRect(frame, 24));
        const QFont font = Typography::font(Style::title3, QFont::DemiBold);
        const QString text = QStringLiteral("Drop to Add");
        const qreal side = Symbols::sideFor(font.pixelSize());
        const QFontMetricsF fm(font);
        // From left to right the pill holds 16 of padding, the symbol, a gap of 8, the text and 16
        // of padding. The text below starts at the same 16 + side + 8, so the two sums must change
        // together.
        const QSizeF pill(16 * 2 + side + 8 + fm.horizontalAdvance(text), 16 * 2 + fm.height());
        const QRectF r(QPointF((width() - pill.width()) / 2, (height() - pill.height()) / 2), pill);
        Glass::Style style;
        style.dark = ThemeStore::isDarkPalette(palette());
        p.setPen(Qt::NoPen);
        p.setBrush(style.dark ? QColor(0x2a, 0x2b, 0x31, 230) : QColor(255, 255, 255, 230));
        p.drawPath(Glass::capsule(r));
        Glass::paint(p, Glass::capsule(r), style);
        Symbols::paint(p, QStringLiteral("arrow.down.doc"), QRectF(r.left() + 16, r.center().y() - side / 2, side, side),
                       palette().color(QPalette::WindowText));
        p.setPen(palette().color(QPalette::WindowText));
        p.setFont(font);
        p.drawText(QRectF(r.left() + 16 + side + 8, r.top(), r.width(), r.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   text);
    }
};

QList<QUrl> pickAudioOrVideo(QWidget* parent, const QString& startFolder)
{
    // Cancelling the dialog gives an empty list, which the default pickFiles hook turns into
    // nothing.
    return QFileDialog::getOpenFileUrls(
        parent, QStringLiteral("Add Files"), QUrl::fromLocalFile(startFolder),
        QStringLiteral("Audio and video (*.wav *.aif *.aiff *.mp3 *.m4a *.aac *.flac *.ogg *.opus *.caf *.mp4 *.mov "
                       "*.m4v *.mkv *.webm *.avi);;All files (*)"));
}

} // namespace

// ---- list model

void LibraryListModel::setItems(QList<SoundItem> items, QSet<QUuid> selected)
{
    // Clearing positions_ means that every sound of library_ is a row. items_ is a cache of the
    // rows and must be dropped whenever they change, or items() would go on returning the old
    // ones.
    beginResetModel();
    library_ = std::move(items);
    positions_.reset();
    items_.reset();
    selected_ = std::move(selected);
    endResetModel();
}

// The positions must be valid indexes into this same library. An empty vector means no rows at
// all, unlike an absent one, which means all of them; refresh() uses this to show a search without
// results.
void LibraryListModel::setItems(QList<SoundItem> library, std::vector<qsizetype> positions, QSet<QUuid> selected)
{
    beginResetModel();
    library_ = std::move(library);
    positions_ = std::move(positions);
    items_.reset();
    selected_ = std::move(selected);
    endResetModel();
}

// The row must lie in 0 to rowCount() - 1. With positions {4, 1}, row 0 is library_[4] and row 1
// is library_[1]. The reference points into library_, so copy the sound if it has to outlast the
// next setItems().
const SoundItem& LibraryListModel::itemAt(int row) const
{
    return positions_ ? library_.at((*positions_)[size_t(row)]) : library_.at(row);
}

const QList<SoundItem>& LibraryListModel::items() const
{
    if (!items_) {
        // Every sound in library order (the list with no query) shares the library's records
        // instead of copying each of them: a copy would be freed record by record at quit.
        const auto inOrder = [this] {
            // A different length already rules out the full list. With equal lengths each position
            // must equal its own index: {0, 1, 2} over three sounds shares the library, {0, 2, 1}
            // is copied in that order.
            if (qsizetype(positions_->size()) != library_.size())
                return false;
            for (size_t i = 0; i < positions_->size(); ++i)
                if ((*positions_)[i] != qsizetype(i))
                    return false;
            return true;
        };
        if (!positions_ || inOrder()) {
            items_ = library_;
        } else {
            QList<SoundItem> shown;
            shown.reserve(qsizetype(positions_->size()));
            for (const qsizetype position : *positions_)
                shown.append(library_.at(position));
            items_ = std::move(shown);
        }
    }
    return *items_;
}

// Changes the selection without a reset, so the rows and the scroll position stay as they are and
// only a repaint follows. An equal set is dropped early to spare that repaint.
void LibraryListModel::setSelected(QSet<QUuid> selected)
{
    if (selected == selected_)
        return;
    selected_ = std::move(selected);
    // An empty list has no last row to name: index(-1) would put an invalid index into the signal.
    if (rowCount() > 0)
        emit dataChanged(index(0), index(rowCount() - 1), {SelectedRole});
}

int LibraryListModel::rowCount(const QModelIndex& parent) const
{
    // The rows of a flat list have no children, so any valid parent has none to count.
    if (parent.isValid())
        return 0;
    return int(positions_ ? qsizetype(positions_->size()) : library_.size());
}

QVariant LibraryListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const SoundItem& item = itemAt(index.row());
    switch (role) {
    case Qt::DisplayRole: return item.name;
    case SubtitleRole: return LibraryView::subtitle(item);
    case SelectedRole: return selected_.contains(item.id);
    case Qt::ToolTipRole: return ToolTips::plain(item.name);
    default: return {};
    }
}

// ---- row delegate

QSize LibraryRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    // The height is the same for every row, which is what setUniformItemSizes(true) in the
    // screen's constructor relies on.
    return QSize(option.rect.width(), rowHeight);
}

void LibraryRowDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The view itself runs with NoSelection, so the option's state never marks a row as selected;
    // the model's own role has to be asked.
    const bool selected = index.data(LibraryListModel::SelectedRole).toBool();
    const QColor tint = ThemeStore::shared().theme().tint;
    // Two units are left free above and below, so a row of 46 paints a face of 42 and neighbouring
    // faces stand 4 apart.
    const QRectF row = QRectF(option.rect).adjusted(0, 2, 0, -2);
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    if (selected) {
        QLinearGradient fill(row.topLeft(), row.bottomLeft());
        fill.setColorAt(0, tint.lighter(112));
        fill.setColorAt(1, tint.darker(108));
        p->setPen(Qt::NoPen);
        p->setBrush(fill);
        p->drawPath(Glass::roundedRect(row, 14));
    } else if (option.state & QStyle::State_MouseOver) {
        QColor hover = option.palette.color(QPalette::WindowText);
        hover.setAlphaF(0.06f);
        p->setPen(Qt::NoPen);
        p->setBrush(hover);
        p->drawPath(Glass::roundedRect(row, 14));
    }
    // The view must hold a LibraryListModel directly. A proxy model in between would make this
    // cast null, and the model is used below without a check.
    const auto* model = qobject_cast<const LibraryListModel*>(index.model());
    // The row the keys stand on, while the list has the focus, where the tint alone does not
    // tell it: a row the selection leaves out, or one end of several selected.
    if ((option.state & QStyle::State_HasFocus) && (!selected || model->severalSelected()))
        FocusRing::paintOnFace(*p, row, 14, selected, ThemeStore::isDarkPalette(option.palette));
    const SoundItem& item = model->itemAt(index.row());
    const QRectF wave(row.left() + 10, row.center().y() - 13, 52, 26);
    // A sound without a thumbnail is painted from an empty list of bins.
    const std::vector<float> bins = item.thumbnail.value_or(std::vector<float>{});
    MiniWaveform::paint(*p, wave, QList<float>(bins.begin(), bins.end()), selected ? QColor(Qt::white) : tint);
    // The text starts 10 + 52 + 12 = 74 from the row's left edge and ends 10 before its right one,
    // so a row 300 wide leaves 216 for the name and the subtitle. Longer text is elided.
    const qreal x = wave.right() + 12;
    const qreal w = row.right() - 10 - x;
    const QFontMetricsF nameMetrics(nameFont());
    const QFont subFont = Typography::font(Style::caption);
    const QFontMetricsF subMetrics(subFont);
    // The name, a gap of 2 and the subtitle are centred as one block, so the text stays in the
    // middle whatever heights the two fonts have.
    const qreal block = nameMetrics.height() + 2 + subMetrics.height();
    const qreal top = row.center().y() - block / 2;
    const QColor text = selected ? QColor(Qt::white) : option.palette.color(QPalette::WindowText);
    QColor sub = selected ? QColor(255, 255, 255, 204) : ViewKit::secondary(option.palette);
    p->setFont(nameFont());
    p->setPen(text);
    p->drawText(QRectF(x, top, w, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                nameMetrics.elidedText(item.name, Qt::ElideRight, w));
    p->setFont(subFont);
    p->setPen(sub);
    p->drawText(QRectF(x, top + nameMetrics.height() + 2, w, subMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                subMetrics.elidedText(LibraryView::subtitle(item), Qt::ElideRight, w));
    p->restore();
}

// ---- the screen

LibraryView::LibraryView(AppModel& model, QWidget* parent) : LibraryView(model, Hooks{}, parent) {}

// Fills in only the hooks the caller left empty, so a caller can replace one and keep the rest.
// makeEditor and clock may stay empty: the first is checked where the editor is made below, the
// second in clock().
LibraryView::LibraryView(AppModel& model, Hooks hooks, QWidget* parent)
    : SectionScreen(parent), model_(model), hooks_(std::move(hooks))
{
    if (!hooks_.modelAvailable)
        hooks_.modelAvailable = []() -> QCoro::Task<bool> {
            auto lm = LanguageModel::standard();
            // Without a language model the answer is simply no, and findRelated() stops there,
            // leaving the plain search result.
            if (!lm)
                co_return false;
            auto asking = lm->isAvailable();
            co_return co_await asking;
        };
    if (!hooks_.relatedWords)
        hooks_.relatedWords = [](QString phrase) -> QCoro::Task<std::optional<QStringList>> {
            auto asking = TagExpander::understand(phrase, std::nullopt);
            const auto answer = co_await asking;
            if (!answer)
                co_return std::nullopt;
            co_return answer->tags;
        };
    if (!hooks_.pickFiles)
        hooks_.pickFiles = [this](QWidget* p) -> std::optional<QList<QUrl>> {
            const QList<QUrl> picked = pickAudioOrVideo(p, model_.saveFolder());
            if (picked.isEmpty())
                return std::nullopt;
            return picked;
        };
    setAcceptDrops(true);

    // Toolbar items: the search field, the auto folder, "Add Files".
    toolbar_ = new QWidget;
    auto* bar = new QHBoxLayout(toolbar_);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(6);
    search_ = new ToolbarSearchField(toolbar_);
    search_->setPlaceholderText(QStringLiteral("Search sounds"));
    search_->setClearButtonEnabled(true);
    search_->addAction(Symbols::icon(QStringLiteral("magnifyingglass")), QLineEdit::LeadingPosition);
    search_->setMinimumWidth(110);
    search_->setMaximumWidth(190);
    // Typing and setQuery() called from code meet in the same slot, which keeps the field and
    // query_ equal.
    connect(search_, &QLineEdit::textChanged, this, &LibraryView::setQuery);
    bar->addWidget(search_);
    bar->addWidget(new AutoFolderButton(model_.autoFolder(), toolbar_));
    auto* add = new ToolbarButton(toolbar_);
    add->setText(QStringLiteral("Add Files"));
    add->setIcon(Symbols::icon(QStringLiteral("plus")));
    add->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    add->setToolTip(QStringLiteral("Add sounds or videos"));
    connect(add, &QToolButton::clicked, this, &LibraryView::importFiles);
    bar->addWidget(add);

    // The list column on glass, the editor beside it.
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 10, 14, 14);
    row->setSpacing(14);
    auto* column = new GlassCard(24, this);
    column->setFixedWidth(330);
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(0);
    listStack_ = new QStackedWidget(column);
    columnLayout->addWidget(listStack_);
    row->addWidget(column);

    // Empty library.
    emptyState_ = new QWidget(listStack_);
    auto* empty = new QVBoxLayout(emptyState_);
    empty->setContentsMargins(28, 28, 28, 28);
    empty->setSpacing(14);
    empty->addStretch(1);
    empty->addWidget(new BrandSymbol(QStringLiteral("waveform"), 46, emptyState_), 0, Qt::AlignHCenter);
    auto* emptyTitle = ViewKit::label(QStringLiteral("Your Library Is Empty"),
                                      Typography::font(Style::title3, QFont::DemiBold), ViewKit::Tone::primary, emptyState_);
    emptyTitle->setAlignment(Qt::AlignCenter);
    empty->addWidget(emptyTitle);
    auto* emptyText = ViewKit::label(
        QStringLiteral("Drop in a video or sound, or find free effects and save the ones you like."),
        Typography::font(Style::callout), ViewKit::Tone::secondary, emptyState_);
    emptyText->setAlignment(Qt::AlignCenter);
    emptyText->setWordWrap(true);
    empty->addWidget(emptyText);
    auto* find = new GlassButton(QStringLiteral("Find Free Sounds"), QString(), GlassButton::Kind::prominent, emptyState_);
    find->setObjectName(QStringLiteral("findFreeSounds"));
    connect(find, &QAbstractButton::clicked, this, [this] {
        // The section is set only when it differs, so a click while it is already chosen changes
        // nothing.
        if (model_.section() != AppSection::find)
            model_.setSection(AppSection::find);
    });
    auto* choose = new GlassButton(QStringLiteral("Choose Files…"), QString(), GlassButton::Kind::plain, emptyState_);
    choose->setObjectName(QStringLiteral("chooseFiles"));
    connect(choose, &QAbstractButton::clicked, this, &LibraryView::importFiles);
    auto* buttons = new QVBoxLayout;
    buttons->setSpacing(8);
    buttons->addWidget(find, 0, Qt::AlignHCenter);
    buttons->addWidget(choose, 0, Qt::AlignHCenter);
    empty->addLayout(buttons);
    empty->addStretch(1);
    listStack_->addWidget(emptyState_);

    // The list with its related line, the message without results, and the footer.
    listPage_ = new QWidget(listStack_);
    auto* page = new QVBoxLayout(listPage_);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    relatedLine_ = new SymbolLabel(QStringLiteral("sparkles"), QString(), Typography::font(Style::caption), listPage_);
    relatedLine_->setTone(ViewKit::Tone::secondary);
    relatedLine_->setContentsMargins(16, 10, 16, 0);
    auto* relatedBox = new QHBoxLayout;
    relatedBox->setContentsMargins(16, 10, 16, 2);
    relatedBox->addWidget(relatedLine_);
    page->addLayout(relatedBox);
    list_ = new QListView(listPage_);
    listModel_ = new LibraryListModel(list_);
    list_->setModel(listModel_);
    list_->setItemDelegate(new LibraryRowDelegate(list_));
    list_->setUniformItemSizes(true);
    // Selection belongs to the app model and reaches the rows through SelectedRole. A selection
    // kept by the view as well would be a second one to hold in step.
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setSpacing(0);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setMouseTracking(true);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    list_->setAttribute(Qt::WA_TranslucentBackground);
    list_->setStyleSheet(ViewKit::thinScrollBars());
    list_->viewport()->setAutoFillBackground(false);
    list_->setAutoFillBackground(false);
    // An item view gets its mouse events on the viewport, not on the view, so the filter has to
    // sit there.
    list_->viewport()->installEventFilter(this);
    ViewKit::showFocusRing(list_, 10);
    // Shared by the right click and by the keys, so both open the same menu. popup() returns at
    // once, hence the menu must delete itself on closing; nobody else keeps it.
    const auto showMenu = [this](const SoundItem& item, QPoint at) {
        QMenu* menu = contextMenu(item, this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(at);
    };
    connect(list_, &QListView::customContextMenuRequested, this, [this, showMenu](const QPoint& at) {
        const QModelIndex index = list_->indexAt(at);
        // A right click on the empty space below the rows opens nothing.
        if (index.isValid())
            showMenu(listModel_->itemAt(index.row()), list_->viewport()->mapToGlobal(at));
    });
    // Takes the list and its model as pointers, so both must exist by now.
    keys_ = new LibraryListKeys(model_, list_, listModel_, showMenu);
    auto* listBox = new QHBoxLayout;
    listBox->setContentsMargins(8, 6, 4, 6);
    listBox->addWidget(list_);
    page->addLayout(listBox, 1);
    noResults_ = new QWidget(listPage_);
    auto* none = new QVBoxLayout(noResults_);
    none->setContentsMargins(24, 24, 24, 24);
    none->setSpacing(8);
    none->addStretch(1);
    none->addWidget(new BrandSymbol(QStringLiteral("magnifyingglass"), 34, noResults_), 0, Qt::AlignHCenter);
    noResultsText_ = ViewKit::label(QString(), Typography::font(Style::title3, QFont::DemiBold), ViewKit::Tone::primary,
                                    noResults_);
    noResultsText_->setAlignment(Qt::AlignCenter);
    noResultsText_->setWordWrap(true);
    none->addWidget(noResultsText_);
    auto* hint = ViewKit::label(QStringLiteral("Check the spelling or try a new search."),
                                Typography::font(Style::callout), ViewKit::Tone::secondary, noResults_);
    hint->setAlignment(Qt::AlignCenter);
    none->addWidget(hint);
    none->addStretch(2);
    page->addWidget(noResults_, 1);
    auto* footerRow = new QHBoxLayout;
    footerRow->setContentsMargins(16, 10, 16, 10);
    footerRow->setSpacing(6);
    auto* drive = new SymbolLabel(QStringLiteral("internaldrive"), QString(), Typography::font(Style::caption), listPage_);
    drive->setTone(ViewKit::Tone::secondary);
    footerRow->addWidget(drive);
    footer_ = ViewKit::label(QString(), Typography::font(Style::caption), ViewKit::Tone::secondary, listPage_);
    footerRow->addWidget(footer_, 1);
    page->addLayout(footerRow);
    listStack_->addWidget(listPage_);

    // The editor comes from the hook when there is one, otherwise it is the standard EditorView.
    // Either one takes all the width the fixed list column leaves.
    editor_ = hooks_.makeEditor ? hooks_.makeEditor(this) : new EditorView(model_, this);
    row->addWidget(editor_, 1);

    dropHighlight_ = new DropHighlight(this);

    // Ctrl+A selects the sounds listed at that moment.
    auto* selectAll = new QShortcut(QKeySequence::SelectAll, this);
    selectAll->setContext(Qt::WindowShortcut);
    connect(selectAll, &QShortcut::activated, this, [this] { model_.selectAllInLibrary(results()); });

    // A change of the library keeps the query and its related words and only builds the rows anew;
    // it does not ask for words again.
    connect(&model_.library(), &LibraryStore::itemsChanged, this, &LibraryView::refresh);
    // A search typed while the library was read is answered once it has arrived.
    connect(&model_.library(), &LibraryStore::loaded, this, &LibraryView::queryChanged);
    // A new selection goes through setSelected() rather than refresh(), so no search runs and the
    // rows are not reset.
    connect(&model_, &AppModel::multiChanged, this, [this] { listModel_->setSelected(model_.multi()); });
    connect(&ThemeStore::shared(), &ThemeStore::themeIDChanged, list_->viewport(), qOverload<>(&QWidget::update));
    // The first fill: before it the list has no rows, and the stack has not yet chosen between the
    // empty state and the list page.
    refresh();
}

// The toolbar has no tie to this widget's children, so it is deleted by hand. If the window that
// showed it has already deleted it, the QPointer is null and the delete does nothing.
LibraryView::~LibraryView()
{
    ++relatedGeneration_;
    delete toolbar_.data();
}

QWidget* LibraryView::toolbarItems() { return toolbar_; }

// The caller's clock goes first, then the app model's, then the system's, so there is always one
// to refer to.
Clock& LibraryView::clock() const
{
    if (hooks_.clock)
        return *hooks_.clock;
    if (Clock* c = model_.services().clock)
        return *c;
    return Clock::system();
}

// The duration gets one decimal, then up to two tags follow in their own order, quiet ones
// skipped. With 12.34 and the tags free, whoosh, pack, air, wind this gives "12.3 s · whoosh,
// air". With only quiet tags or none, the duration stands alone, without the dot.
QString LibraryView::subtitle(const SoundItem& item)
{
    QString text = QString::asprintf("%.1f s", item.duration);
    QStringList shown;
    for (const QString& tag : item.tags) {
        if (quietTags.contains(tag))
            continue;
        shown << tag;
        if (shown.size() == 2)
            break;
    }
    if (!shown.isEmpty())
        text += QStringLiteral(" · ") + shown.join(QStringLiteral(", "));
    return text;
}

// A sound matches when any related word is part of its name or of one of its tags, so "air" also
// finds "Chair". Names and tags are put in lower case but the words are not: related_ has to hold
// lower-case words to match. Matches keep the library's order, and each sound appears once however
// many words it matches.
QList<SoundItem> LibraryView::relatedMatches() const
{
    QList<SoundItem> r;
    for (const SoundItem& item : model_.library().items()) {
        const QString name = item.name.toLower();
        bool match = false;
        for (const QString& word : related_) {
            if (name.contains(word))
                match = true;
            for (const QString& tag : item.tags)
                if (tag.toLower().contains(word))
                    match = true;
            if (match)
                break;
        }
        if (match)
            r << item;
    }
    return r;
}

void LibraryView::setQuery(const QString& query)
{
    // setText() emits textChanged at once, so this method runs again inside the call, stores the
    // text and searches. The outer call then finds query equal to query_ and returns, so one
    // change leads to one search.
    if (search_->text() != query)
        search_->setText(query); // comes back through textChanged
    if (query == query_)
        return;
    query_ = query;
    queryChanged();
}

// Starts the search for a new text. The related words are cleared before refresh(), so the list
// first shows what the library search alone finds; only when that is nothing may related words be
// asked for.
void LibraryView::queryChanged()
{
    // A new text drops the related words and any answer still on its way.
    const quint64 generation = ++relatedGeneration_;
    related_.clear();
    // The search ignores the spaces around words, so what refresh() found is the phrase's answer.
    const bool found = refresh();
    const QString phrase = query_.trimmed();
    // Related words need at least three characters after trimming: " ab " counts as 2 and is not
    // asked about, "air" is. Before the library is read an empty result says nothing about the
    // phrase; the loaded signal runs this method again.
    if (phrase.size() <= 2 || found || !model_.library().isLoaded())
        return;
    // The coroutine goes on after its task object is gone, so nothing has to hold it. The
    // generation is what makes it stop when it is out of date.
    auto finding = findRelated(generation, phrase);
    Q_UNUSED(finding);
}

// Checks that a language model can be asked, then waits before asking, so that fast typing does
// not send a question for each letter. The phrase is taken by value because it has to live in the
// coroutine across the wait.
QCoro::Task<> LibraryView::findRelated(quint64 generation, QString phrase)
{
    QPointer<LibraryView> self(this);
    auto checking = hooks_.modelAvailable();
    const bool available = co_await checking;
    // The screen may be gone or the text changed by the time the answer comes. self has to be
    // tested first, since relatedGeneration_ is a member of the screen.
    if (!self || generation != relatedGeneration_ || !available)
        co_return;
    clock().singleShot(800, this, [this, generation, phrase] { askRelated(generation, phrase); });
}

void LibraryView::askRelated(quint64 generation, QString phrase)
{
    // Typing during the pause has raised the generation, so only the text that stood through the
    // whole pause is asked about.
    if (generation != relatedGeneration_)
        return;
    // A coroutine's parameters are copied into its frame, but captures stay in the lambda object,
    // which is gone at the end of this statement. So the lambda captures nothing, and everything
    // it needs after the wait is passed in.
    [](QPointer<LibraryView> self, quint64 gen, QString text) -> QCoro::Task<> {
        auto asking = self->hooks_.relatedWords(text);
        const auto words = co_await asking;
        // An answer for a text the user has since changed is dropped.
        if (!self || gen != self->relatedGeneration_)
            co_return;
        // No answer counts as no words: refresh() then keeps showing the message without results.
        // It is refresh() and not queryChanged() that is called here, as the latter would clear
        // the words again.
        self->related_ = words.value_or(QStringList());
        self->refresh();
    }(QPointer<LibraryView>(this), generation, phrase);
}

// Builds everything the list column shows from the library, query_ and related_. It is the one
// place that sets the rows, so whatever changes one of these three has to call it afterwards.
bool LibraryView::refresh()
{
    // While the library is read, the list stays blank rather than saying it is empty.
    const bool loaded = model_.library().isLoaded();
    const bool emptyLibrary = loaded && model_.library().items().isEmpty();
    listStack_->setCurrentWidget(emptyLibrary ? emptyState_ : listPage_);
    // The search's answer goes to the list as positions: a search that finds most of a large
    // library does not copy its records.
    std::vector<qsizetype> found = model_.library().searchPositions(query_);
    const bool plainFound = !found.empty();
    // The rows are replaced by a model reset, so the scroll position is read before it and set
    // again after it; a sound added or removed then does not throw the user back to the top.
    const int scroll = list_->verticalScrollBar()->value();
    // The library search wins whenever it found something, even if related words are there. With
    // neither, found is an empty vector and the list gets no rows.
    if (plainFound || related_.isEmpty())
        listModel_->setItems(model_.library().items(), std::move(found), model_.multi());
    else
        listModel_->setItems(relatedMatches(), model_.multi());
    const bool shownEmpty = listModel_->rowCount() == 0;
    list_->verticalScrollBar()->setValue(scroll);
    // The words stay in related_ when a later change of the library makes the plain search
    // succeed, so the line must also be hidden in that case.
    const bool showRelated = !related_.isEmpty() && !plainFound;
    relatedLine_->setVisible(showRelated);
    // At most four words are named in the line, though all of them are used for matching.
    if (showRelated)
        relatedLine_->setText(QStringLiteral("Related to “") + query_ + QStringLiteral("”: ") +
                              QStringList(related_.mid(0, 4)).join(QStringLiteral(", ")));
    list_->setVisible(!shownEmpty);
    noResults_->setVisible(shownEmpty && loaded);
    noResultsText_->setText(QStringLiteral("No Results for “") + query_ + QStringLiteral("”"));
    // Counts the whole library, not the rows found, and stays blank until the library is read.
    footer_->setText(loaded ? Text::counted(model_.library().items().size(), QStringLiteral("sound"), QStringLiteral("sounds"))
                                  + QStringLiteral(" · saved on this computer")
                            : QString());
    // Tells of the library search alone: rows that come from related words still count as not
    // found.
    return plainFound;
}

// A menu opened on a selected row acts on the whole selection; on any other row it acts on that
// sound alone and leaves the selection as it is.
QList<SoundItem> LibraryView::menuTargets(const SoundItem& item) const
{
    if (model_.multi().contains(item.id))
        return model_.selectedItems();
    return {item};
}

QString LibraryView::deleteTitle(int count)
{
    // Counts of 0 and 1 both give "Delete"; 3 gives "Delete 3 Sounds".
    return count < 2 ? QStringLiteral("Delete") : QStringLiteral("Delete %1 Sounds").arg(count);
}

QMenu* LibraryView::contextMenu(const SoundItem& item, QWidget* parent)
{
    auto* menu = new QMenu(parent);
    const QList<SoundItem> targets = menuTargets(item);
    QAction* remove = menu->addAction(Symbols::icon(QStringLiteral("trash")), deleteTitle(int(targets.size())));
    QPointer<LibraryView> self(this);
    // The targets are copied when the menu is built, so what is removed is what the title counted,
    // even if the selection changes while the menu is open.
    connect(remove, &QAction::triggered, this, [self, targets] {
        if (self)
            self->model_.remove(targets);
    });
    return menu;
}

// Each URL is tested alone in mime data of its own, so one staged file does not reject the rest of
// the drop. Of a web address, one of our staged files and a file on disk, only the last is kept.
QList<QUrl> LibraryView::keptDrops(const QList<QUrl>& urls)
{
    QList<QUrl> keep;
    for (const QUrl& url : urls) {
        if (!url.isLocalFile())
            continue;
        QMimeData one;
        one.setUrls({url});
        if (!DragStaging::draggingFromApp(&one))
            keep << url;
    }
    return keep;
}

void LibraryView::importFiles()
{
    const auto picked = hooks_.pickFiles(this);
    // Both nothing and an empty list count as cancelled, since a hook may return either.
    if (!picked || picked->isEmpty())
        return;
    auto importing = model_.importURLs(*picked);
    Q_UNUSED(importing);
}

void LibraryView::setDropTargeted(bool targeted)
{
    if (targeted == dropTargeted_)
        return;
    dropTargeted_ = targeted;
    // The frame is in no layout, so it gets its size by hand, and it is raised to lie above the
    // list and the editor.
    dropHighlight_->setGeometry(rect());
    dropHighlight_->setVisible(targeted);
    dropHighlight_->raise();
}

void LibraryView::dragEnterEvent(QDragEnterEvent* event)
{
    if (!event->mimeData()->hasUrls()) {
        event->ignore();
        return;
    }
    // A drag of our own staged files is accepted as well but gets no highlight, as dropEvent()
    // will keep none of them.
    setDropTargeted(!DragStaging::draggingFromApp(event->mimeData()));
    event->acceptProposedAction();
}

void LibraryView::dragMoveEvent(QDragMoveEvent* event) { event->acceptProposedAction(); }

void LibraryView::dragLeaveEvent(QDragLeaveEvent*) { setDropTargeted(false); }

void LibraryView::dropEvent(QDropEvent* event)
{
    // Qt sends no leave event when a drag ends in a drop, so the highlight has to be taken away
    // here too.
    setDropTargeted(false);
    const QList<QUrl> keep = keptDrops(event->mimeData()->urls());
    if (keep.isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    auto importing = model_.importURLs(keep);
    Q_UNUSED(importing);
}

void LibraryView::resizeEvent(QResizeEvent* event)
{
    SectionScreen::resizeEvent(event);
    dropHighlight_->setGeometry(rect());
}

// Turns the pointer's press, move and release on the rows into clicks and drags. A press fills
// pressAt_ and pressed_; a long enough move uses them up for a drag; a release clears them and
// makes the click still owed, if any. Returning true keeps the event from the list itself.
bool LibraryView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != list_->viewport())
        return SectionScreen::eventFilter(watched, event);
    if (event->type() == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const QModelIndex index = list_->indexAt(mouse->position().toPoint());
        // Other buttons and empty space are left to the list, which is how a right click still
        // comes to ask for the menu.
        if (mouse->button() != Qt::LeftButton || !index.isValid())
            return false;
        // A copy and not a reference, since it is kept until the release and the rows may be reset
        // before then.
        const SoundItem item = listModel_->itemAt(index.row());
        keys_->pressed(index.row());
        pressAt_ = mouse->position().toPoint();
        pressed_ = item;
        clickOnRelease_.reset();
        const Qt::KeyboardModifiers mods = mouse->modifiers();
        // Pressing a selected row may start a drag of the whole selection: it is clicked only
        // when the button comes up without a drag.
        if (model_.multi().contains(item.id))
            clickOnRelease_ = mods;
        else
            model_.click(item, listModel_->items(), mods.testFlag(Qt::ControlModifier), mods.testFlag(Qt::ShiftModifier));
        return true;
    }
    if (event->type() == QEvent::MouseMove && pressAt_ && pressed_) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // The distance is the sum of both directions: with a drag distance of 10, a move of 6
        // across and 5 down makes 11 and starts the drag.
        if ((mouse->buttons() & Qt::LeftButton) &&
            (mouse->position().toPoint() - *pressAt_).manhattanLength() >= QApplication::startDragDistance()) {
            const SoundItem item = *pressed_;
            // Cleared before the drag starts, so that further moves cannot start a second one and
            // the release owes no click.
            pressAt_.reset();
            pressed_.reset();
            clickOnRelease_.reset();
            startRowDrag(item);
            return true;
        }
    }
    if (event->type() == QEvent::MouseButtonRelease) {
        // Taken out before the members are cleared, and cleared before click(), so nothing the
        // click sets off finds an old press. mods is empty when the press has already clicked an
        // unselected row, which keeps a row from being clicked twice.
        const std::optional<SoundItem> item = pressed_;
        const std::optional<Qt::KeyboardModifiers> mods = clickOnRelease_;
        pressAt_.reset();
        pressed_.reset();
        clickOnRelease_.reset();
        if (item && mods)
            model_.click(*item, listModel_->items(), mods->testFlag(Qt::ControlModifier), mods->testFlag(Qt::ShiftModifier));
    }
    return false;
}

void LibraryView::startRowDrag(const SoundItem& item)
{
    // A row of a multi-selection carries every selected sound.
    const bool several = model_.multi().size() >= 2 && model_.multi().contains(item.id);
    auto prepared = model_.prepareDrag(several ? model_.selectedItems() : QList<SoundItem>{item}, DragSource::leftButtonHeld);
    DragSource::dragOut(this, model_, std::move(prepared), several ? DragSource::Look::fanned : DragSource::Look::row);
}
