/*
 * Chooses which page host callers get: the one built by the installed factory, or an inert one
 * that answers without loading anything. The factory is read at each make(), so installing one
 * affects only hosts made later.
 */
#include "Platform/PageHost.h"

#include <QTimer>

namespace {

// Loads nothing: every load ends at once as failed and every script fails.
class InertPageHost final : public PageHost {
public:
    void load(const QUrl& address) override
    {
        url_ = address;
        // The zero timer emits from the event loop, after load() has returned, and is dropped if
        // the host is destroyed first.
        QTimer::singleShot(0, this, [this] { emit loadEnded(false); });
    }
    QUrl url() const override { return url_; }
    void runScript(const QString&, std::function<void(ScriptResult)> done) override
    {
        QTimer::singleShot(0, this, [done = std::move(done)] {
            done({false, {}, QStringLiteral("No web engine in this build.")});
        });
    }
    void addDocumentScript(const QString&, const QString&, const QStringList&) override {}
    void clearAllData(std::function<void()> done) override { QTimer::singleShot(0, this, std::move(done)); }
    QObject* view() override { return nullptr; }
    void park() override {}

private:
    QUrl url_;
};

std::function<std::unique_ptr<PageHost>()>& factory()
{
    // Built on first use, so static initialization order does not matter.
    static std::function<std::unique_ptr<PageHost>()> f;
    return f;
}

} // namespace

std::unique_ptr<PageHost> PageHost::make()
{
    if (factory())
        return factory()();
    return std::make_unique<InertPageHost>();
}

void PageHost::setFactory(std::function<std::unique_ptr<PageHost>()> f)
{
    factory() = std::move(f);
}
