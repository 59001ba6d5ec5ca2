#pragma once

#include <memory>

class AppModel;
class ThemeStore;

// The application: the one AppModel of the run and the shared theme store.
class VantorellApp {
public:
    VantorellApp();
    ~VantorellApp();
    VantorellApp(const VantorellApp&) = delete;
    VantorellApp& operator=(const VantorellApp&) = delete;

    AppModel& model() const { return *model_; }
    ThemeStore& theme() const { return theme_; }

private:
    ThemeStore& theme_;
    std::unique_ptr<AppModel> model_;
};
