// The floor under the program's first paint: a bare Qt window of the main window's size that
// paints its background and says "vantorell: first paint" as the program does, then waits to be
// ended. bench_Window times it beside the program (see bench/README.md).
#include <QApplication>
#include <QPainter>
#include <QTextStream>
#include <QWidget>

namespace {

class PaintedWindow : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter(this).fillRect(rect(), QColor(0x2b, 0x2f, 0x3a));
        if (painted_)
            return;
        painted_ = true;
        QMetaObject::invokeMethod(
            this, [] { QTextStream(stdout) << "vantorell: first paint" << Qt::endl; }, Qt::QueuedConnection);
    }

private:
    bool painted_ = false;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    PaintedWindow window;
    window.setWindowTitle(QStringLiteral("Bare"));
    window.resize(1180, 740);
    window.show();
    return app.exec();
}
