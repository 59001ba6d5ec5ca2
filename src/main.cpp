#include <QApplication>
#include <QTextStream>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vantorell"));
    QApplication::setOrganizationName(QStringLiteral("Vantorell"));
    QTextStream(stdout) << "Vantorell " << VANTORELL_VERSION_STRING
                        << ": the main window is not built yet; run with VANTORELL_SELFTEST=1 for the search self-test.\n";
    return 0;
}
