// A PKCS#11 module as a user may give her token agent while her own FUSE mount is slow to
// answer: loaded, it starts a process of hers that starts one of its own (which runs on) and then
// reads a file on the mount in the folder "fuse" beside the module, where no signal reaches it
// until the read is answered. The agent goes on once that read has reached the file system; the
// module offers no function list, so the agent cannot use it.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <libgen.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

__attribute__((constructor)) static void sleepOnTheMount(void)
{
    Dl_info self;
    char folder[PATH_MAX], file[PATH_MAX + 32];
    if (!dladdr((void*)sleepOnTheMount, &self) || !self.dli_fname || strlen(self.dli_fname) >= sizeof folder)
        return;
    strcpy(folder, self.dli_fname);
    snprintf(file, sizeof file, "%s/fuse/stuck.ovpn", dirname(folder));
    int ready[2];
    if (pipe(ready) != 0)
        return;
    if (fork() == 0) {
        close(ready[0]);
        if (fork() == 0) {
            close(ready[1]);
            for (;;)
                pause();
        }
        const int fd = open(file, O_RDONLY);
        char byte = 'r';
        if (write(ready[1], &byte, 1) != 1)
            _exit(1);
        close(ready[1]);
        char text[64];
        if (fd >= 0 && read(fd, text, sizeof text) < 0)
            _exit(1);
        for (;;)
            pause();
    }
    close(ready[1]);
    char byte;
    if (read(ready[0], &byte, 1) == 1) {
        // Time for the read to reach the file system's program, which then holds it.
        const struct timespec pause = {0, 300 * 1000 * 1000};
        nanosleep(&pause, NULL);
    }
    close(ready[0]);
}
