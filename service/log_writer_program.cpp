// A connection log's writer, run by the service's writer child as the log's owner once it has
// opened the log (descriptor 3) and the socket the service sends its lines on (descriptor 4):
// the child leaves the copy of the service's memory it was forked with behind.
#include "held_program.h"
#include "log_pump.h"

int main()
{
    // Its user may end it, not trace it: it holds the service's end of a socket.
    if (!heldprogram::shutOutTracers())
        return 1;
    pumpLogRecords(3, 4);
    return 0;
}
