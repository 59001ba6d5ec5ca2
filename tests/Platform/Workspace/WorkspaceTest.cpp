/*
 * Checks how desktop entries are looked up, split into arguments and run, and which URLs get as
 * far as the desktop's opener. Environment variables and URL handlers belong to the whole process,
 * so scoped helpers change them and put them back, and have to stay alive during the calls under
 * test. Launching and revealing may finish after the call returns, so those tests poll for the
 * result before they compare it.
 */
#include "Platform/Workspace.h"
#include "support/Wait.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Makes the parent folders first, so a caller can name a nested path directly. A failed ASSERT
// leaves only this helper; the calling test goes on with the failure recorded.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Receives what QDesktopServices would hand to the browser or the file manager.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // Kept in order of arrival and compared as a whole list, so an extra or repeated call shows
    // too.
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls << url; }
};

// Installs a catcher for the given schemes for the life of the object.
struct CaughtSchemes {
    explicit CaughtSchemes(QStringList schemes) : schemes_(std::move(schemes))
    {
        // Qt finds the slot by its name at run time, so "open" must go on matching the slot of the
        // catcher.
        for (const QString& scheme : schemes_)
            QDesktopServices::setUrlHandler(scheme, &catcher, "open");
    }
    ~CaughtSchemes()
    {
        // Runs while the catcher still exists, because members are destroyed after the
        // destructor's body.
        for (const QString& scheme : schemes_)
            QDesktopServices::unsetUrlHandler(scheme);
    }
    UrlCatcher catcher;

private:
    QStringList schemes_;
};

// Sets an environment variable for the life of the object.
struct ScopedEnv {
    // The old value is read in the initializer list, before the body overwrites it. Only the
    // pointer to the name is kept, so the name must outlive the object, as a string literal does.
    ScopedEnv(const char* name, const QByteArray& value) : name_(name), old_(qgetenv(name)), had_(qEnvironmentVariableIsSet(name))
    {
        qputenv(name, value);
    }
    ~ScopedEnv()
    {
        // An unset variable and an empty one both read back as empty bytes, so the flag decides
        // between restoring and removing.
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }

private:
    const char* name_;
    QByteArray old_;
    bool had_;
};

} // namespace

// Catches shell-style splitting of the document path, lost quoting in Exec, field codes not
// expanded (or expanded inside the document's own text) and badly quoted lines accepted.
TEST(SystemWorkspace, CommandLineFromExec)
{
    // Blanks, quotes, a field code, a command substitution and a semicolon in one path: wherever
    // it is expected below, it is a single, unchanged argument.
    const QString doc = QStringLiteral("/tmp/My \"Doc\" %f $(touch x); rm -rf ~.fcpxml");
    struct Case {
        const char* exec;
        std::optional<QStringList> expected;
    };
    // A code inside a word is replaced in place, so "--file=%f" stays one argument. The codes %i,
    // %c and %k vanish, and as none of them takes the document it is added at the end; the same
    // happens after "100%%", which becomes "100%". Two blanks between words make no empty
    // argument. An open quote or a blank line gives no command at all.
    const Case cases[] = {
        {"/opt/resolve/bin/resolve %u", QStringList{QStringLiteral("/opt/resolve/bin/resolve"), doc}},
        {"\"/opt/My App/run\" --open %F", QStringList{QStringLiteral("/opt/My App/run"), QStringLiteral("--open"), doc}},
        {"app --file=%f", QStringList{QStringLiteral("app"), QStringLiteral("--file=") + doc}},
        {"app %i %c %k", QStringList{QStringLiteral("app"), doc}},
        {"app 100%%", QStringList{QStringLiteral("app"), QStringLiteral("100%"), doc}},
        {"\"a\\\"b\" \"c d\"  e %U", QStringList{QStringLiteral("a\"b"), QStringLiteral("c d"), QStringLiteral("e"), doc}},
        {"\"unterminated %f", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SystemWorkspace::commandLine(QString::fromUtf8(c.exec), doc), c.expected) << c.exec;
}

// Catches the editor being "found" when its entry is hidden, its program is gone, it is not an
// application, or the identifier tries to leave the applications folder; and the user's own
// entry not taking precedence over the system's.
TEST(SystemWorkspace, FindsApplicationsByTheirDesktopEntries)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString home = dir.filePath(QStringLiteral("home"));
    const QString system = dir.filePath(QStringLiteral("system"));
    // Both base directories point into the temporary directory, so the expected entries do not
    // depend on what is installed on the machine. They have to be set before the lookups.
    const ScopedEnv dataHome("XDG_DATA_HOME", home.toUtf8());
    const ScopedEnv dataDirs("XDG_DATA_DIRS", system.toUtf8());
    // The blank in the program's name makes the quotes in the Exec line necessary.
    const QString tool = dir.filePath(QStringLiteral("bin/editor tool"));
    writeFile(tool, "#!/bin/sh\n");
    // A newly written file has no execute bit, and without one it could not be run as a program.
    QFile::setPermissions(tool, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    const QByteArray exec = "Exec=\"" + tool.toUtf8() + "\" %f\n";
    const QString apps = home + QStringLiteral("/applications/");
    writeFile(apps + QStringLiteral("com.blackmagicdesign.resolve.desktop"),
              "[Desktop Entry]\nType=Application\nName=DaVinci Resolve\n" + exec);
    writeFile(apps + QStringLiteral("org.example.Hidden.desktop"), "[Desktop Entry]\nType=Application\nHidden=true\n" + exec);
    writeFile(apps + QStringLiteral("org.example.Gone.desktop"), "[Desktop Entry]\nType=Application\nExec=/no/such/program %f\n");
    // Exec names a program that exists here, so only the TryExec line can rule the entry out.
    writeFile(apps + QStringLiteral("org.example.TryGone.desktop"),
              "[Desktop Entry]\nType=Application\nTryExec=/no/such/program\n" + exec);
    writeFile(apps + QStringLiteral("org.example.Link.desktop"), "[Desktop Entry]\nType=Link\nURL=https://example.com\n");
    // The keys are right but stand under another group, so a reader that ignores group headers
    // would accept them.
    writeFile(apps + QStringLiteral("org.example.Other.desktop"), "[Other Group]\nType=Application\n" + exec);
    // The user's hidden entry has the same name as a usable one in the system folder. The lookup
    // has to stop at the first instead of going on to the second.
    writeFile(apps + QStringLiteral("org.example.Shadowed.desktop"), "[Desktop Entry]\nType=Application\nHidden=true\n" + exec);
    writeFile(system + QStringLiteral("/applications/org.example.Shadowed.desktop"), "[Desktop Entry]\nType=Application\n" + exec);
    writeFile(system + QStringLiteral("/applications/org.example.System.desktop"), "[Desktop Entry]\nType=Application\n" + exec);
    // A complete entry, two levels above the user's applications folder, exactly where
    // "../../outside" would lead. Only a refusal of the identifier itself can make that lookup
    // come back empty.
    writeFile(dir.filePath(QStringLiteral("outside.desktop")), "[Desktop Entry]\nType=Application\n" + exec);

    SystemWorkspace workspace;
    // No entry bears this identifier as its file name, yet it has to lead to the first entry
    // written above, so the lookup must map one name to another.
    EXPECT_EQ(workspace.applicationURL(QStringLiteral("com.apple.FinalCut")),
              QUrl::fromLocalFile(apps + QStringLiteral("com.blackmagicdesign.resolve.desktop")));
    EXPECT_EQ(workspace.applicationURL(QStringLiteral("org.example.System")),
              QUrl::fromLocalFile(system + QStringLiteral("/applications/org.example.System.desktop")));
    for (const char* missing : {"org.example.Hidden", "org.example.Gone", "org.example.TryGone", "org.example.Link",
                                "org.example.Other", "org.example.Shadowed", "org.example.Absent", "../../outside"})
        EXPECT_FALSE(workspace.applicationURL(QString::fromUtf8(missing))) << missing;
}

// Catches the document path passing through a shell (or being split) on its way to the editor.
TEST(SystemWorkspace, OpensTheDocumentWithTheEntrysProgram)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString out = dir.filePath(QStringLiteral("args.txt"));
    const QString script = dir.filePath(QStringLiteral("record args"));
    // Writes one argument per line to a ".part" file and then renames it. The final name therefore
    // appears only with its full content, which lets the test wait for the file to exist and read
    // it at once.
    writeFile(script, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + out.toUtf8() + ".part\"\nmv \""
                          + out.toUtf8() + ".part\" \"" + out.toUtf8() + "\"\n");
    QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString entry = dir.filePath(QStringLiteral("editor.desktop"));
    writeFile(entry, "[Desktop Entry]\nType=Application\nExec=\"" + script.toUtf8() + "\" --import %f\n");
    // If a shell ever expanded this name, the touch would leave a file called "pwned" behind.
    const QString document = dir.filePath(QStringLiteral("Vantorell \"1\" $(touch pwned); 2.fcpxml"));
    writeFile(document, "<fcpxml/>");

    SystemWorkspace workspace;
    ASSERT_TRUE(workspace.openDocument(QUrl::fromLocalFile(document), QUrl::fromLocalFile(entry)));
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(out); }, 120000));
    QFile f(out);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Exactly two arguments are allowed, "--import" and the whole path; a path split at its blanks
    // would give more lines.
    EXPECT_EQ(QString::fromUtf8(f.readAll()), QStringLiteral("--import\n") + document + u'\n');
    // A relative touch lands in the working directory of whichever process ran it, so both likely
    // folders are checked.
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("pwned"))));
    EXPECT_FALSE(QFile::exists(QDir::current().filePath(QStringLiteral("pwned"))));

    EXPECT_FALSE(workspace.openDocument(QUrl::fromLocalFile(document), QUrl::fromLocalFile(dir.filePath(QStringLiteral("none.desktop")))));
}

// Catches file:, script and custom-scheme URLs from outside reaching the desktop's URL opener.
TEST(Workspace, OpensOnlyWebURLs)
{
    struct Case {
        const char* url;
        bool opened;
    };
    const Case cases[] = {
        {"https://openverse.org/audio/1", true},
        {"http://example.com/a?b=c", true},
        {"HTTPS://EXAMPLE.COM/", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"ftp://example.com/x", false},
        {"vantorell://callback", false},
        {"https://", false},
        {"/relative/path", false},
        {"", false},
    };
    for (const Case& c : cases) {
        // A new recorder for each case, so the count of pages is 0 or 1 for that URL alone.
        RecordingWorkspace workspace;
        EXPECT_EQ(workspace.openURL(QUrl(QString::fromUtf8(c.url))), c.opened) << c.url;
        EXPECT_EQ(workspace.webPages.size(), c.opened ? 1u : 0u) << c.url;
    }

    // The refused schemes are caught as well: a URL that slipped through would land in the list
    // and fail the comparison instead of opening something on the machine.
    const CaughtSchemes caught({QStringLiteral("https"), QStringLiteral("file"), QStringLiteral("javascript")});
    SystemWorkspace system;
    EXPECT_TRUE(system.openURL(QUrl(QStringLiteral("https://example.com/page"))));
    EXPECT_FALSE(system.openURL(QUrl(QStringLiteral("file:///etc/passwd"))));
    EXPECT_FALSE(system.openURL(QUrl(QStringLiteral("javascript:alert(1)"))));
    EXPECT_EQ(caught.catcher.urls, QList<QUrl>{QUrl(QStringLiteral("https://example.com/page"))});
}

// Catches a reveal that shows nothing when no file manager answers on the bus.
TEST(SystemWorkspace, RevealFallsBackToOpeningTheFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("Vantorell 1.fcpxml"));
    writeFile(file, "<fcpxml/>");
    const CaughtSchemes caught({QStringLiteral("file")});

    // No service is expected under this bus name, which forces the path that opens the folder.
    SystemWorkspace workspace(QStringLiteral("org.example.NoSuchFileManager"));
    workspace.reveal(QUrl::fromLocalFile(file));
    ASSERT_TRUE(waitUntil([&] { return !caught.catcher.urls.isEmpty(); }, 120000));
    // The folder is expected, not the file: opening the document itself would start a program for
    // it.
    EXPECT_EQ(caught.catcher.urls, QList<QUrl>{QUrl::fromLocalFile(dir.path())});
}

#include "WorkspaceTest.moc"
