#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>
#include <vector>

// The desktop around the program: finding another application, opening a document with it,
// showing a file in the file manager and opening a web page in the browser.
//
// The real implementation is installed by default; tests hand a RecordingWorkspace to the code
// under test, or install one with setShared().
class Workspace {
public:
    virtual ~Workspace() = default;

    // The application known by identifier (a reverse-domain application id such as
    // "com.apple.FinalCut"), as the file URL of its desktop entry; nothing when it isn't installed.
    virtual std::optional<QUrl> applicationURL(const QString& identifier) const = 0;
    // Starts the application to open document, without waiting for it. False when it could not
    // even be started.
    virtual bool openDocument(const QUrl& document, const QUrl& application) = 0;
    // Shows file selected in a file-manager window.
    virtual void reveal(const QUrl& file) = 0;
    // Opens a web page in the user's browser. Only http and https URLs are opened; anything else
    // (file:, javascript:, custom schemes) is refused and gives false.
    bool openURL(const QUrl& url);

    static bool isWebURL(const QUrl& url);

    // The workspace the program uses: the one installed with setShared(), else the system's.
    static Workspace& shared();
    // Installs workspace as shared(); nullptr puts the system's back. Not owned.
    static void setShared(Workspace* workspace);

protected:
    // Called by openURL() only for http and https URLs.
    virtual bool openWebURL(const QUrl& url) = 0;
};

// The workspace of a Linux desktop: XDG desktop entries, the freedesktop file-manager interface
// over D-Bus and QDesktopServices.
//
// Desktop entries are read here rather than through GIO's GDesktopAppInfo: GIO reads
// XDG_DATA_DIRS once per process and keeps an index of the entries that a file monitor refreshes
// from its own main-loop context, so an entry installed while the program runs (or by a test, in
// its own folders) is found only later or not at all, and it would bring the GLib C API into the
// platform layer for the few keys used here (Type, Hidden, TryExec, Exec and its file codes).
class SystemWorkspace final : public Workspace {
public:
    // fileManagerService is the D-Bus name asked to show files; tests pass a name nobody owns.
    explicit SystemWorkspace(QString fileManagerService = QStringLiteral("org.freedesktop.FileManager1"));

    std::optional<QUrl> applicationURL(const QString& identifier) const override;
    bool openDocument(const QUrl& document, const QUrl& application) override;
    void reveal(const QUrl& file) override;

    // The desktop entry file name standing for an application identifier: "com.apple.FinalCut"
    // (an editor that imports FCPXML) is DaVinci Resolve's entry; any other identifier is its own
    // "<identifier>.desktop".
    static QString desktopFileName(const QString& identifier);
    // The applications/ folders of XDG_DATA_HOME and XDG_DATA_DIRS, most important first.
    static QStringList applicationFolders();
    // Splits the Exec value of a desktop entry (after the entry-file escapes are undone) into
    // its arguments, following the desktop entry quoting rules. Nothing when the quoting is broken.
    static std::optional<QStringList> splitExec(const QString& exec);
    // The program and its arguments that open document with the entry's Exec value: %f %F %u %U
    // become the document's path as one argument of its own (the path is never re-parsed), %% is a
    // percent sign, %i %c %k and the deprecated codes are dropped; the path is appended when the
    // line has no file code. Nothing when Exec is empty or badly quoted.
    static std::optional<QStringList> commandLine(const QString& exec, const QString& documentPath);

protected:
    bool openWebURL(const QUrl& url) override;

private:
    QString fileManagerService_;
};

// A workspace that only records what was asked of it.
class RecordingWorkspace final : public Workspace {
public:
    struct Opened {
        QUrl document;
        QUrl application;
        bool operator==(const Opened&) const = default;
    };

    // identifier -> application URL; absent identifiers are not installed.
    QHash<QString, QUrl> applications;
    // What openDocument() answers.
    bool openSucceeds = true;

    std::vector<Opened> opened;
    std::vector<QUrl> revealed;
    std::vector<QUrl> webPages;

    std::optional<QUrl> applicationURL(const QString& identifier) const override;
    bool openDocument(const QUrl& document, const QUrl& application) override;
    void reveal(const QUrl& file) override;

protected:
    bool openWebURL(const QUrl& url) override;
};
