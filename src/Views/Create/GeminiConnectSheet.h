#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

class AccountServices;
class Clock;
class GeminiBridge;
class GlassButton;
class QLabel;
class QVBoxLayout;
class SymbolLabel;

// The sheet in which the user signs in to Gemini: the bridge's own web page between a header,
// an address line and a banner for the current step, above a strip with help for passwords.
// While shown it opens the sign-in with the e-mail of the user's Google account, checks the page
// every 1.5 s and, once Gemini is usable, shows the confirmation for a second and calls done.
// Hidden, it gives the page back to the bridge's hidden home.
class GeminiConnectSheet : public QWidget {
    Q_OBJECT
public:
    GeminiConnectSheet(GeminiBridge& bridge, AccountServices& accounts, std::function<void()> done,
                       Clock& clock, QWidget* parent = nullptr);
    ~GeminiConnectSheet() override;

    // The address line's symbol ("lock.fill" or "globe") and text, for tests.
    QString addressSymbol() const;
    QString addressText() const;
    // The banner's main line; empty when there is no banner.
    QString bannerText() const;
    // Why the page could not be reached, as the sheet says it in place of the engine's own error
    // page; empty while a page shows.
    QString pageFailure() const;
    // Whether the green lock belongs beside a page at host: Google's own domain or one under it.
    static bool isGoogleHost(const QString& host);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void updateFromBridge();
    void updateBanner();
    void updateAddress();
    void updatePage();
    void embedPage();
    void paste();
    QCoro::Task<> watch(quint64 run);
    QCoro::Task<> sleep(qint64 ms);
    QCoro::Task<> addAnotherAccount();

    GeminiBridge& bridge_;
    AccountServices& accounts_;
    std::function<void()> done_;
    Clock& clock_;
    struct Sleep;
    std::shared_ptr<Sleep> sleeping_; // the watch's pause, woken early when the sheet goes
    quint64 run_ = 0;
    bool watching_ = false;

    SymbolLabel* address_ = nullptr;
    QWidget* banner_ = nullptr;
    QVBoxLayout* bannerLayout_ = nullptr;
    QString bannerText_;
    QVBoxLayout* pageLayout_ = nullptr;
    QPointer<QWidget> page_;
    QLabel* noPage_ = nullptr;
    QWidget* failurePanel_ = nullptr;
    QLabel* failureText_ = nullptr;
    QString loadError_; // of the last page load that ended
};
