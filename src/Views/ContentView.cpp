#include "Views/ContentView.h"

#include "Views/AppScreens.h"
#include "Views/Discover/DiscoverFlow.h"
#include "Views/Discover/DiscoverView.h"
#include "Views/FocusRules.h"
#include "Views/Library/LibraryView.h"
#include "Views/NoticeBanner.h"
#include "Views/SectionScreen.h"
#include "Views/SegmentedControl.h"
#include "Views/Studio/AppStudioServices.h"
#include "Views/Studio/StudioView.h"
#include "Views/Style/AmbientBackground.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QResizeEvent>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int pickerWidth = 470;
// The room kept right of the picker for the widest set of trailing items (the library's search
// field, auto folder and "Add Files", and the account item), so the picker's place depends on the
// window's width only, never on the section shown.
constexpr int trailingRoom = 500;
constexpr int edge = 10;
constexpr int gap = 12;

// The toolbar's strip: the section picker centred on the window, the trailing items at the right
// edge. When the window is too narrow to keep trailingRoom beside a centred picker, the picker
// moves left, keeping its width; the trailing items get the room right of the picker and shrink
// into it (the library's search field narrows), so no two items ever overlap.
class ToolbarStrip : public QWidget {
public:
    ToolbarStrip(QWidget* picker, QWidget* trailing, QWidget* parent)
        : QWidget(parent), picker_(picker), trailing_(trailing)
    {
        picker_->setParent(this);
        trailing_->setParent(this);
        setMinimumHeight(44);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override { return QSize(pickerWidth + trailing_->sizeHint().width() + 40, 44); }

protected:
    void resizeEvent(QResizeEvent*) override { relayout(); }
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::LayoutRequest)
            relayout();
        return QWidget::event(e);
    }

private:
    void relayout()
    {
        const int centred = (window()->width() - pickerWidth) / 2 - mapTo(window(), QPoint(0, 0)).x();
        const int px = std::max(edge, std::min(centred, width() - edge - trailingRoom - gap - pickerWidth));
        const int ph = picker_->sizeHint().height();
        picker_->setGeometry(px, (height() - ph) / 2, pickerWidth, ph);
        const QSize t = trailing_->sizeHint();
        const int room = width() - edge - (px + pickerWidth + gap);
        const int tw = std::max(0, std::min(t.width(), room));
        trailing_->setGeometry(width() - edge - tw, (height() - t.height()) / 2, tw, t.height());
    }
    QWidget* picker_;
    QWidget* trailing_;
};

// The controls inside w that take the focus, in their Tab order.
QList<QWidget*> tabStopsOf(QWidget* w)
{
    QList<QWidget*> stops;
    for (QWidget* next = w->nextInFocusChain(); next != w && w->isAncestorOf(next); next = next->nextInFocusChain())
        if (next->focusPolicy() != Qt::NoFocus)
            stops << next;
    return stops;
}

} // namespace

ContentView::ContentView(AppModel& model, QWidget* parent) : ContentView(model, Hooks{}, parent) {}

ContentView::ContentView(AppModel& model, Hooks hooks, QWidget* parent)
    : QWidget(parent), model_(model), hooks_(std::move(hooks))
{
    if (!hooks_.makeScreen)
        hooks_.makeScreen = [this](AppSection section, QWidget* p) { return defaultScreen(model_, section, p); };
    if (!hooks_.makeSheet)
        hooks_.makeSheet = [this](Sheet sheet, QWidget* p) { return AppScreens::sheet(model_, sheet, p); };
    if (!hooks_.makeAccountMenu)
        hooks_.makeAccountMenu = [this](QWidget* p) { return AppScreens::accountMenu(model_, p); };

    background_ = new AmbientBackground(this);
    background_->installEventFilter(this);
    banner_ = new NoticeBanner(this);

    // The toolbar: section picker, the screen's items, the account slot.
    QStringList titles;
    for (AppSection s : allAppSections())
        titles << sectionTitle(s);
    picker_ = new SegmentedControl(titles);
    picker_->setAccessibleName(QStringLiteral("Section"));
    picker_->setFixedWidth(pickerWidth);
    connect(picker_, &SegmentedControl::activated, this, [this](int index) {
        model_.setSection(allAppSections().at(index));
    });
    connect(picker_, &SegmentedControl::confirmed, this, &ContentView::focusScreen);
    auto* trailing = new QWidget;
    trailing_ = new QHBoxLayout(trailing);
    trailing_->setContentsMargins(0, 0, 0, 0);
    trailing_->setSpacing(8);
    trailing_->addWidget(hooks_.makeAccountMenu(trailing));
    toolbar_ = new ToolbarStrip(picker_, trailing, this);
    toolbar_->hide(); // the window takes it into its toolbar

    connect(&model_, &AppModel::sectionChanged, this, &ContentView::showSection);
    connect(&model_, &AppModel::noticeChanged, this, &ContentView::showNotice);
    // A notice's time counts while the banner has it on screen.
    connect(banner_, &NoticeBanner::onScreenChanged, &model_, &AppModel::setNoticeSeen);
    model_.setNoticeSeen(banner_->isOnScreen());
    connect(&model_, &AppModel::showingLoginChanged, this, [this] { followSheet(Sheet::login); });
    connect(&model_, &AppModel::showingGoogleSetupChanged, this, [this] { followSheet(Sheet::googleSetup); });
    connect(&model_, &AppModel::showingGeminiChanged, this, [this] { followSheet(Sheet::gemini); });

    showSection();
    showNotice();
}

ContentView::~ContentView()
{
    stopTasks();
    for (auto& s : sheets_)
        delete s.data();
}

QString ContentView::sectionTitle(AppSection section)
{
    switch (section) {
    case AppSection::library: return QStringLiteral("Library");
    case AppSection::find: return QStringLiteral("Discover");
    case AppSection::studio: return QStringLiteral("Studio");
    case AppSection::generate: return QStringLiteral("Create with AI");
    }
    return {};
}

QWidget* ContentView::defaultScreen(AppModel& model, AppSection section, QWidget* parent)
{
    switch (section) {
    case AppSection::library:
        return new LibraryView(model, parent);
    case AppSection::find:
        return new DiscoverView(DiscoverFlow::servicesOf(model), parent);
    case AppSection::studio:
        return makeStudioScreen(model, parent);
    case AppSection::generate:
        return AppScreens::createScreen(model, parent);
    }
    return nullptr;
}

QDialog* ContentView::sheet(Sheet sheet) const { return sheets_[int(sheet)].data(); }

void ContentView::showSection()
{
    const AppSection section = model_.section();
    picker_->setCurrentIndex(int(allAppSections().indexOf(section)));
    // The old screen goes with everything it kept; it may be the sender of this change, so it is
    // deleted once control has left it.
    if (screen_) {
        screen_->hide();
        screen_->deleteLater();
        screen_ = nullptr;
    }
    if (screenItems_) {
        screenItems_->hide();
        screenItems_->deleteLater();
    }
    screen_ = hooks_.makeScreen(section, this);
    ++screensMade_;
    // Tab walks the screen in its reading order, also through what it rebuilds later.
    FocusRules::followLayouts(screen_);
    if (auto* sectionScreen = qobject_cast<SectionScreen*>(screen_)) {
        if (QWidget* items = sectionScreen->toolbarItems()) {
            screenItems_ = items;
            trailing_->insertWidget(0, items);
            items->show();
            // Tab reads the toolbar as it shows, left to right: the picker, the screen's items, the
            // account item, then the screen. (Items joined the end of the window's Tab order.)
            QWidget* before = picker_;
            for (QWidget* w : tabStopsOf(items)) {
                QWidget::setTabOrder(before, w);
                before = w;
            }
        }
    }
    toolbar_->updateGeometry();
    QCoreApplication::postEvent(toolbar_, new QEvent(QEvent::LayoutRequest));
    screen_->setGeometry(rect());
    screen_->show();
    banner_->raise();
}

void ContentView::focusScreen()
{
    if (!screen_)
        return;
    // The window's Tab order, from the picker on: the first stop inside the screen.
    QWidget* w = picker_;
    do {
        w = w->nextInFocusChain();
        if (screen_->isAncestorOf(w) && w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) {
            w->setFocus(Qt::TabFocusReason);
            return;
        }
    } while (w && w != picker_);
}

void ContentView::showNotice()
{
    if (const auto& notice = model_.notice())
        banner_->setNotice(notice->id, notice->text, notice->isError);
    else
        banner_->setNotice(std::nullopt);
}

void ContentView::followSheet(Sheet which)
{
    const bool showing = which == Sheet::login         ? model_.showingLogin()
                         : which == Sheet::googleSetup ? model_.showingGoogleSetup()
                                                       : model_.showingGemini();
    QPointer<QDialog>& slot = sheets_[int(which)];
    if (!showing) {
        if (slot) {
            QDialog* d = slot;
            slot = nullptr;
            d->close();
            d->deleteLater();
        }
        return;
    }
    if (slot)
        return;
    QDialog* dialog = hooks_.makeSheet(which, window());
    if (!dialog)
        return;
    slot = dialog;
    // However the sheet ends, its flag becomes false.
    connect(dialog, &QDialog::finished, this, [this, which] {
        if (which == Sheet::login)
            model_.setShowingLogin(false);
        else if (which == Sheet::googleSetup)
            model_.setShowingGoogleSetup(false);
        else
            model_.setShowingGemini(false);
    });
    dialog->open();
}

void ContentView::resizeEvent(QResizeEvent*)
{
    background_->setGeometry(rect());
    if (screen_)
        screen_->setGeometry(rect());
}

void ContentView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous())
        startTasks();
}

void ContentView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (!event->spontaneous())
        stopTasks();
}

void ContentView::startTasks()
{
    if (watching_)
        return;
    watching_ = true;
    model_.watchAutoFolder();
    // Making the bridge starts the web engine, which takes a while: the window is painted first.
    if (painted_)
        QTimer::singleShot(0, this, [this] {
            auto preparing = prepareGemini();
            Q_UNUSED(preparing);
        });
    else
        preparePending_ = true;
}

bool ContentView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == background_ && event->type() == QEvent::Paint && !painted_) {
        painted_ = true;
        if (preparePending_) {
            preparePending_ = false;
            QTimer::singleShot(0, this, [this] {
                auto preparing = prepareGemini();
                Q_UNUSED(preparing);
            });
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ContentView::stopTasks()
{
    if (!watching_)
        return;
    watching_ = false;
    preparePending_ = false;
    model_.stopWatchingAutoFolder();
}

QCoro::Task<> ContentView::prepareGemini()
{
    // Only a bridge that has done nothing yet is prepared; one that is checking, working or ready
    // (a window opened a second time) is left as it is.
    if (!hooks_.geminiIsIdle || !hooks_.prepareGemini || !hooks_.geminiIsIdle())
        co_return;
    auto preparing = hooks_.prepareGemini();
    co_await preparing;
}
