#include "Views/MainWindow.h"

#include "AI/GeminiBridge.h"
#include "Core/App/AppModel.h"
#include "Core/Delivery/AutoFolder.h"
#include "Core/Library/LibraryStore.h"
#include "Views/ContentView.h"
#include "Views/DesktopEntry.h"
#include "Views/KeyMonitor.h"
#include "Views/SegmentedControl.h"
#include "Views/SettingsView.h"
#include "Views/FileDialogColumns.h"
#include "Views/SheetFocus.h"
#include "Views/Style/AmbientBackground.h"
#include "Views/Style/AppPalette.h"
#include "Views/Style/ThemeStore.h"

#include <QApplication>
#include <qcoro/qcorotimer.h>
#include <QTextStream>

#include <memory>
#include <QCloseEvent>
#include <QFileDialog>
#include <QShortcut>
#include <QToolBar>
#include <QVBoxLayout>

void addWindowShortcuts(QWidget* window, std::function<void()> openSettings)
{
    auto* close = new QShortcut(QKeySequence(QStringLiteral("Ctrl+W")), window);
    QObject::connect(close, &QShortcut::activated, window, &QWidget::close);
    if (openSettings) {
        auto* settings = new QShortcut(QKeySequence(QStringLiteral("Ctrl+,")), window);
        QObject::connect(settings, &QShortcut::activated, window, std::move(openSettings));
    }
}

MainWindow::MainWindow(AppModel& model, ContentView* content, QWidget* parent) : QMainWindow(parent), content_(content)
{
    setWindowTitle(QStringLiteral("Vantorell"));
    setWindowIcon(DesktopEntry::icon());
    ReturnKey::install(); // for every window of the program, this one first
    SheetFocus::install(); // a sheet keeps the keyboard while it blocks the window under it
    FileDialogColumns::install(); // the file dialogs' columns show their values whole
    setMinimumSize(980, 640);
    resize(1180, 740);
    setUnifiedTitleAndToolBarOnMac(true);
    auto* bar = new QToolBar(QStringLiteral("Toolbar"), this);
    bar->setMovable(false);
    bar->setFloatable(false);
    bar->setContextMenuPolicy(Qt::PreventContextMenu);
    bar->setStyleSheet(QStringLiteral("QToolBar { border: none; padding: 2px 6px; }"));
    content_->toolbar()->show();
    bar->addWidget(content_->toolbar());
    addToolBar(Qt::TopToolBarArea, bar);
    setCentralWidget(content_);
    addWindowShortcuts(this, [this] {
        if (openSettings_)
            openSettings_();
    });
    // Ctrl+Q quits from every window of the program, also while a panel that takes the keyboard
    // is open over one (the Studio's Share panel while it makes the mix, a menu): one shortcut for
    // the whole application, made by the window that is the program.
    auto* quit = new QShortcut(QKeySequence(QStringLiteral("Ctrl+Q")), this);
    quit->setContext(Qt::ApplicationShortcut);
    connect(quit, &QShortcut::activated, qApp, &QApplication::closeAllWindows);
    // The background lies under everything and paints whenever the window does.
    content_->background()->installEventFilter(this);
    // Runs after the content has made the new screen (it connected first).
    connect(&model, &AppModel::sectionChanged, this, [this] {
        if (focusWidget() != content_->sectionPicker())
            focusScreen();
    });
    connect(content_->sectionPicker(), &SegmentedControl::focusRefused, this, &MainWindow::focusScreen);
    focusScreen(); // the window's first focus, once it is shown
}

void MainWindow::focusScreen()
{
    QWidget* screen = content_->screen();
    if (screen && screen->isVisibleTo(this))
        screen->setFocus(Qt::OtherFocusReason);
    else
        content_->setFocus(Qt::OtherFocusReason);
}

bool MainWindow::focusNextPrevChild(bool next)
{
    // Qt calls this for Tab and Shift+Tab, and also to pass the focus on from a control being
    // hidden or disabled (the screen of the section left, a name field closing), when the next
    // control may be the picker.
    QWidget* from = focusWidget();
    const bool passedOn = from && (!from->isVisibleTo(this) || !from->isEnabled());
    const bool moved = QMainWindow::focusNextPrevChild(next);
    if (passedOn && focusWidget() == content_->sectionPicker())
        focusScreen();
    return moved;
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == content_->background() && event->type() == QEvent::Paint && !painted_) {
        painted_ = true;
        QMetaObject::invokeMethod(this, &MainWindow::firstPainted, Qt::QueuedConnection);
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    QMainWindow::closeEvent(event);
    if (event->isAccepted())
        emit closed();
}

SettingsWindow::SettingsWindow(ThemeStore& theme, AppModel& model, QWidget* parent) : QWidget(parent, Qt::Window)
{
    setWindowTitle(QStringLiteral("Settings"));
    setWindowIcon(DesktopEntry::icon());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    view_ = new SettingsView(theme, model, this);
    layout->addWidget(view_);
    setAttribute(Qt::WA_QuitOnClose, false);
    addWindowShortcuts(this, {});
}

AppWindows::AppWindows(AppModel& model, ThemeStore& theme, QObject* parent) : QObject(parent), model_(model), theme_(theme)
{
    AppPalette::follow(theme_);
    DesktopEntry::installForUser();
    model_.autoFolder().setChooser([this](const QString& prompt, const QString& message) -> std::optional<QString> {
        QFileDialog dialog(main_);
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
        dialog.setLabelText(QFileDialog::Accept, prompt);
        dialog.setWindowTitle(message);
        dialog.setDirectory(model_.saveFolder());
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return std::nullopt;
        return dialog.selectedFiles().first();
    });
    // The window's second task: the Gemini bridge, made on this first use, is prepared while idle.
    ContentView::Hooks hooks;
    // Asking makes the bridge, which starts the web engine: while the library is read the answer
    // waits for it (see prepareGemini).
    hooks.geminiIsIdle = [this] {
        return !model_.library().isLoaded() || model_.gemini().status().is(GeminiBridge::Status::Kind::idle);
    };
    hooks.prepareGemini = [this] { return prepareGemini(); };
    main_ = new MainWindow(model_, new ContentView(model_, std::move(hooks)));
    main_->setAttribute(Qt::WA_DeleteOnClose);
    main_->setOpenSettings([this] { showSettings(); });
    // The main window is the program: closing it closes the settings too, so the program ends.
    connect(main_, &MainWindow::closed, this, [this] {
        if (settings_)
            settings_->close();
        // Said outright: a web page the engine is still setting up (the Gemini bridge's hidden
        // one) could otherwise hold the program open after its last window.
        QCoreApplication::exit(0);
    });
    if (qEnvironmentVariable("VANTORELL_TRACE_START") == u"1")
        traceStart();
    main_->show();
}

QCoro::Task<> AppWindows::prepareGemini()
{
    // The web engine's start holds the main thread and the processor for a while: the library's
    // list comes first, and is painted (its repaint, asked for as the list filled in, goes before
    // any timer that starts after it).
    // A window closed meanwhile prepares nothing: the bridge's hidden page would keep the
    // program from ending.
    QPointer<AppWindows> self(this);
    const auto windowOpen = [&self] { return self && self->main_ && self->main_->isVisible(); };
    auto loading = model_.library().untilLoaded();
    co_await loading;
    if (!windowOpen())
        co_return;
    auto painting = QCoro::sleepFor(std::chrono::milliseconds(1));
    co_await painting;
    if (!windowOpen() || !model_.gemini().status().is(GeminiBridge::Status::Kind::idle))
        co_return;
    // Making the bridge above started the web engine, which held the main thread: input that came
    // meanwhile (Ctrl+Q) is handled before the page's first load starts the engine's helpers,
    // which a quit would otherwise wait for.
    auto settling = QCoro::sleepFor(std::chrono::milliseconds(1));
    co_await settling;
    if (!windowOpen() || !model_.gemini().status().is(GeminiBridge::Status::Kind::idle))
        co_return;
    auto preparing = model_.gemini().prepare();
    co_await preparing;
}

void AppWindows::traceStart()
{
    // Each line once, after what it names has been handled (the list filled in from the library);
    // a library listed before the first paint is said with it.
    const auto say = [](const char* line) { QTextStream(stdout) << "vantorell: " << line << Qt::endl; };
    auto painted = std::make_shared<bool>(false);
    connect(main_, &MainWindow::firstPainted, this, [this, say, painted] {
        *painted = true;
        say("first paint");
        if (model_.library().isLoaded())
            say("library listed");
    });
    // Each notice as it is shown, the one shown as the window opens too.
    const auto sayNotice = [this] {
        if (const std::optional<Notice>& notice = model_.notice())
            QTextStream(stdout) << "vantorell: notice: " << notice->text << Qt::endl;
    };
    sayNotice();
    connect(&model_, &AppModel::noticeChanged, this, sayNotice);
    if (!model_.library().isLoaded()) {
        connect(&model_.library(), &LibraryStore::loaded, this, [this, say, painted] {
            QMetaObject::invokeMethod(this, [say, painted] {
                if (*painted)
                    say("library listed");
            }, Qt::QueuedConnection);
        }, Qt::SingleShotConnection);
    }
}

AppWindows::~AppWindows()
{
    delete settings_.data();
    delete main_.data();
}

void AppWindows::showSettings()
{
    if (!settings_) {
        settings_ = new SettingsWindow(theme_, model_);
        settings_->setAttribute(Qt::WA_DeleteOnClose);
    }
    settings_->show();
    settings_->raise();
    settings_->activateWindow();
}
