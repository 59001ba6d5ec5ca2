// The quit path of the program's windows, in a program of its own: the main window's close ends
// the event loops of the process.
#include "AI/Gemini/FakePageHost.h"
#include "AI/GeminiBridge.h"
#include "Views/MainWindow.h"
#include "Views/Style/ThemeStore.h"
#include "Views/Window/LibraryFixture.h"

#include <QApplication>
#include <QScopeGuard>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Catches a quit that waits for the web engine: Ctrl+Q pressed while the bridge is being made (the
// engine's start holds the main thread) is handled before the page's first load starts the
// engine's helpers, so the program ends without waiting for them.
TEST(AppWindowsTest, QuitDuringTheEnginesStartLoadsNoPage)
{
    LibraryFixture::Model f({LibraryFixture::sound(QStringLiteral("Door"), 1.0, {})}, 1,
                            LibraryStore::Opening::inBackground);
    FakePageHost* host = nullptr;
    PageHost::setFactory([&host] {
        auto made = std::make_unique<FakePageHost>();
        host = made.get();
        // The key press that came while the engine started waits in the queue.
        QMetaObject::invokeMethod(qApp, &QApplication::closeAllWindows, Qt::QueuedConnection);
        return made;
    });
    // The factory refers to this test's locals: it goes however the test ends.
    const auto restore = qScopeGuard([] { PageHost::setFactory({}); });
    {
        AppWindows windows(*f.model, ThemeStore::shared());
        QPointer<MainWindow> window = windows.mainWindow();
        EXPECT_TRUE(QTest::qWaitFor([&] { return host != nullptr; }, 60000)) << "the bridge is made once the library is read";
        EXPECT_TRUE(QTest::qWaitFor([&] { return !window || !window->isVisible(); }, 60000));
        QTest::qWait(50);
        ASSERT_NE(host, nullptr);
        EXPECT_TRUE(host->loads.isEmpty()) << "the page's first load started after the window closed";
        EXPECT_TRUE(f.model->gemini().status().is(GeminiBridge::Status::Kind::idle));
    }
}

} // namespace
