/*
 * Passes the Studio screen's calls on to AppModel, converting the share options on the way. It
 * holds no state but a reference to the model, so the model must outlive it. Changes come back
 * through two connections that re-emit the signals of the library and the model as its own. The
 * asynchronous calls await the model's task, so they finish when its work does.
 */
#include "Views/Studio/AppStudioServices.h"

#include "Core/App/AppModel.h"
#include "Core/Library/LibraryStore.h"
#include "Views/Studio/StudioView.h"

namespace {

// Copies field by field: an option added to both structs reaches the model only when it is copied
// here too.
AppModel::ShareOptions toApp(const StudioShareOptions& o)
{
    AppModel::ShareOptions options;
    options.name = o.name;
    options.tags = o.tags;
    options.preset = o.preset;
    options.fadeIn = o.fadeIn;
    options.fadeOut = o.fadeOut;
    return options;
}

} // namespace

AppStudioServices::AppStudioServices(AppModel& app, QObject* parent)
    : StudioServices(parent)
    , app_(app)
{
    connect(&app.library(), &LibraryStore::itemsChanged, this, &StudioServices::libraryChanged);
    connect(&app, &AppModel::isWorkingChanged, this, &StudioServices::isWorkingChanged);
}

StudioModel& AppStudioServices::studio() { return app_.studio(); }
OnlinePreviewer& AppStudioServices::previewer() { return app_.previewer(); }
QList<SoundItem> AppStudioServices::librarySounds() const { return app_.library().items(); }
QString AppStudioServices::libraryFolder() const { return app_.library().folder(); }
QString AppStudioServices::saveFolder() const { return app_.saveFolder(); }
bool AppStudioServices::isWorking() const { return app_.isWorking(); }
bool AppStudioServices::shortOnlyByDefault() const { return app_.shortOnlyByDefault(); }
bool AppStudioServices::hideCreditSounds() const { return app_.hideCreditSounds(); }

void AppStudioServices::addToStudio(const SoundItem& item, std::optional<double> at)
{
    app_.addToStudio(item, at, 0, std::nullopt, EffectSettings());
}

QCoro::Task<> AppStudioServices::importIntoStudio()
{
    // The task is kept in a named local, so it lives until the await has finished.
    auto importing = app_.importIntoStudio();
    co_await importing;
}

QCoro::Task<> AppStudioServices::dropIntoStudio(QList<QUrl> urls, double at)
{
    auto dropping = app_.dropIntoStudio(urls, at);
    co_await dropping;
}

QCoro::Task<> AppStudioServices::addOnlineToStudio(OnlineSound sound)
{
    auto adding = app_.addOnlineToStudio(sound);
    co_await adding;
}

QCoro::Task<> AppStudioServices::addMixToLibrary(StudioShareOptions options)
{
    auto adding = app_.addMixToLibrary(toApp(options));
    co_await adding;
}

QCoro::Task<std::optional<QString>> AppStudioServices::prepareShare(StudioShareOptions options)
{
    auto preparing = app_.prepareShare(toApp(options));
    const std::optional<QString> file = co_await preparing;
    co_return file;
}

QCoro::Task<> AppStudioServices::saveCopy(QString file, QString target)
{
    auto saving = app_.saveMixCopy(file, target);
    co_await saving;
}

StudioView* makeStudioScreen(AppModel& app, QWidget* parent)
{
    // The view needs the services in its constructor, so they are created without a parent and
    // given to the view afterwards. As its child they are deleted after the body of the view's own
    // destructor has run.
    auto* services = new AppStudioServices(app);
    auto* view = new StudioView(*services, parent);
    services->setParent(view);
    return view;
}
