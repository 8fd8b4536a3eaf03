// Anchors the generated source class (and its meta-object) in the source-side library.
#include "rep_TessalyInterface_source.h"
