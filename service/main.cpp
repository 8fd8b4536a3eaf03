// The service program. Its host (start and stop handling, the published interface) is built
// on top of orvane_service_core; until then the program only sets its identity.
#include <QCoreApplication>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("OrvaneVpnService"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0.0.0"));
    return 0;
}
