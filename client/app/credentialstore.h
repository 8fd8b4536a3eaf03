#pragma once
// Where secrets of the client live: the platform credential store. The file storage of the
// settings keeps the proxy password here, never in application.config.
#include <QString>
#include <memory>

class ICredentialStore {
public:
    virtual ~ICredentialStore() = default;
    enum class Result { Ok, NotFound, Failed };
    virtual Result read(const QString& key, QString& value) = 0;
    virtual bool write(const QString& key, const QString& value) = 0;
    virtual bool remove(const QString& key) = 0;
};

// QtKeychain under one service name. Each job runs to its end in a local event loop; the
// plain-text fallback of QtKeychain stays off, so without a Secret Service nothing is kept.
class KeychainCredentialStore : public ICredentialStore {
public:
    explicit KeychainCredentialStore(QString service);
    Result read(const QString& key, QString& value) override;
    bool write(const QString& key, const QString& value) override;
    bool remove(const QString& key) override;

private:
    QString m_service;
};

// The store the client uses unless one was set (tests set an in-memory one).
ICredentialStore* defaultCredentialStore();
void setDefaultCredentialStore(std::shared_ptr<ICredentialStore> store);
