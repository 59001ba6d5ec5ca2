/*
 * Fills the Studio's sound panel with two pages, one listing the local library and one searching
 * for new sounds. Each page turns its state into a fresh set of SoundRowList rows whenever the
 * library, the search or the previewer changes, and the row callbacks turn a row number back into
 * a sound. Rows and the list behind them must therefore keep the same order. The Discover page
 * exists only while its tab is shown, so its coroutines check that it is still alive after each
 * wait. A generation number keeps an older search from overwriting a newer one.
 */
#include "Views/Studio/StudioBrowser.h"

#include "Core/Search/OnlinePreviewer.h"
#include "Core/Common/SearchTerms.h"
#include "Core/Studio/StudioModel.h"
#include "Platform/Text.h"
#include "Platform/UserDefaults.h"
#include "Views/Studio/SoundRowList.h"
#include "Views/Studio/StudioLook.h"
#include "Views/Studio/StudioServices.h"
#include "Views/Style/FlowLayout.h"
#include "Views/Style/FocusRing.h"
#include "Views/Style/Spinner.h"
#include "Views/Style/Symbols.h"
#include "Views/Style/Typography.h"
#include "Views/ViewKit.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace {

// The rounded search box shared by both pages.
class SearchBox : public QWidget {
public:
    // The box takes the field and the trailing widget into its layout and paints the frame itself,
    // which is why the field's own frame is switched off.
    explicit SearchBox(QLineEdit* field, QWidget* trailing = nullptr)
    {
        auto* row = new QHBoxLayout(this);
        // The first 8 is free space around the painted box, the second number is the padding
        // inside it. The free space must match the 8 in paintEvent, or the field no longer sits in
        // its box.
        row->setContentsMargins(8 + 8, 5 + 8, 8 + 8, 5 + 8);
        row->setSpacing(6);
        auto* icon = new QLabel;
        Symbols::showOn(icon, QStringLiteral("magnifyingglass"), 11, [] { return FCP::dim(FCP::isDark()); });
        row->addWidget(icon);
        field->setFrame(false);
        field->setFont(Typography::system(11));
        FCP::styleField(field, 0, QStringLiteral("0"), false);
        row->addWidget(field, 1);
        if (trailing)
            row->addWidget(trailing);
        field_ = field;
        // The focus ring is painted by this widget and not by the field, so it has to hear of the
        // field's focus changes to repaint.
        field->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == field_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
            update();
        // Returning false lets the field handle the focus event as usual; true would swallow it.
        return false;
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath box;
        // The ring lies 4 outside this face and so still inside the widget: at a width of 200 the
        // face spans 8 to 192 and the ring 4 to 196. A smaller inset would clip the ring.
        const QRectF face = QRectF(rect()).adjusted(8, 8, -8, -8);
        box.addRoundedRect(face, 5, 5);
        const bool dark = FCP::isDark();
        p.fillPath(box, FCP::field(dark));
        // Reached by Tab or a click, the field rings its box, clear of it.
        if (field_ && field_->hasFocus())
            FocusRing::paint(p, face.adjusted(-4, -4, 4, 4), 9, dark);
    }

private:
    QLineEdit* field_ = nullptr;
};

QLabel* note(const QString& text)
{
    auto* label = new QLabel(text);
    // Plain text shows characters such as < literally, also in messages that come from a failed
    // search.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(Typography::system(11));
    label->setContentsMargins(12, 12, 12, 12);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    FCP::followColour(label, FCP::dim);
    return label;
}

// The preview is started under this ID and the row carries the same one, so refreshRows can tell
// the playing row by comparing the two.
QString previewID(const SoundItem& item)
{
    return Text::uuidString(item.id);
}

} // namespace

// MARK: - Discover

const QStringList& StudioDiscover::ideas()
{
    static const QStringList words{
        QStringLiteral("Whoosh"),     QStringLiteral("Explosion"),      QStringLiteral("Footsteps"),
        QStringLiteral("Door slam"),  QStringLiteral("Applause"),       QStringLiteral("Laugh"),
        QStringLiteral("Impact"),     QStringLiteral("Rain"),           QStringLiteral("Camera shutter"),
        QStringLiteral("Button click"), QStringLiteral("Swoosh"),       QStringLiteral("Glass break"),
    };
    return words;
}

// Builds the three pages and ends with showState, which picks the one to show. Every later change
// of state goes through showState as well.
StudioDiscover::StudioDiscover(StudioServices& services, QWidget* parent)
    : QWidget(parent)
    , services_(services)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    field_ = new QLineEdit;
    field_->setPlaceholderText(QStringLiteral("Search new sounds"));
    field_->setProperty("studioTabStop", true);
    auto* trailing = new QWidget;
    auto* trailingRow = new QHBoxLayout(trailing);
    trailingRow->setContentsMargins(0, 0, 0, 0);
    spinner_ = new Spinner(14);
    clear_ = new FCPButton(QStringLiteral("xmark.circle.fill"), {}, {});
    clear_->setFixedSize(16, 16);
    trailingRow->addWidget(spinner_);
    trailingRow->addWidget(clear_);
    layout->addWidget(new SearchBox(field_, trailing));
    connect(field_, &QLineEdit::returnPressed, this, [this] { run(field_->text()); });
    // Typing only updates the clear button and the page; a search starts on Return or from a
    // suggested word.
    connect(field_, &QLineEdit::textChanged, this, [this] { showState(); });
    // Clearing the field already calls showState through textChanged, while the old results are
    // still there. The call at the end is the one that brings the introduction back.
    connect(clear_, &QAbstractButton::clicked, this, [this] {
        field_->clear();
        results_.clear();
        searched_ = false;
        message_.reset();
        showState();
    });

    auto* holder = new QWidget;
    // The order in which pages are added is fixed: introduction 0, list 1, text 2. showState and
    // shownText use these numbers.
    pages_ = new QStackedLayout(holder);
    // The introduction: a line and the suggested words.
    intro_ = new QWidget;
    auto* introLayout = new QVBoxLayout(intro_);
    introLayout->setContentsMargins(12, 12, 12, 12);
    introLayout->setSpacing(10);
    QLabel* welcome = note(QStringLiteral(
        "Free sound effects you can use in any video. Search, press play to listen, then + to put one on the timeline."));
    welcome->setContentsMargins(0, 0, 0, 0);
    introLayout->addWidget(welcome);
    auto* chips = new QWidget;
    auto* flow = new FlowLayout(6, chips);
    for (const QString& idea : ideas()) {
        auto* chip = new FCPButton({}, idea, {false, false, true, false});
        // run() also puts the word in the field, so a suggestion leaves the page just as a typed
        // search would.
        connect(chip, &QAbstractButton::clicked, this, [this, idea] { run(idea); });
        flow->addWidget(chip);
    }
    introLayout->addWidget(chips);
    introLayout->addStretch(1);
    pages_->addWidget(intro_);
    list_ = new SoundRowList;
    list_->setButtonHelp(QStringLiteral("Listen"), QStringLiteral("Add to the timeline at the playhead"));
    // The row number indexes results_ directly, because showState makes the rows from its first
    // entries in the same order.
    list_->onPreview = [this](int row) {
        const OnlineSound& s = results_[row];
        services_.previewer().play(s.id, s.url);
    };
    list_->onAdd = [this](int row) { add(results_[row]); };
    list_->onFooter = [this] {
        // More of the results already held are shown, without another search: 30 rows, then up to
        // 60.
        shown_ += pageStep;
        showState();
    };
    pages_->addWidget(list_);
    auto* textPage = new QWidget;
    auto* textLayout = new QVBoxLayout(textPage);
    textLayout->setContentsMargins(0, 0, 0, 0);
    text_ = note({});
    textLayout->addWidget(text_);
    textLayout->addStretch(1);
    pages_->addWidget(textPage);
    layout->addWidget(holder, 1);

    connect(&services_.previewer(), &OnlinePreviewer::playingIDChanged, this, &StudioDiscover::showState);
    connect(&services_.previewer(), &OnlinePreviewer::loadingIDChanged, this, &StudioDiscover::showState);
    showState();
}

// Stops the preview while the child widgets still exist, so a change of the playing ID that this
// causes can still run showState.
StudioDiscover::~StudioDiscover()
{
    services_.previewer().stop();
}

QString StudioDiscover::query() const
{
    return field_->text();
}

QString StudioDiscover::shownText() const
{
    return pages_->currentIndex() == 2 ? text_->text() : QString();
}

// Blank text changes nothing, so the results on show stay. Otherwise the old results go, and the
// state is set before showState so that the page reads as searching at once.
void StudioDiscover::run(const QString& text)
{
    const QString trimmed = Text::trimSpacesAndTabs(text);
    if (trimmed.isEmpty())
        return;
    field_->setText(trimmed);
    services_.previewer().stop();
    searching_ = true;
    searched_ = true;
    message_.reset();
    results_.clear();
    shown_ = pageStep;
    // Each run takes a new number. A search still waiting under an older one finds that it no
    // longer matches and gives up.
    const int generation = ++generation_;
    showState();
    search(trimmed, generation);
}

// The text is taken by value because the coroutine goes on after run() has returned, when a
// reference to its local string would dangle.
QCoro::Task<> StudioDiscover::search(QString text, int generation)
{
    // Leaving the tab deletes this page, even in the middle of a search. After every co_await,
    // self must be checked before a member is touched.
    QPointer<StudioDiscover> self(this);
    const bool arabic = SearchTerms::containsArabic(text);
    // Arabic text is turned into an online query first. If there is none, freeText is empty and
    // the online search below is skipped.
    const QString freeText = arabic ? SearchTerms::onlineQuery(text).value_or(QString()) : text;
    const std::optional<double> maxSeconds = services_.shortOnlyByDefault() ? std::optional<double>(15) : std::nullopt;
    auto offline = services_.searchOffline(text, freeText, arabic, maxSeconds);
    QList<OnlineSound> list = co_await offline;
    if (!self)
        co_return;
    std::optional<QString> failure;
    // Twelve or more offline sounds are enough and spare the online request. With 5 offline and 20
    // online, 2 of them repeats, the list ends with 23.
    if (list.size() < 12 && !freeText.isEmpty()) {
        try {
            auto online = services_.searchOnline(freeText, maxSeconds);
            const QList<OnlineSound> page = co_await online;
            if (!self)
                co_return;
            // The offline sounds stay in front and online ones follow if their ID is new. Adding
            // each ID as it is taken also drops repeats within the online page itself.
            QSet<QString> seen;
            for (const OnlineSound& s : list)
                seen.insert(s.id);
            for (const OnlineSound& s : page)
                if (!seen.contains(s.id)) {
                    seen.insert(s.id);
                    list.append(s);
                }
        } catch (...) {
            // The wait can also end in an exception after the page is gone, so the check is needed
            // here too, before services_ is used.
            if (!self)
                co_return;
            // A failed online search is reported only when there is nothing else to show;
            // otherwise the offline sounds stand.
            if (list.isEmpty())
                failure = services_.searchFailure(std::current_exception());
        }
    }
    // If a newer run has started, results_, message_ and searching_ belong to it. Writing them
    // here would show old results and end its spinner early.
    if (generation != generation_)
        co_return;
    // Runs on the merged list, so it covers offline and online sounds alike.
    if (services_.hideCreditSounds())
        list.removeIf([](const OnlineSound& s) { return s.needsCredit(); });
    results_ = list;
    message_ = failure;
    searching_ = false;
    showState();
}

// The sound is copied in, since a new search may clear results_ while this one is still being
// added.
QCoro::Task<> StudioDiscover::add(OnlineSound sound)
{
    // A sound already being added is not added a second time; its ID stays in busy_ until the wait
    // is over.
    if (busy_.contains(sound.id))
        co_return;
    QPointer<StudioDiscover> self(this);
    busy_.insert(sound.id);
    showState();
    auto adding = services_.addOnlineToStudio(sound);
    co_await adding;
    if (!self)
        co_return;
    busy_.remove(sound.id);
    showState();
}

// Brings all widgets in line with the state and can be called at any moment, also from the
// previewer's signals. Before a search it shows the introduction, without results a text,
// otherwise the list.
void StudioDiscover::showState()
{
    spinner_->setVisible(searching_);
    clear_->setVisible(!searching_ && !field_->text().isEmpty());
    if (!searched_) {
        pages_->setCurrentIndex(0);
        return;
    }
    if (results_.isEmpty()) {
        // While a search runs its text comes first, then the failure message, then the plain line
        // for no results.
        text_->setText(searching_ ? QStringLiteral("Searching\u2026")
                                  : message_.value_or(QStringLiteral("No sounds found. Try another word.")));
        pages_->setCurrentIndex(2);
        return;
    }
    const auto playing = services_.previewer().playingID();
    const auto loading = services_.previewer().loadingID();
    QList<SoundRowList::Row> rows;
    // With 45 results the first pass makes 30 rows and leaves the footer on. After one click
    // shown_ is 60, all 45 rows are made and the footer goes.
    for (int i = 0; i < std::min(shown_, int(results_.size())); ++i) {
        const OnlineSound& s = results_[i];
        SoundRowList::Row row;
        row.id = s.id;
        row.title = s.title;
        row.waveform = false;
        row.subtitle = s.tags.mid(0, 3).join(QStringLiteral(" \u00B7 "));
        row.duration = s.duration;
        row.playing = playing == s.id;
        row.loading = loading == s.id;
        row.busy = busy_.contains(s.id);
        rows.append(row);
    }
    list_->setRows(rows);
    list_->setFooter(results_.size() > shown_ ? QStringLiteral("Show more") : QString());
    pages_->setCurrentIndex(1);
}

// MARK: - Browser

bool StudioBrowser::matches(const QString& name, const QString& search)
{
    return search.isEmpty() || name.contains(search, Qt::CaseInsensitive);
}

StudioBrowser::StudioBrowser(StudioServices& services, QWidget* parent)
    : QWidget(parent)
    , services_(services)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* strip = new QWidget;
    strip->setFixedHeight(38);
    auto* stripRow = new QHBoxLayout(strip);
    stripRow->setContentsMargins(8, 0, 8, 0);
    stripRow->setSpacing(3);
    // The position in this table is the tab number: 0 is the library, 1 is Discover, as showTab
    // expects.
    const std::pair<QString, QString> table[] = {{QStringLiteral("Library"), QStringLiteral("books.vertical")},
                                                 {QStringLiteral("Discover"), QStringLiteral("sparkle.magnifyingglass")}};
    for (int i = 0; i < 2; ++i) {
        auto* button = new FCPButton(table[i].second, table[i].first, {false, false, true, true});
        button->setStretch(true);
        button->setToolTip(i == 0 ? QStringLiteral("Sounds you have saved") : QStringLiteral("Find new free sound effects online"));
        connect(button, &QAbstractButton::clicked, this, [this, i] { setTab(i); });
        stripRow->addWidget(button);
        tabs_.append(button);
    }
    layout->addWidget(strip);

    auto* body = new QWidget;
    stack_ = new QStackedLayout(body);
    libraryPage_ = new QWidget;
    auto* page = new QVBoxLayout(libraryPage_);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    search_ = new QLineEdit;
    search_->setPlaceholderText(QStringLiteral("Search"));
    search_->setProperty("studioTabStop", true);
    connect(search_, &QLineEdit::textChanged, this, &StudioBrowser::refreshRows);
    page->addWidget(new SearchBox(search_));
    list_ = new SoundRowList;
    list_->setButtonHelp({}, QStringLiteral("Add to the timeline at the playhead"));
    // The row number is looked up in a fresh listed(), which filters in the same way as
    // refreshRows did for the rows.
    list_->onPreview = [this](int row) {
        const SoundItem item = listed().value(row);
        services_.previewer().play(previewID(item),
                                   QUrl::fromLocalFile(QDir(services_.libraryFolder()).filePath(item.fileName)));
    };
    // Serves both the add button and the double click. The list is worked out anew, so the row is
    // checked against its present length, and the playhead is read at the moment of the click.
    const auto addRow = [this](int row) {
        const QList<SoundItem> items = listed();
        if (row >= 0 && row < items.size())
            services_.addToStudio(items[row], services_.studio().playhead());
    };
    list_->onAdd = addRow;
    list_->onDoubleClick = addRow;
    page->addWidget(list_, 1);
    empty_ = note({});
    // The list and this note have the same stretch and only one is visible at a time, so the note
    // takes the list's place and the import button stays at the bottom.
    page->addWidget(empty_, 1);
    auto* rule = new QWidget;
    rule->setFixedHeight(1);
    FCP::styleRule(rule);
    page->addWidget(rule);
    import_ = new FCPButton(QStringLiteral("square.and.arrow.down"), QStringLiteral("Import Audio or Video\u2026"),
                            {false, false, true, false});
    import_->setStretch(true);
    connect(import_, &QAbstractButton::clicked, this, [this] { importFiles(); });
    auto* importRow = new QHBoxLayout;
    importRow->setContentsMargins(8, 8, 8, 8);
    importRow->addWidget(import_);
    page->addLayout(importRow);
    stack_->addWidget(libraryPage_);
    layout->addWidget(body, 1);

    connect(&services_, &StudioServices::libraryChanged, this, &StudioBrowser::refreshRows);
    connect(&services_.previewer(), &OnlinePreviewer::playingIDChanged, this, &StudioBrowser::refreshRows);
    // The tab chosen last is shown again without being stored: opening the Studio changes no setting.
    showTab(int(UserDefaults::standard().number(QString::fromLatin1(tabKey)).valueOr(0)));
    refreshRows();
}

QSize StudioBrowser::minimumSizeHint() const
{
    // The rows keep about 120 points for a name between the preview, the length and the add button.
    constexpr int rowsWidth = 230;
    // The 16 is the left and right margin of 8 around the import button. The height of 0 sets no
    // lower limit.
    return {std::max(import_->sizeHint().width() + 16, rowsWidth), 0};
}

// Nothing of this widget is used after the wait, so no check that it still exists is needed.
QCoro::Task<> StudioBrowser::importFiles()
{
    auto importing = services_.importIntoStudio();
    co_await importing;
}

FCPButton* StudioBrowser::tabButton(int index) const
{
    // An index out of range gives a null pointer.
    return tabs_.value(index);
}

void StudioBrowser::setTab(int tab)
{
    // Clicking the tab already on show also keeps the Discover page and its results, which showTab
    // would otherwise have no reason to touch.
    if (tab_ == tab)
        return;
    UserDefaults::standard().setNumber(QString::fromLatin1(tabKey), tab);
    showTab(tab);
}

void StudioBrowser::showTab(int tab)
{
    tab_ = tab;
    for (int i = 0; i < tabs_.size(); ++i)
        tabs_[i]->setOn(i == tab);
    if (tab == 1) {
        // Created on first need, so a panel opened on the library has no Discover page.
        if (!discover_) {
            discover_ = new StudioDiscover(services_);
            stack_->addWidget(discover_);
        }
        stack_->setCurrentWidget(discover_);
    } else {
        // The library page becomes the current one before the other is removed and deleted.
        stack_->setCurrentWidget(libraryPage_);
        if (discover_) {
            // A fresh page each time the tab is chosen; its preview stops with it.
            stack_->removeWidget(discover_);
            // The destructor stops the preview, and searches still waiting see their QPointer turn
            // null. The pointer is then reset so that the next visit builds a new page.
            delete discover_;
            discover_ = nullptr;
        }
    }
}

QString StudioBrowser::search() const
{
    return search_->text();
}

void StudioBrowser::setSearch(const QString& text)
{
    // The field's textChanged signal refreshes the rows, just as typing does.
    search_->setText(text);
}

// Worked out on each call from the library and the search text. Row numbers fit as long as
// refreshRows has run since either changed.
QList<SoundItem> StudioBrowser::listed() const
{
    QList<SoundItem> result;
    const QString text = search_->text();
    for (const SoundItem& item : services_.librarySounds())
        if (matches(item.name, text))
            result.append(item);
    return result;
}

QString StudioBrowser::emptyText() const
{
    // isVisible() is false until the panel itself is on screen, so the row count is asked as well;
    // the text is then right before the first show too.
    return empty_->isVisible() || list_->rows().isEmpty() ? empty_->text() : QString();
}

// Rebuilds all rows from the library, then swaps the list for the note if there are none.
void StudioBrowser::refreshRows()
{
    const QList<SoundItem> items = listed();
    const auto playing = services_.previewer().playingID();
    QList<SoundRowList::Row> rows;
    rows.reserve(items.size());
    for (const SoundItem& item : items) {
        SoundRowList::Row row;
        row.id = previewID(item);
        row.title = item.name;
        // A sound without a thumbnail keeps empty bins.
        if (item.thumbnail)
            row.bins = QList<float>(item.thumbnail->begin(), item.thumbnail->end());
        row.duration = item.duration;
        row.playing = playing == row.id;
        rows.append(row);
    }
    list_->setRows(rows);
    const bool none = rows.isEmpty();
    // No rows can mean an empty library or a search without a match, and each has its own text.
    empty_->setText(!none ? QString()
                    : services_.librarySounds().isEmpty()
                        ? QStringLiteral("Your library is empty. Find sounds in Discover, or import a file below.")
                        : QStringLiteral("No sounds match."));
    list_->setVisible(!none);
    empty_->setVisible(none);
}

void StudioBrowser::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const bool dark = FCP::isDark();
    p.fillRect(rect(), FCP::panel(dark));
    // The 38 is the fixed height of the tab strip, and the line below covers its last pixel row,
    // 37. The three numbers have to change together.
    p.fillRect(QRect(0, 0, width(), 38), FCP::bar(dark));
    p.fillRect(QRect(0, 37, width(), 1), FCP::line(dark));
}
