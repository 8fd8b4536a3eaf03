#pragma once
// RSA and EC key generation on a token can take long: it runs as a thread-pool task while the
// calling thread keeps serving its events.
#include <p11-kit/pkcs11.h>

#include <QObject>
#include <QRunnable>

class KeyPairGenerator final : public QObject, public QRunnable {
    Q_OBJECT
public:
    KeyPairGenerator(CK_FUNCTION_LIST_PTR functions, CK_SESSION_HANDLE session, CK_MECHANISM* mechanism,
                     CK_ATTRIBUTE* publicTemplate, CK_ULONG publicCount, CK_ATTRIBUTE* privateTemplate,
                     CK_ULONG privateCount, CK_OBJECT_HANDLE* publicHandle, CK_OBJECT_HANDLE* privateHandle);
    void run() override;

signals:
    void finished(CK_RV rv, CK_OBJECT_HANDLE _hPubKey, CK_OBJECT_HANDLE _hPrivKey);

private:
    CK_FUNCTION_LIST_PTR m_functions;
    CK_SESSION_HANDLE m_session;
    CK_MECHANISM* m_mechanism;
    CK_ATTRIBUTE* m_publicTemplate;
    CK_ULONG m_publicCount;
    CK_ATTRIBUTE* m_privateTemplate;
    CK_ULONG m_privateCount;
    CK_OBJECT_HANDLE* m_publicHandle;
    CK_OBJECT_HANDLE* m_privateHandle;
};

class KeyPairGeneratorController final : public QObject {
    Q_OBJECT
public:
    // Runs the generation on the global thread pool and waits in a local event loop.
    CK_RV start(CK_FUNCTION_LIST_PTR functions, CK_SESSION_HANDLE session, CK_MECHANISM* mechanism,
                CK_ATTRIBUTE* publicTemplate, CK_ULONG publicCount, CK_ATTRIBUTE* privateTemplate,
                CK_ULONG privateCount, CK_OBJECT_HANDLE* publicHandle, CK_OBJECT_HANDLE* privateHandle);

private:
    CK_RV m_rv = CKR_GENERAL_ERROR;
    CK_OBJECT_HANDLE m_publicHandle = 0;
    CK_OBJECT_HANDLE m_privateHandle = 0;
};
