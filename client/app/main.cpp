#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Tessaly_Client"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.1.0.5"));
    return 0;
}
