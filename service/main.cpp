#include <QCoreApplication>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("OrvaneVpnService"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0.0.0"));
    return 0;
}
