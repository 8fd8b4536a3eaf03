#include "symmetric/cpufeatures.h"

bool HasSSE2() { return false; }
bool HasAESNI() { return false; }
bool HasCLMUL() { return false; }
bool HasRdSeed() { return false; }
bool HasRdRand() { return false; }
bool HasADX() { return false; }
bool HasSHANI() { return false; }
