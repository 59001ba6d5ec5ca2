#pragma once

#include "Views/Studio/StudioServices.h"

class AppModel;
class QWidget;
class StudioView;

// The Studio screen's services from the program's app model.
class AppStudioServices : public StudioServices {
    Q_OBJECT
public:
    explicit AppStudioServices(AppModel& app, QObject* parent = nullptr);

    StudioModel& studio() override;
    OnlinePreviewer& previewer() override;
    QList<SoundItem> librarySounds() const override;
    QString libraryFolder() const override;
    QString saveFolder() const override;
    bool isWorking() const override;
    bool shortOnlyByDefault() const override;
    bool hideCreditSounds() const override;
    void addToStudio(const SoundItem& item, std::optional<double> at) override;
    QCoro::Task<> importIntoStudio() override;
    QCoro::Task<> dropIntoStudio(QList<QUrl> urls, double at) override;
    QCoro::Task<> addOnlineToStudio(OnlineSound sound) override;
    QCoro::Task<> addMixToLibrary(StudioShareOptions options) override;
    QCoro::Task<std::optional<QString>> prepareShare(StudioShareOptions options) override;
    QCoro::Task<> saveCopy(QString file, QString target) override;

private:
    AppModel& app_;
};

// The Studio screen of the main window's "studio" section, over the app model (its services live
// as long as the screen).
StudioView* makeStudioScreen(AppModel& app, QWidget* parent = nullptr);
