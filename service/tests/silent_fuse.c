// A file system whose files never answer a read: a user's FUSE mount at its worst.
//   silent_fuse MOUNTPOINT UID
// Serves a folder of UID's (mode 0700) holding "stuck.ovpn" and "stuck.crt", regular files of
// UID's with one link each; opening them answers at once, reading them never does. Runs in
// the foreground until unmounted; mounted with allow_other so that UID may reach it when
// root mounts it.
#define FUSE_USE_VERSION 31
#include <errno.h>
#include <fuse.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static uid_t g_owner;

static int isFile(const char* path)
{
    return strcmp(path, "/stuck.ovpn") == 0 || strcmp(path, "/stuck.crt") == 0;
}

static int silentGetattr(const char* path, struct stat* st, struct fuse_file_info* fi)
{
    (void)fi;
    memset(st, 0, sizeof *st);
    st->st_uid = g_owner;
    st->st_gid = g_owner;
    if (strcmp(path, "/") == 0) {
        st->st_mode = S_IFDIR | 0700;
        st->st_nlink = 2;
        return 0;
    }
    if (isFile(path)) {
        st->st_mode = S_IFREG | 0600;
        st->st_nlink = 1;
        st->st_size = 64;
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
    return 0;
}

static int silentOpen(const char* path, struct fuse_file_info* fi)
{
    if (!isFile(path))
        return -ENOENT;
    fi->direct_io = 1; // every read reaches this program
    return 0;
}

static int silentRead(const char* path, char* buf, size_t size, off_t offset, struct fuse_file_info* fi)
{
    (void)path;
    (void)buf;
    (void)size;
    (void)offset;
    (void)fi;
    for (;;)
        pause();
    return 0;
}

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    g_owner = (uid_t)strtoul(argv[2], NULL, 10);
    static const struct fuse_operations ops = {
        .getattr = silentGetattr,
        .open = silentOpen,
        .read = silentRead,
        .readdir = silentReaddir,
    };
    char* args[] = {argv[0], "-f", "-o", "allow_other", argv[1], NULL};
    return fuse_main(5, args, &ops, NULL);
}
