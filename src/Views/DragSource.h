#pragma once

#include "Core/App/AppModel.h"

#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>

class QDrag;
class QMimeData;

// What a drag carries: the files and the label of its chip.
using DragFiles = AppModel::StagedFiles;

// A widget laid over a tile that starts a file drag itself when the mouse is dragged on it. It
// asks its files function for the files only at that moment, so parts of a sound are rendered and
// staged only when a drag really starts, and shows a fanned stack of chips under the pointer.
// The drag offers the files as text/uri-list with the copy action, so file managers and video
// editors take copies.
class DragSource : public QWidget {
    Q_OBJECT
public:
    // The files of a drag about to start: a task that has ended already where they are there, else
    // one that ends once they are made (with none where the drag is not wanted any more).
    using Files = std::function<QCoro::Task<DragFiles>()>;
    // Runs a prepared drag with the actions it offers; the default executes it. Tests install
    // their own.
    using Runner = std::function<void(QDrag* drag, Qt::DropActions actions)>;
    // How the files under the pointer look: a fanned stack of chips, or a library row's chip for
    // one file.
    enum class Look { fanned, row };

    explicit DragSource(QWidget* parent = nullptr);
    explicit DragSource(Files files, QWidget* parent = nullptr);

    void setFiles(Files files) { files_ = std::move(files); }
    bool hasFiles() const { return bool(files_); }
    // What Escape does while the files are made.
    void setCancel(std::function<void()> cancel) { cancel_ = std::move(cancel); }

    // A task that has ended with files.
    static QCoro::Task<DragFiles> ready(DragFiles files);
    // Whether the left button is held now, as the window system last said.
    static bool leftButtonHeld();
    // Drags the files that prepared ends with out of from, under the chips of look: from the same
    // event where the task has ended already, else once it ends (with files only where the drag
    // is still wanted). Meanwhile Escape, wherever the focus is, calls cancel. Nothing without
    // files, or with from gone.
    static QCoro::Task<> dragWhenReady(QPointer<QWidget> from, QCoro::Task<DragFiles> prepared,
                                       std::function<void()> cancel, Look look);
    // The same for the files of model's drag that prepared ends with: Escape cancels it.
    static void dragOut(QWidget* from, AppModel& model, QCoro::Task<DragFiles> prepared, Look look);
    // Cancels the drag model prepares, while model lives.
    static std::function<void()> cancelOf(AppModel& model);

    // The chip image of a drag of count files labelled label: the label for fewer than two files,
    // else "<count> sounds"; min(text width, 220) + 44 wide and 32 high, in logical pixels.
    static QPixmap chip(const QString& label, int count, qreal devicePixelRatio = 1.0);
    static QString chipText(const QString& label, int count);
    // Where each file's chip lies when the pointer is at p: 10 right and 4 below it, each further
    // file 4 more right and down, files beyond the fourth on the fourth.
    static QList<QRect> itemFrames(const QPoint& p, const QSize& chip, int count);
    // The fanned picture of those frames, and the pointer's place in it.
    static QPixmap fannedChips(const QPixmap& chip, int count, QPoint* hotSpot);
    // The drag's data: the file URLs as text/uri-list (and as plain text, one path a line).
    static QMimeData* mimeData(const QList<QUrl>& urls);

    static void setRunner(Runner runner);
    // Runs drag with the installed runner, or executes it.
    static void run(QDrag* drag, Qt::DropActions actions);
    // Drags files out from a widget, as copies, under the fanned chips of their label; nothing
    // without files.
    static void dragFiles(QWidget* from, const DragFiles& files);
    // Drags one library sound's file out from a row, as a copy, under the library's chip named name.
    static void dragFile(QWidget* from, const QString& path, const QString& name);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void startDrag(const QPoint& at);
    Files files_;
    std::function<void()> cancel_;
    bool pressed_ = false;
    bool started_ = false;
};

// The drag preview of library rows: the waveform symbol and a name in white on a capsule of the
// brand gradient.
class DragChip : public QWidget {
    Q_OBJECT
public:
    explicit DragChip(const QString& name, QWidget* parent = nullptr);
    QString name() const { return name_; }
    QSize sizeHint() const override;
    // The chip as a picture, for a drag.
    static QPixmap render(const QString& name, qreal devicePixelRatio = 1.0);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString name_;
};
