#pragma once
// Overwrites a file several times in place, then removes it, so that deleted key containers and
// configuration files do not stay readable on the disk. Best effort on SSDs and copy-on-write
// file systems, which may keep old blocks elsewhere.
#include <QtGlobal>

#if defined(ORVANE_FILEWIPER_BUILD)
#define FILEWIPER_EXPORT Q_DECL_EXPORT
#else
#define FILEWIPER_EXPORT Q_DECL_IMPORT
#endif

class FILEWIPER_EXPORT FileWiper {
public:
    enum WipeMode {
        ZeroPasses = 0,       // 5 passes of 0x00
        RandomBytePasses = 1, // 5 passes, each of one random byte value
        AlternatingPasses = 2, // 3 rounds of 0x00 then 0x01, then one random byte value (0..254)
        RandomTextPasses = 3, // one random alphanumeric text, written 35 times
    };

    FileWiper(const char* path, WipeMode mode);
    // Mode AlternatingPasses until setMode says otherwise.
    FileWiper();
    ~FileWiper();
    FileWiper(const FileWiper&) = delete;
    FileWiper& operator=(const FileWiper&) = delete;

    void setFile(const char* path);
    void setMode(WipeMode mode);
    // Wipes and removes the file; true when every pass was written and synced and the file is
    // gone. Symlinks, non-regular, empty and unreadable files are refused untouched.
    bool start();

private:
    struct Private;
    Private* d;
};
