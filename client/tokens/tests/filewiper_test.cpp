#include "filewiper.h"
#include "filewiper_name.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

void writeFile(const QString& path, const QByteArray& content)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(content), content.size());
}

} // namespace

TEST(FileWiper, OverwritesTheSameInodeWithTheLastPassAndRemovesTheName)
{
    QTemporaryDir dir;
    const QByteArray secret = QByteArray("-----BEGIN KEY-----").repeated(7000); // several chunks
    const struct Case {
        FileWiper::WipeMode mode;
        bool (*lastPass)(const QByteArray&);
    } cases[] = {
        {FileWiper::ZeroPasses, [](const QByteArray& b) { return b.count('\0') == b.size(); }},
        {FileWiper::RandomBytePasses, [](const QByteArray& b) { return b.count(b.at(0)) == b.size(); }},
        {FileWiper::AlternatingPasses,
         [](const QByteArray& b) { return b.count(b.at(0)) == b.size() && quint8(b.at(0)) != 255; }},
        {FileWiper::RandomTextPasses, [](const QByteArray& b) {
             for (char c : b)
                 if (!std::isalnum(static_cast<unsigned char>(c)))
                     return false;
             return true;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.mode));
        const QString path = dir.filePath("key.pfx");
        const QString link = dir.filePath("seen-through-link");
        writeFile(path, secret);
        ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(link).constData()), 0);
        struct stat before {};
        ::stat(QFile::encodeName(link).constData(), &before);

        FileWiper wiper(QFile::encodeName(path).constData(), c.mode);
        EXPECT_TRUE(wiper.start());
        EXPECT_FALSE(QFile::exists(path));
        EXPECT_FALSE(QFile::exists(dir.filePath(fileWipeName(path)))) << "the renamed file is gone too";
        struct stat after {};
        ::stat(QFile::encodeName(link).constData(), &after);
        EXPECT_EQ(after.st_ino, before.st_ino);
        const QByteArray left = readAll(link);
        EXPECT_EQ(left.size(), secret.size()) << "overwritten in place, never truncated";
        EXPECT_TRUE(c.lastPass(left));
        QFile::remove(link);
    }
}

TEST(FileWiper, RefusesWhatIsNoNonEmptyRegularFileAndTouchesNothing)
{
    QTemporaryDir dir;
    const QString target = dir.filePath("target.pfx");
    writeFile(target, "keep me");
    const QString symlink = dir.filePath("link.pfx");
    ASSERT_TRUE(QFile::link(target, symlink));
    const QString fifo = dir.filePath("fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString empty = dir.filePath("empty.pfx");
    writeFile(empty, "");
    for (const QString& path : {symlink, dir.path(), fifo, empty, dir.filePath("missing")}) {
        SCOPED_TRACE(path.toStdString());
        FileWiper wiper(QFile::encodeName(path).constData(), FileWiper::AlternatingPasses);
        EXPECT_FALSE(wiper.start());
    }
    EXPECT_EQ(readAll(target), "keep me");
    EXPECT_TRUE(QFileInfo(symlink).isSymLink());
    EXPECT_TRUE(QFile::exists(fifo));
    EXPECT_TRUE(QFile::exists(empty));
    FileWiper unknownMode(QFile::encodeName(target).constData(), static_cast<FileWiper::WipeMode>(4));
    EXPECT_FALSE(unknownMode.start());
    FileWiper noPath;
    EXPECT_FALSE(noPath.start());
    EXPECT_EQ(readAll(target), "keep me");
}

TEST(FileWiper, DefaultConstructedWiperWipesWithAlternatingPasses)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("key.pfx");
    const QString link = dir.filePath("link");
    // Distinct bytes: a file left as one repeated byte was overwritten, whatever value the
    // random last pass drew.
    const QByteArray secret("-----BEGIN KEY-----");
    writeFile(path, secret);
    ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(link).constData()), 0);
    FileWiper wiper;
    wiper.setFile(QFile::encodeName(path).constData());
    EXPECT_TRUE(wiper.start());
    EXPECT_FALSE(QFile::exists(path));
    const QByteArray left = readAll(link);
    ASSERT_EQ(left.size(), secret.size());
    EXPECT_EQ(left.count(left.at(0)), left.size());
    EXPECT_NE(quint8(left.at(0)), 255);
}

TEST(FileWiper, RenameNameIsTheFoldedMd5OfTheUtf16Path)
{
    // Computed independently (Python hashlib over the UTF-16LE path).
    EXPECT_EQ(fileWipeName("/tmp/a.pfx"), "6344570719612047464");
    EXPECT_EQ(fileWipeName("C:\\Users\\ivan\\key.pfx"), "-2631246189576479963");
    EXPECT_EQ(fileWipeName(QString::fromUtf8("/home/user/Тест.ovpn")), "7976549254099461150");
}

TEST(FileWiper, ExistingFileUnderTheWipeNameIsNeverReplaced)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("config.ovpn");
    writeFile(path, "remote example 1194");
    const QString bystander = dir.filePath(fileWipeName(path));
    writeFile(bystander, "unrelated");
    FileWiper wiper(QFile::encodeName(path).constData(), FileWiper::ZeroPasses);
    EXPECT_TRUE(wiper.start());
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(readAll(bystander), "unrelated");
}
