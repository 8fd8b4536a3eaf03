// The window and the service link only while both are built from the same interface: Qt Remote
// Objects compares a signature of its whole definition, and a client of the last build meets a
// service of this one, and the reverse. A new fact for the client goes as a `reported` notice,
// which a client that does not know its kind ignores.
#include "rep_TessalyInterface_replica.h"
#include "rep_TessalyInterface_source.h"

#include <gtest/gtest.h>

namespace {

QByteArray signatureOf(const QMetaObject& m)
{
    const int i = m.indexOfClassInfo(QCLASSINFO_REMOTEOBJECT_SIGNATURE);
    return i < 0 ? QByteArray() : QByteArray(m.classInfo(i).value());
}

} // namespace

TEST(RemoteInterface, KeepsTheFormClientsAndServicesOfTheLastBuildLinkTo)
{
    // What repc gives the last build's TessalyInterface.rep (Qt 6.4 of Debian 12): a change of any
    // signal or slot gives another, and the two builds no longer link (SignatureMismatch).
    const QByteArray lastBuild = "cbd0677381503270d805a4585ab81867b8e2741f";
    EXPECT_EQ(signatureOf(TessalyInterfaceReplica::staticMetaObject), lastBuild);
    EXPECT_EQ(signatureOf(TessalyInterfaceSource::staticMetaObject), lastBuild);
    // The questions and notices whose form the window answers, named so a failure says which.
    for (const char* signal : {"need2fa(qint64,QString)", "needPassword(qint64,QString)",
                               "reported(qint64,QString,QStringList)", "fatalError(qint64,QString)"}) {
        EXPECT_GE(TessalyInterfaceReplica::staticMetaObject.indexOfSignal(signal), 0) << signal;
        EXPECT_GE(TessalyInterfaceSource::staticMetaObject.indexOfSignal(signal), 0) << signal;
    }
    EXPECT_GE(TessalyInterfaceSource::staticMetaObject.indexOfSlot("reply2fa(qint64,QString,QString)"), 0);
}
