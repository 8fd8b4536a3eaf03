// The service program: the host publishes the controller; the service layer runs it.
#include "vpn_service.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    OrvaneVpnService service(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("OrvaneVpnService"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0.0.0"));
    return service.exec();
}
