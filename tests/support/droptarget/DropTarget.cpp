// A window that takes drops of files, as a video editor's timeline does, for the program tests.
// Arguments: x y width height of the window on the screen. It says "ready" once it is shown,
// "enter" when a drag of files enters it, "answered" when the drag moves to another point inside it
// (the source sends the next point only once it has this window's answer to the last one, so only
// then will a release drop), "asked again" each time a drop's files had to be asked for again, and
// for each drop one "drop <url>" line per URL it got, then "dropped". It links a dropped file where it lies, copying nothing.
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPainter>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <cstdio>

namespace {

void say(const QByteArray& line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

class Target : public QWidget {
public:
    Target()
    {
        setAcceptDrops(true);
        setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter(this).fillRect(rect(), QColor(0x20, 0x80, 0x40));
        if (!told_) {
            told_ = true;
            QTimer::singleShot(0, this, [] { say("ready"); });
        }
    }
    void dragEnterEvent(QDragEnterEvent* event) override
    {
        if (!event->mimeData()->hasUrls())
            return;
        say("enter");
        entered_ = event->position().toPoint();
        event->acceptProposedAction();
    }
    void dragMoveEvent(QDragMoveEvent* event) override
    {
        if (event->position().toPoint() != entered_)
            say("answered");
        event->acceptProposedAction();
    }
    void dropEvent(QDropEvent* event) override
    {
        // The files come from the source when asked for, and the toolkit waits for them a few
        // seconds only: a source slow to answer (a busy machine) is asked again, up to twelve times.
        QList<QUrl> urls = event->mimeData()->urls();
        for (int tries = 0; urls.isEmpty() && tries < 12; ++tries) {
            say("asked again");
            urls = event->mimeData()->urls();
        }
        for (const QUrl& url : urls)
            say("drop " + url.toEncoded());
        say("dropped");
        event->acceptProposedAction();
    }

private:
    bool told_ = false;
    QPoint entered_;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 5) {
        std::fputs("usage: drop_target x y width height\n", stderr);
        return 2;
    }
    Target target;
    target.setGeometry(QString::fromLatin1(argv[1]).toInt(), QString::fromLatin1(argv[2]).toInt(),
                       QString::fromLatin1(argv[3]).toInt(), QString::fromLatin1(argv[4]).toInt());
    target.show();
    return app.exec();
}
