#include "token_module.h"

#include "orxsettings.h"
#include "pkcs11_module_path.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {
class MemoryStorage final : public QObject, public IORXVariantMapStorage {
public:
    QObject* connectionObject() override { return this; }
    void eventAppeared(EventDataContainer) override {}
    bool load(QMap<QString, QVariant>&) override { return true; }
    bool save(const QMap<QString, QVariant>&) override { return true; }
};
} // namespace

TEST(TokenModule, SettingThenEnvironmentThenProgramFolder)
{
    MemoryStorage storage;
    ORXSettings settings(&storage);
    ::setenv(orvane::pkcs11::kModulePathVariable, "/env/libtoken.so", 1);
    EXPECT_EQ(clientTokenModulePath(settings), "/env/libtoken.so");
    settings.values()[kTokenModuleSetting] = QString::fromUtf8("/opt/токен/libtoken.so");
    EXPECT_EQ(clientTokenModulePath(settings), "/opt/токен/libtoken.so");
    settings.values().remove(kTokenModuleSetting);

    // A settings file of an earlier version names the module under the old key.
    settings.values()[kLegacyTokenModuleSetting] = QStringLiteral("/opt/old/libtoken.so");
    EXPECT_EQ(clientTokenModulePath(settings), "/opt/old/libtoken.so");
    settings.values()[kTokenModuleSetting] = QStringLiteral("/opt/new/libtoken.so");
    EXPECT_EQ(clientTokenModulePath(settings), "/opt/new/libtoken.so") << "the current key wins";
    settings.values().remove(kTokenModuleSetting);
    settings.values().remove(kLegacyTokenModuleSetting);
    ::unsetenv(orvane::pkcs11::kModulePathVariable);
    EXPECT_TRUE(clientTokenModulePath(settings).ends_with(std::string("/") + orvane::pkcs11::kDefaultModuleName));
}
