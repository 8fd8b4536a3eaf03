/*
 * Moves the blocking C_GenerateKeyPair call to a pool thread and brings its result back as a
 * queued signal, while start spins an event loop on the calling thread. The mechanism and both
 * templates are passed on as bare pointers; they stay valid because start returns only after the
 * worker has reported.
 */
#include "keypairgenerator.h"

#include <QEventLoop>
#include <QMetaType>
#include <QThreadPool>

KeyPairGenerator::KeyPairGenerator(CK_FUNCTION_LIST_PTR functions, CK_SESSION_HANDLE session, CK_MECHANISM* mechanism,
                                   CK_ATTRIBUTE* publicTemplate, CK_ULONG publicCount, CK_ATTRIBUTE* privateTemplate,
                                   CK_ULONG privateCount, CK_OBJECT_HANDLE* publicHandle,
                                   CK_OBJECT_HANDLE* privateHandle)
    : m_functions(functions), m_session(session), m_mechanism(mechanism), m_publicTemplate(publicTemplate),
      m_publicCount(publicCount), m_privateTemplate(privateTemplate), m_privateCount(privateCount),
      m_publicHandle(publicHandle), m_privateHandle(privateHandle)
{
    // The pool deletes the task after run, so start must not touch it once it has been handed
    // over.
    setAutoDelete(true);
}

void KeyPairGenerator::run()
{
    // The results travel as signal arguments, so the worker never writes to the caller's
    // variables.
    CK_OBJECT_HANDLE publicHandle = 0;
    CK_OBJECT_HANDLE privateHandle = 0;
    const CK_RV rv = m_functions->C_GenerateKeyPair(m_session, m_mechanism, m_publicTemplate, m_publicCount,
                                                    m_privateTemplate, m_privateCount, &publicHandle, &privateHandle);
    emit finished(rv, publicHandle, privateHandle);
}

CK_RV KeyPairGeneratorController::start(CK_FUNCTION_LIST_PTR functions, CK_SESSION_HANDLE session,
                                        CK_MECHANISM* mechanism, CK_ATTRIBUTE* publicTemplate, CK_ULONG publicCount,
                                        CK_ATTRIBUTE* privateTemplate, CK_ULONG privateCount,
                                        CK_OBJECT_HANDLE* publicHandle, CK_OBJECT_HANDLE* privateHandle)
{
    // Queued delivery copies the arguments through Qt's meta-type system, which has to know these
    // types by name.
    qRegisterMetaType<CK_RV>("CK_RV");
    qRegisterMetaType<CK_OBJECT_HANDLE>("CK_OBJECT_HANDLE");
    auto* generator = new KeyPairGenerator(functions, session, mechanism, publicTemplate, publicCount, privateTemplate,
                                           privateCount, publicHandle, privateHandle);
    QEventLoop loop;
    // Both queued to this thread, the store before the quit, so the values are in place
    // whenever the loop returns.
    connect(
        generator, &KeyPairGenerator::finished, this,
        [this](CK_RV rv, CK_OBJECT_HANDLE pub, CK_OBJECT_HANDLE priv) {
            m_rv = rv;
            m_publicHandle = pub;
            m_privateHandle = priv;
        },
        Qt::QueuedConnection);
    connect(generator, &KeyPairGenerator::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    // Started only after both connections exist; otherwise a fast generation could report to
    // nobody and the loop would never end.
    QThreadPool::globalInstance()->start(generator);
    // Other events of this thread are handled here, so unrelated handlers can run before start
    // returns.
    loop.exec();
    *publicHandle = m_publicHandle;
    *privateHandle = m_privateHandle;
    // The handles were passed on whatever the outcome, so the caller has to look at this code
    // first.
    return m_rv;
}
