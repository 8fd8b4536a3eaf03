// Anchors the generated replica class (and its meta-object) in the replica-side library.
#include "rep_TessalyInterface_replica.h"
