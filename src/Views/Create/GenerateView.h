#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

class AccountServices;
class AppModel;
class GeminiBridge;
class GlassButton;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class SegmentedControl;
class Toggle;

// The Create screen: a chat in which the user asks for a sound effect or a piece of music, in
// free mode through the user's own Gemini page or in credits mode through the cloud service.
class GenerateView : public QWidget {
    Q_OBJECT
public:
    struct Idea {
        bool soundEffect;
        QString text;
    };
    // The seven ideas the main window shows.
    static QList<Idea> defaultIdeas();

    GenerateView(AppModel& model, GeminiBridge& bridge, AccountServices& accounts, QList<Idea> ideas,
                 QWidget* parent = nullptr);
    ~GenerateView() override;

    QString prompt() const;
    void setPrompt(const QString& text);
    bool soundEffect() const { return soundEffect_; }
    void setSoundEffect(bool on);
    bool fullSong() const { return fullSong_; }

    // The trimmed prompt is not empty, no long action runs, and the keyring has answered.
    bool canSend() const;
    // Credits mode before the keyring has said whether a session is stored: neither sending nor
    // offering a sign-in.
    bool waitingForKeyring() const;
    // The current mode can make something: a cloud session, or a Gemini page that is not asking
    // for a sign-in, a welcome step or another account.
    bool connected() const;
    // Sends the prompt when connected; otherwise opens the matching sign-in and keeps the prompt.
    void send();

    // For tests: the pieces of the screen.
    QPlainTextEdit* promptField() const { return field_; }
    QWidget* conversation() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildHeader(QVBoxLayout* column);
    void buildComposer(QVBoxLayout* column);
    void scheduleRebuild();
    void rebuild();
    void updateHeader();
    void updateComposer();
    void scrollToEnd();
    void chooseIdea(const Idea& idea);

    AppModel& model_;
    GeminiBridge& bridge_;
    AccountServices& accounts_;
    QList<Idea> ideas_;
    bool soundEffect_ = true;
    bool fullSong_ = false;
    bool rebuildPending_ = false;
    bool followEnd_ = true;
    int lastMessageCount_ = 0;

    GlassButton* mode_ = nullptr;
    QLabel* credits_ = nullptr;
    QPushButton* disconnect_ = nullptr;
    GlassButton* newChat_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* content_ = nullptr;
    QVBoxLayout* entries_ = nullptr;
    SegmentedControl* kind_ = nullptr;
    Toggle* fullSongSwitch_ = nullptr;
    QPlainTextEdit* field_ = nullptr;
    GlassButton* sendButton_ = nullptr;
};
