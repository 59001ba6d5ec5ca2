#include "Core/Editor/EditorModel.h"
#include "Platform/AudioOutput.h"
#include "Platform/AudioPlayer.h"
#include "Views/DragSource.h"
#include "Views/HeldPointer.h"
#include "Views/Editor/EditorView.h"
#include "Views/Editor/EffectControls.h"
#include "Views/Editor/ViewFixtures.h"
#include "Views/Editor/WaveformEditor.h"
#include "Views/Style/GlassChip.h"
#include "Views/ViewKit.h"
#include "Views/Window/LibraryFixture.h"
#include "support/Coro.h"
#include "support/FileSizeLimit.h"
#include "support/PoolGate.h"
#include "support/Still.h"

#include <QApplication>
#include <QClipboard>
#include <QDrag>
#include <QMimeData>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QStackedWidget>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

using LibraryFixture::Sound;

CutCandidate candidate(bool best, bool whole, std::optional<QString> label)
{
    CutCandidate c;
    c.id = QUuid::createUuid();
    c.isBest = best;
    c.isWhole = whole;
    c.label = std::move(label);
    return c;
}

TEST(EditorViewText, CandidateTitlesAndWhenTheRowShows)
{
    EXPECT_EQ(EditorView::title(candidate(true, false, QStringLiteral("Door knock")), 0),
              QStringLiteral("Best match · Door knock"));
    EXPECT_EQ(EditorView::title(candidate(false, true, std::nullopt), 1), QStringLiteral("Whole sound"));
    EXPECT_EQ(EditorView::title(candidate(false, false, QString()), 2), QStringLiteral("Option 3 · "));
    CutCandidate one = candidate(true, false, std::nullopt);
    one.end = 1.96;
    EXPECT_FALSE(EditorView::showsSuggestions({one}, 2.0));
    one.end = 1.90;
    EXPECT_TRUE(EditorView::showsSuggestions({one}, 2.0));
    EXPECT_FALSE(EditorView::showsSuggestions({}, 2.0));
    EXPECT_DOUBLE_EQ(EditorView::maxFade(1.0, 4.0), 1.5);
    EXPECT_DOUBLE_EQ(EditorView::maxFade(1.0, 1.12), 0.1);
    EXPECT_DOUBLE_EQ(EditorView::maxFade(4.0, 1.0), 0.1);
    EXPECT_EQ(EditorView::toolFromString(QStringLiteral("Voice")), EditorView::Tool::voice);
    EXPECT_EQ(EditorView::toolFromString(QStringLiteral("voice")), std::nullopt);
}

TEST(EditorViewText, CreditAndSourceRules)
{
    struct Case {
        const char* license;
        bool credit;
    };
    for (const Case& c : {Case{"CC BY", true}, Case{"CC BY-SA", true}, Case{"cc by 4.0", true}, Case{"CC0", false},
                          Case{"Public domain", false},
                          Case{"BY-NC", true}, Case{"BY-ND", true}, Case{"public domain", false}})
        EXPECT_EQ(EditorView::needsCredit(QString::fromLatin1(c.license)), c.credit) << c.license;
    struct Link {
        std::optional<QString> page;
        bool shown;
    };
    for (const Link& l : {Link{QStringLiteral("https://freesound.org/s/1/"), true}, Link{QStringLiteral("http://a.b/c"), true},
                          Link{QStringLiteral("javascript:alert(1)"), false}, Link{QStringLiteral("file:///etc/passwd"), false},
                          Link{QStringLiteral("https:///nohost"), false}, Link{QString(), false}, Link{std::nullopt, false}})
        EXPECT_EQ(EditorView::sourceLink(l.page).has_value(), l.shown) << l.page.value_or(QStringLiteral("(none)")).toStdString();
}

// Players play silently in real time, as without a sound device they would not start.
struct SilentPlayers {
    AudioPlayer::OutputFactory previous = AudioPlayer::defaultOutputFactory();
    SilentPlayers()
    {
        AudioPlayer::setDefaultOutputFactory([] { return std::make_unique<ClockAudioOutput>(Clock::system()); });
    }
    ~SilentPlayers() { AudioPlayer::setDefaultOutputFactory(previous); }
};

class EditorViewTest : public ::testing::Test {
protected:
    SilentPlayers players;
    LibraryFixture::Model f{{LibraryFixture::sound(QStringLiteral("IMG_2231"), 2.0, {QStringLiteral("door")}),
                             LibraryFixture::sound(QStringLiteral("Rain"), 1.0, {}, QStringLiteral("CC BY-SA"),
                                                   QStringLiteral("https://example.org/rain"), QStringLiteral("Ana")),
                             LibraryFixture::sound(QStringLiteral("Wind"), 1.0, {}, QStringLiteral("Public domain"))},
                            3};
    std::unique_ptr<QWidget> window;
    EditorView* view = nullptr;
    void SetUp() override
    {
        window = std::make_unique<QWidget>();
        window->resize(800, 900);
        auto* layout = new QVBoxLayout(window.get());
        view = new EditorView(*f.model, EditorView::Hooks{{}, {}, {}, &f.workspace}, window.get());
        layout->addWidget(view);
        window->show();
        QApplication::setActiveWindow(window.get());
    }
    void open(int index)
    {
        f.model->setSelection(f.library->items().at(index).id);
        QCoreApplication::processEvents();
    }
};

TEST_F(EditorViewTest, NameFieldCommitRules)
{
    open(1);
    ASSERT_EQ(view->page(), QStringLiteral("single"));
    NameField* field = view->nameField();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text(), QStringLiteral("Rain"));
    // Return saves the trimmed text and marks it chosen.
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("  Heavy rain  "));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(f.library->items().at(1).name, QStringLiteral("Heavy rain"));
    EXPECT_EQ(f.library->items().at(1).nameIsAuto, false);
    EXPECT_EQ(field->text(), QStringLiteral("Heavy rain"));
    // An empty text goes back to the stored name on losing the focus.
    field->setFocus();
    field->clear();
    field->clearFocus();
    EXPECT_EQ(field->text(), QStringLiteral("Heavy rain"));
    EXPECT_EQ(f.library->items().at(1).name, QStringLiteral("Heavy rain"));
    // A draft is saved when another sound replaces the field.
    field->setFocus();
    field->setText(QStringLiteral("Storm"));
    open(2);
    EXPECT_EQ(f.library->items().at(1).name, QStringLiteral("Storm"));
    EXPECT_EQ(view->nameField()->text(), QStringLiteral("Wind"));
}

TEST_F(EditorViewTest, SuggestionLineInItsThreeForms)
{
    open(2);
    f.model->editor().setSmartSuggestion(std::nullopt);
    EXPECT_EQ(view->suggestionForm(), QStringLiteral("suggest"));
    f.model->editor().setSmartSuggestion(EditorModel::SmartSuggestion{QString(), {}});
    EXPECT_EQ(view->suggestionForm(), QStringLiteral("unknown"));
    f.model->editor().setSmartSuggestion(EditorModel::SmartSuggestion{
        QStringLiteral("Wind gust"), {"wind", "air", "gust", "storm", "outdoor"}});
    EXPECT_EQ(view->suggestionForm(), QStringLiteral("use"));
    const auto tags = view->suggestionLine()->findChildren<QLabel*>();
    bool found = false;
    for (QLabel* l : tags)
        found |= l->text() == QStringLiteral("wind · air · gust · storm");
    EXPECT_TRUE(found);
    QTest::mouseClick(view->suggestionLine()->findChild<QAbstractButton*>(QStringLiteral("dismiss")), Qt::LeftButton);
    EXPECT_FALSE(f.model->editor().smartSuggestion().has_value());
    EXPECT_EQ(view->suggestionForm(), QStringLiteral("suggest"));
}

TEST_F(EditorViewTest, ProvenanceBranchesAndCopyCredit)
{
    open(0);
    EXPECT_FALSE(view->provenance()->isVisibleTo(view)) << "no licence, no line";
    open(1);
    EXPECT_TRUE(view->provenance()->isVisibleTo(view));
    EXPECT_EQ(view->provenanceText(), QStringLiteral("CC BY-SA · free to use, but credit the creator"));
    ASSERT_NE(view->copyCreditButton(), nullptr);
    ASSERT_NE(view->sourceButton(), nullptr);
    QApplication::clipboard()->setText(QStringLiteral("old"));
    QTest::mouseClick(view->copyCreditButton(), Qt::LeftButton);
    EXPECT_EQ(QApplication::clipboard()->text(), f.library->items().at(1).creditLine());
    ASSERT_TRUE(f.model->notice().has_value());
    EXPECT_EQ(f.model->notice()->text, QStringLiteral("Credit copied. Paste it in your video description."));
    QTest::mouseClick(view->sourceButton(), Qt::LeftButton);
    ASSERT_EQ(f.workspace.webPages.size(), 1u);
    EXPECT_EQ(f.workspace.webPages[0], QUrl(QStringLiteral("https://example.org/rain")));
    open(2);
    EXPECT_EQ(view->provenanceText(), QStringLiteral("Public domain · free for commercial use, no credit needed"));
    EXPECT_EQ(view->copyCreditButton(), nullptr);
    EXPECT_EQ(view->sourceButton(), nullptr);
}

TEST_F(EditorViewTest, ActionLabelsFollowThePartsAndTheSaveFolder)
{
    open(2);
    EXPECT_EQ(view->addTitle(), QStringLiteral("Add to Library"));
    EXPECT_EQ(view->saveTitle(), QStringLiteral("Save to ") + QFileInfo(f.model->saveFolder()).fileName());
    EXPECT_EQ(view->dragTitle(), QStringLiteral("Wind"));
    EXPECT_TRUE(view->dragSubtitle().startsWith(QStringLiteral("Drag into ")));
    QDir().mkpath(f.dir.filePath(QStringLiteral("Out")));
    f.model->setSaveFolderPath(f.dir.filePath(QStringLiteral("Out")));
    EXPECT_EQ(view->saveTitle(), QStringLiteral("Save to Out"));
}

TEST_F(EditorViewTest, SpacePlaysOnlyOutsideText)
{
    open(2);
    EditorModel& editor = f.model->editor();
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor.analysis().isReady(); }, 60000));
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QKeyEvent altSpace(QEvent::KeyPress, Qt::Key_Space, Qt::AltModifier, QStringLiteral(" "));
    view->playButton()->setFocus();
    EXPECT_FALSE(view->handleKey(&altSpace));
    EXPECT_TRUE(view->handleKey(&space));
    EXPECT_TRUE(QTest::qWaitFor([&] { return editor.isPlaying(); }, 60000));
    EXPECT_TRUE(view->handleKey(&space));
    EXPECT_FALSE(editor.isPlaying());
    // In the name field a space is typed, and Escape ends the edit without going further.
    view->nameField()->setFocus();
    EXPECT_FALSE(view->handleKey(&space));
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    EXPECT_TRUE(view->handleKey(&escape));
    EXPECT_FALSE(view->nameField()->hasFocus());
    // Another section: space is passed on.
    f.model->setSection(AppSection::studio);
    EXPECT_FALSE(view->handleKey(&space));
}

TEST_F(EditorViewTest, EmptyStateAndMultiPanel)
{
    f.model->setSelection(std::nullopt);
    QCoreApplication::processEvents();
    EXPECT_EQ(view->page(), QStringLiteral("empty"));
    const QList<SoundItem> all = f.library->items();
    f.model->setMulti({all[0].id, all[1].id});
    EXPECT_EQ(view->page(), QStringLiteral("multi"));
    EXPECT_EQ(view->multiRows().size(), 2);
    EXPECT_TRUE(view->multiMoreText().isEmpty());
    QStringList buttons;
    for (GlassButton* b : view->multiButtons())
        buttons << b->text();
    EXPECT_EQ(buttons, (QStringList{QStringLiteral("Smart Rename"),
                                    QStringLiteral("Save to ") + QFileInfo(f.model->saveFolder()).fileName(),
                                    QStringLiteral("Delete")}));
}

TEST(EditorViewMulti, EightRowsAndTheRest)
{
    LibraryFixture::Model f{LibraryFixture::numbered(20), 0};
    EditorView view(*f.model);
    view.resize(800, 900);
    view.show();
    struct Case {
        int selected;
        int rows;
        QString more;
    };
    for (const Case& c : {Case{8, 8, QString()}, Case{9, 8, QStringLiteral("and 1 more")},
                          Case{20, 8, QStringLiteral("and 12 more")}}) {
        QSet<QUuid> ids;
        for (int i = 0; i < c.selected; ++i)
            ids.insert(f.library->items().at(i).id);
        f.model->setMulti(ids);
        EXPECT_EQ(view.multiRows().size(), c.rows) << c.selected;
        EXPECT_EQ(view.multiMoreText(), c.more) << c.selected;
    }
}

} // namespace

namespace {

// A recording of separate bursts gets suggested parts: one chip each, best first, and the
// "Whole file" chip last, which selects everything and keeps no part.
TEST(EditorViewChips, SuggestedPartsAndTheWholeFileChip)
{
    SilentPlayers players;
    LibraryFixture::Model f;
    QTemporaryDir media;
    const auto signal = AudioFixtures::bursts(48000, 3, 0.4, 0.8, 0.6f);
    const QString path = AudioFixtures::writeWav(media.path(), QStringLiteral("bursts.wav"), 48000, {signal, signal},
                                                 AudioFixtures::Encoding::s16);
    auto importing = f.library->importFile(path, SoundOrigin::imported);
    const SoundItem item = await(std::move(importing));
    EditorView view(*f.model);
    view.resize(800, 900);
    view.show();
    f.model->setSelection(item.id);
    EditorModel& editor = f.model->editor();
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor.candidates().size() >= 2 && view.suggestionChips().size() >= 3; }, 60000));
    const QList<QAbstractButton*> chips = view.suggestionChips();
    ASSERT_EQ(chips.size(), editor.candidates().size() + 1);
    auto* first = static_cast<GlassChip*>(chips.first());
    EXPECT_TRUE(first->title().contains(QStringLiteral("Best match"))) << first->title().toStdString();
    bool hint = false;
    for (QLabel* label : view.findChildren<QLabel*>())
        hint = hint || label->text() == QStringLiteral("Ctrl+click to pick several");
    EXPECT_TRUE(hint);
    auto* whole = static_cast<GlassChip*>(chips.last());
    EXPECT_EQ(whole->title(), QStringLiteral("Whole file"));
    EXPECT_EQ(whole->detail(), QString::asprintf("%.2fs", editor.duration()));
    QTest::mouseClick(whole, Qt::LeftButton);
    EXPECT_TRUE(editor.marked().isEmpty());
    EXPECT_DOUBLE_EQ(editor.start(), 0.0);
    EXPECT_NEAR(editor.end(), editor.duration(), 1e-9);
    EXPECT_FALSE(whole->isSelected());
}

// Catches option numbers that count the "Whole sound" chip: with the trimmed whole sound ranked
// sixth of seven (the classifier hears a thud in it and speech in the last burst), the row read
// Option 2 … Option 5, "Whole sound · Thud", Option 7.
TEST(EditorViewChips, OptionsAreNumberedWithoutTheWholeSound)
{
    const ProgramLook look;
    SilentPlayers players;
    // Six bursts, the first at 0.8 s, one every 1.2 s: the last one starts at 6.8 s.
    const auto hear = [](QString, double start, double end, int) {
        if (end - start > 3)
            return QList<HeardLabel>{{QStringLiteral("thud"), 0.5}};
        if (start > 6)
            return QList<HeardLabel>{{QStringLiteral("speech"), 0.9}};
        return QList<HeardLabel>{{QStringLiteral("knock"), 0.9}};
    };
    LibraryFixture::Model f({}, 1, LibraryStore::Opening::now, [&](AppModel::Services& s) { s.classify = hear; });
    QTemporaryDir dir;
    const auto signal = AudioFixtures::bursts(48000, 6, 0.4, 0.8, 0.6f);
    const QString path = AudioFixtures::writeWav(dir.path(), QStringLiteral("bursts.wav"), 48000, {signal, signal},
                                                 AudioFixtures::Encoding::s16);
    const SoundItem item = await(f.library->importFile(path, SoundOrigin::imported));
    EditorView view(*f.model);
    view.resize(1100, 900);
    view.show();
    f.model->setSelection(item.id);
    EditorModel& editor = f.model->editor();
    const auto labelled = [&] {
        return editor.candidates().size() == 7
            && std::all_of(editor.candidates().begin(), editor.candidates().end(),
                           [](const CutCandidate& c) { return c.label.has_value(); });
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return labelled() && view.suggestionChips().size() == 8; }, 60000))
        << editor.candidates().size();
    QStringList titles;
    for (QAbstractButton* chip : view.suggestionChips())
        titles << static_cast<GlassChip*>(chip)->title().remove(QStringLiteral("✓ "));
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Best match · Knock"), QStringLiteral("Option 2 · Knock"),
                                   QStringLiteral("Option 3 · Knock"), QStringLiteral("Option 4 · Knock"),
                                   QStringLiteral("Option 5 · Knock"), QStringLiteral("Whole sound · Thud"),
                                   QStringLiteral("Option 6 · Speech"), QStringLiteral("Whole file")}))
        << titles.join(QStringLiteral(" | ")).toStdString();
    look.screenshots(view, QStringLiteral("editor-option-chips"));
}

} // namespace

namespace {

// The drag tile is covered by its drag source at every size, and dragging it stages the picked
// part as a file.
TEST(EditorViewDrag, TheTileDragsThePickedPart)
{
    SilentPlayers players;
    LibraryFixture::Model f{{LibraryFixture::sound(QStringLiteral("Door"), 1.0, {})}, 1};
    EditorView view(*f.model);
    view.resize(800, 900);
    view.show();
    f.model->setSelection(f.library->items().first().id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.model->editor().analysis().isReady(); }, 60000));
    view.resize(1000, 900);
    ASSERT_TRUE(waitUntilStill(view));
    auto* source = view.dragTile()->findChild<DragSource*>(QStringLiteral("dragSource"));
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->geometry(), view.dragTile()->rect());
    QList<QUrl> dragged;
    DragSource::setRunner([&](QDrag* drag, Qt::DropActions) { dragged = drag->mimeData()->urls(); });
    // The tile scrolled into the window, where a pointer reaches it.
    for (QScrollArea* area : view.findChildren<QScrollArea*>())
        if (area->isAncestorOf(source))
            area->ensureWidgetVisible(source);
    ASSERT_TRUE(waitUntilStill(view));
    ASSERT_TRUE(view.rect().contains(QRect(source->mapTo(&view, QPoint(20, 20)), QSize(41, 11))));
    HeldPointer pointer(&view);
    pointer.press(source, QPoint(20, 20));
    pointer.move(source, QPoint(60, 30));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !dragged.isEmpty(); }, 20000));
    pointer.release(source, QPoint(60, 30));
    DragSource::setRunner({});
    ASSERT_EQ(dragged.size(), 1);
    EXPECT_TRUE(dragged.first().isLocalFile());
    EXPECT_TRUE(QFileInfo::exists(dragged.first().toLocalFile()));
}

} // namespace

namespace {

// The scroll area of the editor's page around a widget on it.
QScrollArea* pageAround(QWidget* widget)
{
    for (QWidget* w = widget->parentWidget(); w; w = w->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(w); area && area->verticalScrollBar()->maximum() > 0)
            return area;
    return nullptr;
}

class EditorViewInput : public ::testing::Test {
protected:
    SilentPlayers players;
    LibraryFixture::Model f{{LibraryFixture::sound(QStringLiteral("Door"), 4.0, {})}, 1};
    std::unique_ptr<QWidget> window;
    EditorView* view = nullptr;
    void SetUp() override
    {
        window = std::make_unique<QWidget>();
        window->resize(760, 420); // shorter than the page, which scrolls
        auto* layout = new QVBoxLayout(window.get());
        view = new EditorView(*f.model, EditorView::Hooks{{}, {}, {}, &f.workspace}, window.get());
        layout->addWidget(view);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        f.model->setSelection(f.library->items().first().id);
        ASSERT_TRUE(QTest::qWaitFor([&] { return f.model->editor().analysis().isReady(); }, 60000));
        QCoreApplication::processEvents();
    }
};

// Catches the wheel stopping the page over an effect slider and moving it ("+0 dB" to "-0 dB",
// Reset turned on), the wheel over the waveform never reaching the page, and a click on a
// slider's track that barely moves it; a slider with the focus still takes the wheel.
TEST_F(EditorViewInput, TheWheelScrollsThePageOverSlidersAndTheWave)
{
    auto* controls = view->findChild<EffectControls*>();
    ASSERT_TRUE(controls);
    QSlider* volume = controls->slider(QStringLiteral("Volume"));
    QScrollArea* page = pageAround(volume);
    ASSERT_TRUE(page) << "the page must be taller than the window";
    QScrollBar* bar = page->verticalScrollBar();

    struct Case {
        const char* what;
        QWidget* under;
    };
    auto* wave = view->findChild<WaveformEditor*>();
    ASSERT_TRUE(wave);
    for (const Case& c : {Case{"slider", volume}, Case{"waveform", wave->scrollArea()->viewport()}}) {
        page->ensureWidgetVisible(c.under, 0, 10);
        const int before = bar->value();
        const int sliderBefore = volume->value();
        const qreal waveBefore = wave->scrollX();
        const QPoint angle(0, before < bar->maximum() ? -120 : 120);
        wheelOver(c.under, c.under->rect().center(), angle);
        EXPECT_NE(bar->value(), before) << c.what;
        EXPECT_EQ(volume->value(), sliderBefore) << c.what;
        EXPECT_EQ(wave->scrollX(), waveBefore) << c.what;
        EXPECT_TRUE(f.model->editor().effects().isNeutral()) << c.what;
    }

    // A click near the right end of the track takes the handle there (the range is -24 … 12 dB).
    page->ensureWidgetVisible(volume, 0, 10);
    QTest::mouseClick(volume, Qt::LeftButton, {}, QPoint(volume->width() * 9 / 10, volume->height() / 2));
    EXPECT_GT(f.model->editor().effects().gainDb, 5.0);
    // Now it has the focus, and the wheel is its own.
    ASSERT_TRUE(volume->hasFocus());
    const double clicked = f.model->editor().effects().gainDb;
    const int before = bar->value();
    wheelOver(volume, volume->rect().center(), QPoint(0, -120));
    EXPECT_NE(f.model->editor().effects().gainDb, clicked);
    EXPECT_EQ(bar->value(), before);
}

// Catches a slider just dragged (so it keeps the focus) taking the wheel from the page when the
// page's own scrolling brings it under the pointer, the way a hand scrolls: flicks with rests
// longer than a gesture (the Volume handle moved while the page stopped), a trackpad's phased
// flicks, long rests, one unbroken run. Only a click or a key on the slider after the page last
// scrolled hands it the wheel, and its value line follows what the wheel does.
TEST_F(EditorViewInput, TheWheelStaysThePagesWhenASliderScrollsUnderThePointer)
{
    auto* controls = view->findChild<EffectControls*>();
    ASSERT_TRUE(controls);
    QSlider* volume = controls->slider(QStringLiteral("Volume"));
    QLabel* volumeValue = controls->valueLabel(QStringLiteral("Volume"));
    QScrollArea* page = pageAround(volume);
    ASSERT_TRUE(page && volumeValue);
    QScrollBar* bar = page->verticalScrollBar();
    const auto shownRight = [&] {
        return volumeValue->text() == EffectControls::volumeText(f.model->editor().effects().gainDb);
    };

    struct Hand {
        const char* what;
        bool phases;
        quint64 restMs;
    };
    const Hand hands[] = {{"flicks with rests", false, 700},
                          {"trackpad flicks", true, 700},
                          {"long rests", false, 5000},
                          {"one unbroken run", false, 0}};
    for (const Hand& h : hands) {
        SCOPED_TRACE(h.what);
        // The slider has the focus before the page is scrolled by code: a layout still settling
        // keeps the focus in view, and would take the page back to a control the user had left.
        volume->setFocus(Qt::OtherFocusReason);
        QCoreApplication::processEvents();
        // The slider in the lower part of the page's view, with room to scroll on.
        page->ensureWidgetVisible(volume, 0, 10);
        const int lowered =
            volume->mapTo(page->viewport(), volume->rect().center()).y() - page->viewport()->height() * 3 / 4;
        bar->setValue(bar->value() + lowered);
        QCoreApplication::processEvents();

        // A real drag of the handle: the slider now has the focus.
        const QPoint from = handleCentre(volume);
        const int before = volume->value();
        QTest::mousePress(volume, Qt::LeftButton, {}, from);
        QTest::mouseMove(volume, from + QPoint(10, 0));
        QTest::mouseMove(volume, from + QPoint(24, 0));
        QTest::mouseRelease(volume, Qt::LeftButton, {}, from + QPoint(24, 0));
        ASSERT_TRUE(volume->hasFocus());
        const int dragged = volume->value();
        ASSERT_NE(dragged, before) << "the drag moved nothing";
        ASSERT_TRUE(shownRight());

        // The pointer rests above the slider, off it, and the hand scrolls the page down until
        // the slider comes under the pointer, and then one flick more.
        const QPoint rest = volume->mapTo(window.get(), volume->rect().center()) - QPoint(0, 70);
        ASSERT_NE(window->childAt(rest), volume);
        WheelHand hand{h.phases, h.restMs};
        int flicksOver = 0;
        for (int i = 0; i < 100 && flicksOver < 2 && bar->value() < bar->maximum(); ++i) {
            const bool over = volume->rect().adjusted(0, 2, 0, -2).contains(volume->mapFrom(window.get(), rest));
            const int scrolled = bar->value();
            hand.flick(window.get(), rest, QPoint(0, -10)); // fine steps, so the thin slider cannot be skipped
            ASSERT_EQ(volume->value(), dragged) << "flick " << i << (over ? " over the slider" : "");
            if (over) {
                EXPECT_GT(bar->value(), scrolled) << "the page stopped under the pointer";
                ++flicksOver;
            }
        }
        ASSERT_GT(flicksOver, 0) << "the slider never came under the pointer: bar " << bar->value() << " of "
                                 << bar->maximum();
        EXPECT_TRUE(shownRight());

        // A click on the handle hands the slider the wheel; the page stays.
        page->ensureWidgetVisible(volume, 0, 10);
        QCoreApplication::processEvents();
        QTest::mouseClick(volume, Qt::LeftButton, {}, handleCentre(volume));
        const int clicked = volume->value();
        const int pageAt = bar->value();
        hand.flick(volume, handleCentre(volume) + QPoint(30, 0), QPoint(0, -120), 1);
        EXPECT_NE(volume->value(), clicked);
        EXPECT_EQ(bar->value(), pageAt);
        EXPECT_TRUE(shownRight());
    }

    // A page scrolled by any means takes the wheel back; a key on the slider hands it over again.
    bar->setValue(bar->value() > 10 ? bar->value() - 10 : bar->value() + 10);
    QCoreApplication::processEvents();
    WheelHand hand;
    const QPoint over = handleCentre(volume) + QPoint(30, 0);
    const int still = volume->value();
    int pageAt = bar->value();
    hand.flick(volume, over, QPoint(0, pageAt > 0 ? 120 : -120), 1);
    EXPECT_EQ(volume->value(), still);
    EXPECT_NE(bar->value(), pageAt);
    QTest::keyClick(volume, Qt::Key_Right);
    const int keyed = volume->value();
    pageAt = bar->value();
    hand.flick(volume, over, QPoint(0, -120), 1);
    EXPECT_NE(volume->value(), keyed);
    EXPECT_EQ(bar->value(), pageAt);
    EXPECT_TRUE(shownRight());
}

// Catches the Voice tool keeping the Sound tool's height, with wide gaps in its panel.
TEST_F(EditorViewInput, EachToolTakesItsOwnHeight)
{
    auto* stack = view->findChild<QStackedWidget*>(QStringLiteral("toolStack"));
    ASSERT_TRUE(stack);
    const auto wanted = [&] {
        QWidget* shown = stack->currentWidget();
        return shown->hasHeightForWidth() ? shown->heightForWidth(stack->width()) : shown->sizeHint().height();
    };
    const int soundHeight = stack->height();
    view->setTool(EditorView::Tool::voice);
    // The page lays itself out over a few turns of the event loop.
    EXPECT_TRUE(QTest::qWaitFor([&] { return stack->height() <= wanted() + 2; }, 60000));
    EXPECT_LE(stack->height(), wanted() + 2);
    EXPECT_LT(stack->height(), soundHeight);
    view->setTool(EditorView::Tool::sound);
    EXPECT_TRUE(QTest::qWaitFor([&] { return stack->height() == soundHeight; }, 60000));
    EXPECT_EQ(stack->height(), soundHeight);
}

// Catches a placeholder-named sound opened after another getting no suggestion (the editor
// announced the new sound while the old one's suggestion was still set), and the busy state
// ending as soon as the request started, which let a second request run beside it.
TEST(EditorViewSuggestions, EachPlaceholderSoundAsksAndStaysBusyUntilAnswered)
{
    SilentPlayers players;
    LibraryFixture::Model f{{LibraryFixture::sound(QStringLiteral("IMG_2231"), 1.0, {}),
                             LibraryFixture::sound(QStringLiteral("IMG_2232"), 1.0, {})},
                            2};
    EditorView view(*f.model);
    view.resize(800, 900);
    view.show();
    EditorModel& editor = f.model->editor();
    for (int i : {0, 1}) {
        const QUuid id = f.library->items().at(i).id;
        PoolGate gate; // what is heard in the sound comes back only once the busy state was seen
        f.model->setSelection(id);
        EXPECT_TRUE(editor.isThinking()) << i;
        auto* suggest = view.suggestionLine()->findChild<GlassButton*>(QStringLiteral("suggest"));
        ASSERT_TRUE(suggest) << i;
        EXPECT_FALSE(suggest->isEnabled()) << i;
        EXPECT_TRUE(suggest->isBusy()) << i;
        EXPECT_EQ(suggest->text(), QStringLiteral("Listening…")) << i;
        gate.open();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !editor.isThinking(); }, 60000)) << i;
        EXPECT_TRUE(editor.smartSuggestion().has_value()) << i;
        EXPECT_EQ(editor.item()->id, id);
    }
}

// Catches an Arabic name right-aligned in the names card (by its text's direction) while its
// waveform sits at the left of the row.
TEST(EditorViewMulti, AnArabicNameStartsBesideItsWaveform)
{
    const QString arabic = QStringLiteral("صوت باب خشبي");
    LibraryFixture::Model f{{LibraryFixture::sound(QStringLiteral("Door"), 1.0, {}), LibraryFixture::sound(arabic, 2.0, {})}, 0};
    EditorView view(*f.model);
    view.resize(800, 900);
    view.show();
    f.model->setMulti({f.library->items().at(0).id, f.library->items().at(1).id});
    QCoreApplication::processEvents();
    QLabel* name = nullptr;
    for (QLabel* l : view.multiPanel()->findChildren<QLabel*>(QStringLiteral("name")))
        if (l->text() == arabic)
            name = l;
    ASSERT_TRUE(name);
    const QImage image = name->grab().toImage();
    // The background is the commonest colour; ink is everything else.
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y)];
    QRgb background = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > counts.value(background))
            background = it.key();
    int first = image.width();
    int last = -1;
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y)
            if (image.pixel(x, y) != background) {
                first = std::min(first, x);
                last = std::max(last, x);
            }
    ASSERT_GE(last, 0) << "the name was drawn";
    EXPECT_LE(first, 4);
    EXPECT_LT(last, image.width() / 2);
}

// Catches a failed rename from the name field that snaps back without a word: with the index
// larger than the file-size limit the save really fails, and the field's change ends in the
// failure's sentence.
void renameUnderFileSizeLimit()
{
    SilentPlayers players;
    LibraryFixture::Model f{LibraryFixture::numbered(200), 1};
    EditorView view(*f.model);
    view.resize(800, 900);
    view.show();
    const SoundItem first = f.library->items().first();
    f.model->setSelection(first.id);
    QCoreApplication::processEvents();
    NameField* field = view.nameField();
    if (!field)
        std::_Exit(10);
    if (!limitFileSize(16 * 1024))
        std::_Exit(11);
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("Slammed door"));
    QTest::keyClick(field, Qt::Key_Return);
    const QString sentence = QStringLiteral("Vantorell couldn't save your library: File too large.");
    if (!QTest::qWaitFor([&] { return f.model->notice() && f.model->notice()->text == sentence; }, 10000)) {
        fprintf(stderr, "notice: %s\n", f.model->notice() ? qPrintable(f.model->notice()->text) : "none");
        std::_Exit(12);
    }
    if (!f.model->notice()->isError || f.library->items().first().name != first.name || field->text() != first.name)
        std::_Exit(13);
    std::_Exit(0);
}

TEST(EditorViewNameDeathTest, AFailedRenameSaysWhy)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(renameUnderFileSizeLimit(), ::testing::ExitedWithCode(0), "");
}

} // namespace
