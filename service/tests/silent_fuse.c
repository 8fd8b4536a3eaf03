// A file system whose files never answer a read: a user's FUSE mount at its worst.
//   silent_fuse MOUNTPOINT UID [lookups | late MS | writes]
// Serves a folder of UID's (mode 0700) holding "stuck.ovpn" and "stuck.crt", regular files of
// UID's with one link each; opening them answers at once, reading them never does. With
// "lookups" no name in the folder is ever answered (an open or stat of anything there hangs);
// with "late MS" a read answers after MS milliseconds, with a configuration the service
// refuses. With "writes" the folder also holds "hang.log", which opens at once (for appending
// too) and never answers a write; each write that arrives is told on standard error ("write").
// UID "any" makes the folder and its files belong to whoever asks (nothing is cached,
// so each user sees her own). Runs in the foreground until unmounted; mounted with
// allow_other so that UID may reach it when root mounts it.
// Run by UID in the other modes, it is her own mount too (without allow_other).
// With "own" it is a mount of UID's own, run by UID (no allow_other), as any user may make with
// fusermount3: every request of UID's is answered (reads give "client\nup /bin/sh\n", writes
// are taken), and no request of anyone else's ever is: a FLUSH of a close by root, a RELEASE
// (the kernel sends it without a caller), a read, write or getattr of a descriptor root holds.
// Each such request is told on standard error ("unanswered OP UID").
#define FUSE_USE_VERSION 31
#include <errno.h>
#include <stdio.h>
#include <fuse.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static uid_t g_owner;

static void hang(void)
{
    for (;;)
        pause();
}
static int g_anyOwner;
static int g_silentLookups;
static long g_lateMs = -1;
static int g_silentWrites;
static int g_own;

// In "own" mode: whether the request comes from anyone but the owner, which then never gets
// its answer.
static void ownersOnly(const char* op)
{
    if (!g_own || fuse_get_context()->uid == g_owner)
        return;
    fprintf(stderr, "unanswered %s %u\n", op, (unsigned)fuse_get_context()->uid);
    fflush(stderr);
    hang();
}

static const char kLateText[] = "client\nup /bin/sh\n";

static uid_t ownerNow(void)
{
    return g_anyOwner ? fuse_get_context()->uid : g_owner;
}


static int isFile(const char* path)
{
    return strcmp(path, "/stuck.ovpn") == 0 || strcmp(path, "/stuck.crt") == 0 ||
           ((g_silentWrites || g_own) && strcmp(path, "/hang.log") == 0);
}

static int silentGetattr(const char* path, struct stat* st, struct fuse_file_info* fi)
{
    (void)fi;
    ownersOnly("getattr");
    memset(st, 0, sizeof *st);
    st->st_uid = ownerNow();
    st->st_gid = g_anyOwner ? fuse_get_context()->gid : g_owner;
    if (strcmp(path, "/") != 0 && g_silentLookups)
        hang();
    if (strcmp(path, "/") == 0) {
        st->st_mode = S_IFDIR | 0700;
        st->st_nlink = 2;
        return 0;
    }
    if (isFile(path)) {
        st->st_mode = S_IFREG | 0600;
        st->st_nlink = 1;
        st->st_size = g_lateMs >= 0 ? (off_t)(sizeof kLateText - 1) : strcmp(path, "/hang.log") == 0 ? 0 : 64;
        return 0;
    }
    return -ENOENT;
}

static int silentReaddir(const char* path, void* buf, fuse_fill_dir_t fill, off_t offset, struct fuse_file_info* fi,
                         enum fuse_readdir_flags flags)
{
    (void)offset;
    (void)fi;
    (void)flags;
    if (strcmp(path, "/") != 0)
        return -ENOENT;
    fill(buf, ".", NULL, 0, 0);
    fill(buf, "..", NULL, 0, 0);
    fill(buf, "stuck.ovpn", NULL, 0, 0);
    fill(buf, "stuck.crt", NULL, 0, 0);
    if (g_silentWrites || g_own)
        fill(buf, "hang.log", NULL, 0, 0);
    return 0;
}

static int silentOpen(const char* path, struct fuse_file_info* fi)
{
    ownersOnly("open");
    if (!isFile(path))
        return -ENOENT;
    fi->direct_io = 1; // every read reaches this program
    return 0;
}

static int silentRead(const char* path, char* buf, size_t size, off_t offset, struct fuse_file_info* fi)
{
    (void)path;
    (void)fi;
    ownersOnly("read");
    if (g_lateMs < 0)
        hang();
    usleep((useconds_t)(g_lateMs * 1000));
    const size_t length = sizeof kLateText - 1;
    if ((size_t)offset >= length)
        return 0;
    if (size > length - (size_t)offset)
        size = length - (size_t)offset;
    memcpy(buf, kLateText + offset, size);
    return (int)size;
}

static int silentWrite(const char* path, const char* buf, size_t size, off_t offset, struct fuse_file_info* fi)
{
    (void)path;
    (void)buf;
    (void)size;
    (void)offset;
    (void)fi;
    ownersOnly("write");
    if (g_own)
        return (int)size;
    fputs("write\n", stderr);
    fflush(stderr);
    hang();
    return -EIO;
}

static int silentFlush(const char* path, struct fuse_file_info* fi)
{
    (void)path;
    (void)fi;
    ownersOnly("flush");
    return 0;
}

static int silentRelease(const char* path, struct fuse_file_info* fi)
{
    (void)path;
    (void)fi;
    ownersOnly("release");
    return 0;
}

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    g_anyOwner = strcmp(argv[2], "any") == 0;
    g_owner = (uid_t)strtoul(argv[2], NULL, 10);
    if (argc >= 4 && strcmp(argv[3], "lookups") == 0)
        g_silentLookups = 1;
    else if (argc >= 5 && strcmp(argv[3], "late") == 0)
        g_lateMs = strtol(argv[4], NULL, 10);
    else if (argc >= 4 && strcmp(argv[3], "writes") == 0)
        g_silentWrites = 1;
    else if (argc >= 4 && strcmp(argv[3], "own") == 0)
        g_own = 1, g_lateMs = 0;
    else if (argc != 3)
        return 2;
    static const struct fuse_operations ops = {
        .getattr = silentGetattr,
        .open = silentOpen,
        .read = silentRead,
        .write = silentWrite,
        .readdir = silentReaddir,
        .flush = silentFlush,
        .release = silentRelease,
    };
    // Hanging requests each hold a thread of the file system's: enough of them that later
    // requests still reach it.
    // Run by UID itself, it is a mount of hers alone (fusermount3 takes no allow_other from her).
    char* args[] = {argv[0], "-f", "-o", g_own || getuid() != 0 ? "max_threads=1024" : "allow_other,max_threads=256", "-o",
                    "attr_timeout=0,entry_timeout=0,negative_timeout=0", argv[1], NULL};
    return fuse_main(7, args, &ops, NULL);
}
