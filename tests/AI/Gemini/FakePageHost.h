#pragma once

#include "Platform/PageHost.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <optional>
#include <vector>

// A page host that plays a scripted page: it answers the bridge's scripts from the fields below,
// finishes loads at once (unless told not to) and lets the test post messages as the page.
class FakePageHost final : public PageHost {
public:
    // The page as the probe script reports it.
    QString host = QStringLiteral("gemini.google.com");
    bool hasInput = true;
    bool signInLink = false;
    bool emailField = false;
    bool passwordField = false;
    QString text;
    QString account;

    QVariant typeAnswer = QStringLiteral("typed");
    QVariant sendAnswer = QStringLiteral("sent");
    QVariant reportAnswer = QStringLiteral("Page: x");
    // Scripts fail instead of answering; or never answer at all.
    bool scriptsFail = false;
    bool scriptsHang = false;
    bool finishLoads = true;
    // Called after each load, to change the page it shows.
    std::function<void(const QUrl&)> onLoad;
    // Called when the send script runs (the page starts making media).
    std::function<void()> onSend;

    QList<QUrl> loads;
    QStringList scripts;
    int probes = 0;
    int clears = 0;
    int parks = 0;
    struct DocumentScript {
        QString name;
        QString source;
        QStringList patterns;
    };
    std::vector<DocumentScript> documentScripts;
    std::vector<std::function<void(ScriptResult)>> hanging;

    void load(const QUrl& address) override
    {
        loads << address;
        url_ = address;
        if (onLoad)
            onLoad(address);
        if (finishLoads)
            emit loadEnded(true);
    }
    void finish() { emit loadEnded(true); }
    QUrl url() const override { return url_; }
    void setUrl(const QUrl& u) { url_ = u; }

    void runScript(const QString& source, std::function<void(ScriptResult)> done) override
    {
        scripts << source;
        if (scriptsHang) {
            hanging.push_back(std::move(done));
            return;
        }
        if (scriptsFail) {
            done({false, {}, QStringLiteral("failed")});
            return;
        }
        done({true, answer(source), {}});
    }

    QVariant answer(const QString& source)
    {
        if (source.contains(QLatin1String("JSON.stringify({"))) {
            ++probes;
            QJsonObject o{{"host", host},          {"url", ""},
                          {"title", ""},           {"hasInput", hasInput},
                          {"signInLink", signInLink}, {"emailField", emailField},
                          {"passwordField", passwordField}, {"account", account},
                          {"text", text}};
            return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
        }
        if (source.startsWith(QLatin1String("(function (text)")))
            return typeAnswer;
        if (source.contains(QLatin1String("\"no-send\""))) {
            if (onSend)
                onSend();
            return sendAnswer;
        }
        if (source.contains(QLatin1String("Media elements: ")))
            return reportAnswer;
        if (source == QLatin1String("location.host"))
            return host;
        return {};
    }

    int count(const QString& script) const { return int(scripts.count(script)); }

    void addDocumentScript(const QString& name, const QString& source, const QStringList& urlPatterns) override
    {
        for (auto& s : documentScripts)
            if (s.name == name) {
                s = {name, source, urlPatterns};
                return;
            }
        documentScripts.push_back({name, source, urlPatterns});
    }
    void clearAllData(std::function<void()> done) override
    {
        ++clears;
        done();
    }
    // Set by a test: the last load could not reach its page.
    QString failure;
    QString loadError() const override { return failure; }
    bool secure = true;
    bool isSecure() const override { return secure && url_.scheme() == QLatin1String("https"); }
    QObject* viewObject = nullptr;
    QObject* view() override { return viewObject; }
    void park() override { ++parks; }

    // Posts body as Gemini's main frame (or as another frame or page).
    void post(const QVariantMap& body, bool mainFrame = true, std::optional<QUrl> page = std::nullopt)
    {
        emit messageReceived(body, mainFrame, page.value_or(url_));
    }

private:
    QUrl url_;
};
