#include "Core/App/AppModel.h"
#include "Core/Delivery/AutoFolder.h"
#include "Core/Editor/EditorModel.h"
#include "Core/Library/LibraryStore.h"
#include "Platform/AudioOutput.h"
#include "Platform/AudioPlayer.h"
#include "Platform/Clock.h"
#include "Views/AutoFolderPanel.h"
#include "Views/ContentView.h"
#include "Views/Editor/EditorView.h"
#include "Views/Editor/EffectControls.h"
#include "Views/MainWindow.h"
#include "Views/SegmentedControl.h"
#include "Views/Style/AppPalette.h"
#include "Views/Style/GlassChip.h"
#include "Views/Style/ThemeStore.h"
#include "Views/ViewKit.h"
#include "Views/Window/FocusRings.h"
#include "Views/Window/WindowHelpers.h"
#include "Views/Window/LibraryFixture.h"
#include "support/Coro.h"

#include <QAbstractAnimation>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QScrollArea>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

// Return and Enter on every kind of control of the library and the editor, in the real window,
// with a sound shown: the control is reached by Tab, shows its ring, and the press does what a
// click does; Space still plays.

namespace {

// Playback on a clock instead of a sound device.
struct SilentPlayers {
    AudioPlayer::OutputFactory previous = AudioPlayer::defaultOutputFactory();
    SilentPlayers()
    {
        AudioPlayer::setDefaultOutputFactory([] { return std::make_unique<ClockAudioOutput>(Clock::system()); });
    }
    ~SilentPlayers() { AudioPlayer::setDefaultOutputFactory(previous); }
};

// The main window with three sounds; the one shown in the editor is a recording of three bursts,
// so the editor suggests parts of it.
struct EditorWindow {
    SilentPlayers players;
    // The suggested parts get no labels, so their chips keep their place once shown.
    LibraryFixture::Model f{LibraryFixture::numbered(2), 2, LibraryStore::Opening::now, [](AppModel::Services& s) {
                                s.classify = [](QString, double, double, int) { return QList<HeardLabel>(); };
                            }};
    QTemporaryDir media;
    std::unique_ptr<MainWindow> window;
    EditorView* editor = nullptr;
    EffectControls* effects = nullptr;
    SoundItem shown;
    QStringList folderChoices; // the auto folder's chooser, called with its prompt

    EditorWindow()
    {
        const auto signal = AudioFixtures::bursts(48000, 3, 0.4, 0.8, 0.6f);
        const QString path = AudioFixtures::writeWav(media.path(), QStringLiteral("Bursts.wav"), 48000, {signal, signal},
                                                     AudioFixtures::Encoding::s16);
        auto importing = f.library->importFile(path, SoundOrigin::imported);
        shown = await(std::move(importing));
        f.model->autoFolder().setChooser([this](const QString& prompt, const QString&) -> std::optional<QString> {
            folderChoices << prompt;
            return std::nullopt;
        });
        window = std::make_unique<MainWindow>(*f.model, new ContentView(*f.model));
        window->show();
        window->activateWindow();
        if (!QTest::qWaitForWindowActive(window.get()))
            return;
        f.model->setSelection(shown.id);
        editor = window->findChild<EditorView*>();
        if (!editor)
            return;
        if (!QTest::qWaitFor([&] { return chip(QStringLiteral("Option 2")) != nullptr; }, 60000))
            return;
        effects = editor->findChild<EffectControls*>();
    }
    ~EditorWindow() { f.model->editor().stop(); }

    EditorModel& model() { return f.model->editor(); }

    // The suggested-part chip whose title has text, if it is shown.
    GlassChip* chip(const QString& text) const
    {
        for (QAbstractButton* b : editor->suggestionChips())
            if (auto* c = qobject_cast<GlassChip*>(b); c && c->title().contains(text))
                return c;
        return nullptr;
    }

    // Presses Tab until target has the focus; false when it never comes.
    bool tabTo(QWidget* target)
    {
        for (int n = 0; n < 200; ++n) {
            QWidget* from = QApplication::focusWidget();
            QTest::keyClick(from ? from : window.get(), Qt::Key_Tab);
            if (QApplication::focusWidget() == target)
                return true;
        }
        return false;
    }
};

using WindowHelpers::key;

int filesIn(const QString& folder)
{
    return int(QDir(folder).entryList(QDir::Files).size());
}

struct Press {
    const char* what;
    std::function<QWidget*()> control;
    int key;
    Qt::KeyboardModifiers modifiers;
    std::function<bool()> done;
};

// Tabs to each control in turn, checks its ring and presses it by the key.
void pressAll(EditorWindow& w, const std::vector<Press>& presses)
{
    for (const Press& p : presses) {
        SCOPED_TRACE(p.what);
        QWidget* control = p.control();
        ASSERT_TRUE(control);
        // The editor has the sound it shows analysed, nothing is at work and nothing moves (a notice
        // sliding in beside the control): the page keeps its picture while the ring is measured.
        ASSERT_TRUE(QTest::qWaitFor([&] {
            const auto selected = w.f.model->selectedItem();
            const QList<QAbstractAnimation*> motions = w.window->findChildren<QAbstractAnimation*>();
            return control->isEnabled() && !w.f.model->isWorking() && w.model().analysis().isReady() && selected
                && w.model().item() && w.model().item()->id == selected->id
                && std::none_of(motions.begin(), motions.end(),
                                [](QAbstractAnimation* a) { return a->state() == QAbstractAnimation::Running; });
        }, 60000));
        ASSERT_TRUE(w.tabTo(control)) << FocusRings::nameOf(control) << " is never reached by Tab";
        const FocusRings::Ring ring = FocusRings::ringOf(*w.window, control);
        EXPECT_TRUE(ring.meetsThreeToOne()) << FocusRings::nameOf(control) << ": " << ring.describe();
        key(p.key, p.modifiers);
        ASSERT_TRUE(QTest::qWaitFor(p.done, 60000)) << FocusRings::nameOf(control) << " was not pressed";
    }
}

} // namespace

// Catches an editor whose controls Return never pressed (Space played instead): the speed and
// voice chips, Reverse, a suggested part, "Add to Library" and "Save to Desktop", by Return and
// by the keypad's Enter; Space on a focused chip still plays and presses nothing.
TEST(EditorButtonKeys, ReturnAndEnterPressEveryKindOfControl)
{
    EditorWindow w;
    ASSERT_TRUE(w.editor && w.effects) << "no editor with suggested parts";
    EditorModel& m = w.model();
    LibraryStore& library = *w.f.library;
    const QString desktop = w.f.model->saveFolder();
    const int savedBefore = filesIn(desktop);
    // Adding a part keeps the part as a sound of its own in place of the whole recording.
    const auto cuts = [&] {
        return std::count_if(library.items().begin(), library.items().end(),
                             [](const SoundItem& item) { return item.origin == SoundOrigin::cut; });
    };
    int optionIndex = -1;
    std::vector<Press> presses = {
        {"speed chip 1.5x", [&] { return w.effects->presetButton(3); }, Qt::Key_Return, {},
         [&] { return m.effects().speed == 1.5; }},
        {"speed chip 0.5x by Enter", [&] { return w.effects->presetButton(0); }, Qt::Key_Enter, Qt::KeypadModifier,
         [&] { return m.effects().speed == 0.5; }},
        {"Reverse on", [&] { return w.effects->reverseSwitch(); }, Qt::Key_Return, {}, [&] { return m.effects().reverse; }},
        {"Reverse off by Enter", [&] { return w.effects->reverseSwitch(); }, Qt::Key_Enter, Qt::KeypadModifier,
         [&] { return !m.effects().reverse; }},
        {"suggested part Option 2",
         [&] {
             GlassChip* chip = w.chip(QStringLiteral("Option 2"));
             optionIndex = int(w.editor->suggestionChips().indexOf(chip));
             return chip;
         },
         Qt::Key_Return, {},
         [&] {
             const CutCandidate c = m.candidates().value(optionIndex);
             return m.marked() == QSet<QUuid>{c.id} && m.start() == c.start;
         }},
    };
    pressAll(w, presses);

    // The voices: the tool picker's arrow shows them, then a chip is pressed.
    auto* picker = w.editor->findChild<SegmentedControl*>();
    ASSERT_TRUE(picker);
    ASSERT_TRUE(w.tabTo(picker));
    key(Qt::Key_Right);
    ASSERT_EQ(w.editor->tool(), EditorView::Tool::voice);
    auto* voices = w.editor->findChild<VoicePicker*>();
    ASSERT_TRUE(voices);
    pressAll(w, {{"voice chip Robot", [&] { return voices->chip(VoiceStyle::robot); }, Qt::Key_Return, {},
                  [&] { return m.effects().voice == VoiceStyle::robot; }}});

    // Space on a focused chip plays the sound and leaves the chip alone.
    key(Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m.isPlaying() || m.isStarting(); }, 60000));
    EXPECT_EQ(m.effects().voice, VoiceStyle::robot);
    m.stop();

    // The sound's actions.
    const QList<GlassButton*> actions = w.editor->actionButtons();
    ASSERT_EQ(actions.size(), 3);
    EXPECT_EQ(actions[0]->text(), QStringLiteral("Add to Library"));
    EXPECT_TRUE(actions[1]->text().startsWith(QStringLiteral("Save to ")));
    pressAll(w, {
                    {"Add to Library", [&] { return actions[0]; }, Qt::Key_Return, {},
                     [&] { return cuts() == 1 && !w.f.model->isWorking(); }},
                    {"Save to Desktop by Enter", [&] { return actions[1]; }, Qt::Key_Enter, Qt::KeypadModifier,
                     [&] { return filesIn(desktop) == savedBefore + 1 && !w.f.model->isWorking(); }},
                });
    QTest::qWait(50);
    EXPECT_EQ(cuts(), 1) << "a press that repeated";
    EXPECT_EQ(filesIn(desktop), savedBefore + 1) << "a press that repeated";
}

// Catches the several-sounds panel's buttons that no key pressed: Return on "Delete" deletes the
// chosen sounds, once.
TEST(EditorButtonKeys, SeveralSoundsPanelButtons)
{
    EditorWindow w;
    ASSERT_TRUE(w.editor);
    const QList<SoundItem> items = w.f.library->items();
    ASSERT_EQ(items.size(), 3);
    w.f.model->setMulti({items[0].id, items[1].id});
    GlassButton* remove = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        for (GlassButton* b : w.editor->multiButtons())
            if (b->text() == QStringLiteral("Delete") && b->isVisible())
                remove = b;
        return remove != nullptr;
    }, 60000));
    pressAll(w, {{"Delete", [&] { return remove; }, Qt::Key_Return, {}, [&] { return w.f.library->items().size() == 1; }}});
    EXPECT_EQ(w.f.library->items().first().id, items[2].id);
}

// Catches the library toolbar's buttons pressed by nothing once a sound is shown: Return and
// Enter on "Add Files" open the file dialog; Return on "Auto Folder" opens its panel with the
// keyboard on the panel's first control, where Return chooses a folder and Escape closes it.
TEST(LibraryToolbarKeys, AddFilesAndAutoFolderWithASoundShown)
{
    EditorWindow w;
    ASSERT_TRUE(w.editor);
    ASSERT_TRUE(w.f.model->editor().item());
    QToolButton* add = nullptr;
    AutoFolderButton* autoFolder = w.window->findChild<AutoFolderButton*>();
    for (QToolButton* button : w.window->findChildren<QToolButton*>())
        if (button->text() == QStringLiteral("Add Files"))
            add = button;
    ASSERT_TRUE(add && autoFolder);

    for (const auto& [code, modifiers] : {std::pair{Qt::Key_Return, Qt::KeyboardModifiers()},
                                          std::pair{Qt::Key_Enter, Qt::KeyboardModifiers(Qt::KeypadModifier)}}) {
        SCOPED_TRACE(code == Qt::Key_Return ? "Return" : "Enter");
        ASSERT_TRUE(w.tabTo(add));
        const FocusRings::Ring ring = FocusRings::ringOf(*w.window, add);
        EXPECT_TRUE(ring.meetsThreeToOne()) << ring.describe();
        int dialogs = 0;
        QTimer closer;
        QObject::connect(&closer, &QTimer::timeout, [&] {
            if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
                ++dialogs;
                dialog->reject();
            }
        });
        closer.start(20);
        key(code, modifiers);
        closer.stop();
        EXPECT_EQ(dialogs, 1) << "the file dialog did not open once";
        w.window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w.window.get()));
    }

    ASSERT_TRUE(w.tabTo(autoFolder));
    const FocusRings::Ring ring = FocusRings::ringOf(*w.window, autoFolder);
    EXPECT_TRUE(ring.meetsThreeToOne()) << ring.describe();
    key(Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return autoFolder->isShowing(); }, 60000));
    auto* panel = autoFolder->popover()->findChild<AutoFolderPanel*>();
    ASSERT_TRUE(panel);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == panel->chooseButton(); }, 60000))
        << FocusRings::nameOf(QApplication::focusWidget());
    key(Qt::Key_Return);
    EXPECT_EQ(w.folderChoices.size(), 1);
    key(Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !autoFolder->isShowing(); }, 60000));
}

// Pictures of a focused speed chip and of the Pitch slider moved by keys, in light and dark.
class ButtonKeysLook : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        ThemeStore::shared().setAppearance(GetParam() ? Appearance::dark : Appearance::light);
        AppPalette::follow(ThemeStore::shared());
    }
};

TEST_P(ButtonKeysLook, FocusedChipAndSliderPictures)
{
    EditorWindow w;
    ASSERT_TRUE(w.editor && w.effects);
    const QString folder = QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../screenshots"));
    QDir().mkpath(folder);
    const QString appearance = GetParam() ? QStringLiteral("dark") : QStringLiteral("light");
    const auto shoot = [&](const QString& name) {
        QCoreApplication::processEvents();
        EXPECT_TRUE(w.window->grab().save(folder + u'/' + name + u'-' + appearance + QStringLiteral(".png")));
    };
    ASSERT_TRUE(w.tabTo(w.effects->presetButton(3)));
    key(Qt::Key_Return);
    shoot(QStringLiteral("keys-speed-chip"));
    QSlider* pitch = w.effects->slider(QStringLiteral("Pitch"));
    ASSERT_TRUE(w.tabTo(pitch));
    for (int n = 0; n < 6; ++n)
        key(Qt::Key_Right);
    EXPECT_EQ(w.effects->valueLabel(QStringLiteral("Pitch"))->text(), QStringLiteral("+6 semitones"));
    shoot(QStringLiteral("keys-pitch-slider"));
}

INSTANTIATE_TEST_SUITE_P(Window, ButtonKeysLook, ::testing::Values(false, true),
                         [](const auto& p) { return p.param ? "Dark" : "Light"; });
