#include "Core/Search/SelfTest.h"
#include "Platform/DisplayEnvironment.h"
#include "Platform/WebAuthenticator.h"
#include "Views/WebEngine/WebEnginePageHost.h"
#include "VantorellApp.h"
#include "Views/MainWindow.h"

#include <QApplication>
#include <QTextStream>
#include <QTimer>

#include <qcoro/qcorotask.h>
#include <unistd.h>

namespace {

// Runs the search self-test, then quits the event loop; main returns 0 after it.
QCoro::Task<> runSelfTest()
{
    auto pass = SelfTest::run();
    co_await std::move(pass);
    QCoreApplication::exit(0);
}

} // namespace

int main(int argc, char** argv)
{
    // Started by the browser with a sign-in redirect: hand it to the running copy and end.
    if (const std::optional<int> status = RedirectHandOver::forwardIfRedirect(argc, argv))
        return *status;
    if (const std::optional<QString> missing = DisplayEnvironment::prepare(SelfTest::requested())) {
        QTextStream(stderr) << *missing << '\n';
        return 1;
    }
    // The web engine needs these before the application exists. Its sandbox cannot run as root.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    if (geteuid() == 0)
        setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    QApplication app(argc, argv);
    PageHost::setFactory(
        [] { return std::make_unique<WebEnginePageHost>(WebEnginePageHost::defaultStorageFolder()); });
    QApplication::setApplicationName(QStringLiteral("Vantorell"));
    QApplication::setOrganizationName(QStringLiteral("Vantorell"));
    if (SelfTest::requested())
        QTimer::singleShot(0, &app, [] { runSelfTest(); });
    const VantorellApp vantorell;
    // The windows open as usual, also while a self-test runs.
    const AppWindows windows(vantorell.model(), vantorell.theme());
    app.exec();
    return 0;
}
