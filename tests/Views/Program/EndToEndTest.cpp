/*
 * An end-to-end check in two halves that share one test binary. The outer test starts a private X
 * server and runs the binary again on it, with a filter for the child test and an environment
 * variable that lets the child run. The child builds the real main window over a fixture library
 * and works it mostly through mouse clicks, waiting on the model after each step because import,
 * analysis and saving finish later. The outer test then judges the child by its exit code and its
 * output.
 */
#include "Core/Editor/EditorModel.h"
#include "Platform/AudioFile.h"
#include "Views/ContentView.h"
#include "Views/Editor/EffectControls.h"
#include "Views/Editor/EditorView.h"
#include "Views/Library/LibraryView.h"
#include "Views/MainWindow.h"
#include "Views/Program/Xvfb.h"
#include "Views/ViewKit.h"
#include "Views/Window/LibraryFixture.h"
#include "support/Wait.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Searches all descendants of root and skips hidden buttons, so a match can be clicked; null when
// none is visible with that prefix.
GlassButton* buttonTitled(QWidget* root, const QString& prefix)
{
    for (GlassButton* b : root->findChildren<GlassButton*>())
        if (b->text().startsWith(prefix) && b->isVisible())
            return b;
    return nullptr;
}

// The main road, in a real window on an X display: import a WAV and an MP4 through the file
// importer, open one, change its speed and save a part, then find the file with its new length.
TEST(EndToEndChild, ImportOpenChangeSpeedAndSave)
{
    if (qEnvironmentVariable("VANTORELL_E2E_CHILD") != u"1")
        GTEST_SKIP() << "runs inside EndToEnd.UnderXvfb";
    // Declared before the window, so it is destroyed after it: the window and its content view
    // refer to this model.
    LibraryFixture::Model f;
    QTemporaryDir media;
    const QString wav = AudioFixtures::tone(media.path(), 48000, 2, 96000); // 2 s
    const QString mp4 = AudioFixtures::video(media.path(), QStringLiteral("mp4"), 2.0, true);
    ASSERT_FALSE(mp4.isEmpty());

    MainWindow window(*f.model, new ContentView(*f.model));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto* library = window.findChild<LibraryView*>();
    ASSERT_NE(library, nullptr);
    ASSERT_TRUE(library->emptyState()->isVisible());

    // The importer opens; the user picks both files.
    bool answered = false;
    // The click below returns only once the dialog is done, as answered is checked right after it.
    // The answer therefore has to come from a timer that is already running and fires while the
    // dialog is open.
    QTimer answer;
    answer.setInterval(100);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        QFileDialog* dialog = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible())
                dialog = d;
        if (!dialog)
            return;
        // Ticks before the dialog shows leave the timer running; the first that finds it stops it,
        // so the dialog is answered once.
        answer.stop();
        dialog->setDirectory(media.path());
        // Typed into the name field, as a user picking two files would.
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        // Qt's file dialog reads several quoted names as several files, relative to the directory
        // set above.
        name->setText(QStringLiteral("\"%1\" \"%2\"").arg(QFileInfo(wav).fileName(), QFileInfo(mp4).fileName()));
        answered = true;
        // Called by name because QFileDialog declares accept protected.
        QMetaObject::invokeMethod(dialog, "accept");
    });
    answer.start();
    QTest::mouseClick(library->emptyState()->findChild<QAbstractButton*>(QStringLiteral("chooseFiles")), Qt::LeftButton);
    ASSERT_TRUE(answered);
    ASSERT_TRUE(waitUntil([&] { return f.library->items().size() == 2; }, 90000));
    ASSERT_TRUE(waitUntil([&] { return library->listModel()->rowCount() == 2; }, 5000));
    ASSERT_TRUE(waitUntil([&] { return !f.model->isWorking(); }, 30000));

    // Open the second row (the WAV: the newest import is on top).
    QListView* list = library->list();
    const SoundItem target = library->listModel()->items().at(1);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(library->listModel()->index(1)).center());
    EditorModel& editor = f.model->editor();
    ASSERT_TRUE(waitUntil([&] { return editor.item() && editor.item()->id == target.id && editor.analysis().isReady(); }, 60000));

    // Change the speed with its "2×" preset, and pick one second.
    auto* editorView = window.findChild<EditorView*>();
    ASSERT_NE(editorView, nullptr);
    auto* controls = editorView->findChild<EffectControls*>();
    ASSERT_NE(controls, nullptr);
    const int twice = int(EffectControls::speedPresets().indexOf(2.0));
    ASSERT_GE(twice, 0);
    QTest::mouseClick(controls->presetButton(twice), Qt::LeftButton);
    EXPECT_DOUBLE_EQ(editor.effects().speed, 2.0);
    editor.setMarked({});
    editor.setRange(0.5, 1.5);
    const QString out = f.dir.filePath(QStringLiteral("Out"));
    QDir().mkpath(out);
    f.model->setSaveFolderPath(out);
    // Looked up only after the save folder is set, since the button's title carries that folder's
    // name.
    GlassButton* save = buttonTitled(editorView, QStringLiteral("Save to Out"));
    ASSERT_NE(save, nullptr);
    QTest::mouseClick(save, Qt::LeftButton);
    // A file name can appear before its contents are complete, so the model must also be idle
    // before the file is read.
    ASSERT_TRUE(waitUntil([&] { return !QDir(out).entryList(QDir::Files).isEmpty() && !f.model->isWorking(); }, 60000));
    const QStringList files = QDir(out).entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1);
    AudioFile saved(out + u'/' + files.first());
    const double seconds = double(saved.length()) / saved.sampleRate();
    // The range 0.5 to 1.5 is 1 s, halved to 0.5 s. The whole 2 s tone at double speed, or the
    // range at normal speed, would give 1 s, so both settings must have reached the file.
    EXPECT_NEAR(seconds, 0.5, 0.02) << "one second at twice the speed";
}

TEST(EndToEnd, UnderXvfb)
{
    if (!Xvfb::available())
        GTEST_SKIP() << "Xvfb is not installed";
    if (!AudioFixtures::haveFfmpeg())
        GTEST_SKIP() << "ffmpeg is needed for the video";
    Xvfb x;
    ASSERT_TRUE(x.start());
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VANTORELL_E2E_CHILD"), QStringLiteral("1"));
    env.insert(QStringLiteral("DISPLAY"), x.display());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("QT_QPA_PLATFORMTHEME"), QString());
    // No session bus to reach, and none for libdbus to launch by forking (see ProgramTest).
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/vantorell-no-bus"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // The filter does not match this test's own name, so the child cannot start another child.
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=EndToEndChild.*")});
    ASSERT_TRUE(child.waitForStarted(10000));
    ASSERT_TRUE(child.waitForFinished(240000));
    const QByteArray log = child.readAll();
    EXPECT_EQ(child.exitCode(), 0) << log.toStdString();
    // A skipped test also exits with 0, so the exit code alone would not prove that the child ran.
    EXPECT_TRUE(log.contains("[  PASSED  ] 1 test")) << log.toStdString();
}

} // namespace
