#include "credentialstore.h"

#include <QEventLoop>
#include <qt6keychain/keychain.h>

#include <utility>

namespace {

template <typename Job>
void runJob(Job& job)
{
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    loop.exec();
}

std::shared_ptr<ICredentialStore>& storeHolder()
{
    static std::shared_ptr<ICredentialStore> store;
    return store;
}

} // namespace

KeychainCredentialStore::KeychainCredentialStore(QString service) : m_service(std::move(service)) {}

ICredentialStore::Result KeychainCredentialStore::read(const QString& key, QString& value)
{
    QKeychain::ReadPasswordJob job(m_service);
    job.setKey(key);
    runJob(job);
    if (job.error() == QKeychain::EntryNotFound)
        return Result::NotFound;
    if (job.error() != QKeychain::NoError)
        return Result::Failed;
    value = job.textData();
    return Result::Ok;
}

bool KeychainCredentialStore::write(const QString& key, const QString& value)
{
    QKeychain::WritePasswordJob job(m_service);
    job.setKey(key);
    job.setTextData(value);
    runJob(job);
    return job.error() == QKeychain::NoError;
}

bool KeychainCredentialStore::remove(const QString& key)
{
    QKeychain::DeletePasswordJob job(m_service);
    job.setKey(key);
    runJob(job);
    return job.error() == QKeychain::NoError || job.error() == QKeychain::EntryNotFound;
}

ICredentialStore* defaultCredentialStore()
{
    auto& store = storeHolder();
    if (!store)
        store = std::make_shared<KeychainCredentialStore>(QStringLiteral("OrvaneVPNClient"));
    return store.get();
}

void setDefaultCredentialStore(std::shared_ptr<ICredentialStore> store)
{
    storeHolder() = std::move(store);
}
