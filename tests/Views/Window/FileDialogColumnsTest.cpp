#include "Views/FileDialogColumns.h"
#include "Views/Window/FileDialogOpeners.h"

#include <QDeadlineTimer>
#include <QFileSystemModel>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QStyle>
#include <QTreeView>

#include <cmath>
#include <cstdio>
#include <cstdlib>

// The columns of the program's file dialogs hold their values whole.

namespace {

// What of the dialog's detail view does not hold its values whole: each value cut, with its
// column's width and the width it needs, and a column wider than the name's. Empty when every
// value of the rows in sight fits. Also empty-handed (ready false) while the folder's entries or
// their details are still coming in.
QStringList cutValues(QFileDialog* dialog, bool* ready)
{
    *ready = false;
    auto* tree = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
    if (!tree || !tree->isVisible())
        return {QStringLiteral("no detail view")};
    QAbstractItemModel* model = tree->model();
    const QModelIndex root = tree->rootIndex();
    const int rows = model->rowCount(root);
    QHeaderView* header = tree->header();
    // The view's item delegate leaves this margin at each side of a text.
    const int margin = tree->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, tree) + 1;
    const QFontMetricsF metrics(tree->font());
    QStringList cut;
    int shown = 0;
    for (int row = 0; row < rows; ++row) {
        const QModelIndex first = model->index(row, 0, root);
        if (!tree->visualRect(first).intersects(tree->viewport()->rect()))
            continue;
        ++shown;
        for (int column = 1; column < header->count(); ++column) {
            if (header->isSectionHidden(column))
                continue;
            const QString value = model->index(row, column, root).data().toString();
            if (column == 2 && value.isEmpty())
                return {QStringLiteral("details still coming")};
            const int needs = int(std::ceil(metrics.horizontalAdvance(value))) + 2 * margin;
            if (needs > header->sectionSize(column))
                cut << QStringLiteral("\u201C%1\u201D in %2 px, needs %3")
                           .arg(value)
                           .arg(header->sectionSize(column))
                           .arg(needs);
        }
    }
    if (shown == 0)
        return {QStringLiteral("no rows yet")};
    for (int column = 1; column < header->count(); ++column)
        if (!header->isSectionHidden(column) && header->sectionSize(column) >= header->sectionSize(0))
            cut << QStringLiteral("column %1 (%2 px) is not narrower than the name's (%3 px)")
                       .arg(column)
                       .arg(header->sectionSize(column))
                       .arg(header->sectionSize(0));
    *ready = true;
    return cut;
}

// Opens every file dialog of the program over a folder like a user's, in the locale the process
// started with, and waits until each shows its values whole; says on stderr what stays cut.
// Exits with the number of dialogs that never did.
[[noreturn]] void everyDialogHoldsItsValues()
{
    FileDialogColumns::install(); // as the main window does
    int failed = 0;
    for (const FileDialogOpeners::Opener& opener : FileDialogOpeners::openers) {
        LibraryFixture::Model f(LibraryFixture::numbered(1));
        const QString folder = f.dir.filePath(QStringLiteral("Sounds out"));
        QDir().mkpath(QDir(folder).filePath(QStringLiteral("Takes")));
        // Sizes of KiB and MiB, an audio and a text type, as the folder held.
        for (const auto& [name, size] : {std::pair{"Door knock.wav", 35000}, std::pair{"Long rain.wav", 12000000},
                                         std::pair{"notes.txt", 900}}) {
            QFile file(QDir(folder).filePath(QString::fromLatin1(name)));
            if (!file.open(QIODevice::WriteOnly) || !file.resize(size))
                std::abort();
        }
        f.model->setSaveFolderPath(folder);
        QStringList last;
        bool whole = false;
        const QDeadlineTimer deadline(120000); // only where the fault is: the values stay cut
        const bool came = FileDialogOpeners::whileShown([&] { opener.open(f); }, [&](QFileDialog* dialog) {
            bool ready = false;
            last = cutValues(dialog, &ready);
            whole = ready && last.isEmpty();
            return whole || deadline.hasExpired();
        });
        if (!came || !whole) {
            ++failed;
            std::fprintf(stderr, "%s: %s\n", opener.name,
                         came ? qPrintable(last.join(QStringLiteral("; "))) : "no file dialog");
        }
    }
    std::fflush(stderr);
    std::_Exit(failed);
}

class FileDialogColumnsDeathTest : public ::testing::TestWithParam<const char*> {};

// Catches the Size, Type and Date Modified columns of the file dialogs cut at the dialog's size
// ("34...KiB", "11...MiB", "WAV...dio", "18 Dec ...0:55:57"), and a name column narrower than them:
// in English and German (the dialogs give sizes and dates in the locale the program started with,
// so each runs in a process of its own started in it), every value of the rows in sight of every
// file dialog fits its column with the view's margins, and the name's column is the widest.
TEST_P(FileDialogColumnsDeathTest, EveryValueShowsWhole)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const QByteArray saved = qgetenv("LC_ALL");
    qputenv("LC_ALL", GetParam());
    EXPECT_EXIT(everyDialogHoldsItsValues(), ::testing::ExitedWithCode(0), "");
    if (saved.isNull())
        qunsetenv("LC_ALL");
    else
        qputenv("LC_ALL", saved);
}

INSTANTIATE_TEST_SUITE_P(Locales, FileDialogColumnsDeathTest,
                         ::testing::Values("en_US.UTF-8", "en_GB.UTF-8", "de_DE.UTF-8"),
                         [](const auto& locale) { return std::string(locale.param).substr(0, 5); });

} // namespace
