// A PKCS#11 module as a hostile user may give her token agent: loaded, it leaves a process of
// hers behind that has left the agent's session (fork, setsid, fork again) and runs on, and one
// that stays in it; it offers no function list, so the agent cannot use it.
#include <signal.h>
#include <unistd.h>

__attribute__((constructor)) static void leaveProcessesBehind(void)
{
    int ready[2];
    if (pipe(ready) != 0)
        return;
    if (fork() == 0) {
        setsid();
        if (fork() == 0) {
            close(ready[0]);
            close(ready[1]); // the one left behind runs now, outside the agent's session
            for (;;)
                pause();
        }
        _exit(0);
    }
    if (fork() == 0) {
        close(ready[0]);
        close(ready[1]);
        for (;;)
            pause();
    }
    close(ready[1]);
    char byte;
    while (read(ready[0], &byte, 1) > 0) {
    }
    close(ready[0]);
}
