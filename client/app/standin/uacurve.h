#pragma once
// Prepares the client's group of the 257-bit DSTU 4145 curve once the engine has registered
// its curve objects. Always returns 1.
int initUaCurve6();
// The object number recorded for "uacurve257" (NID_undef before initUaCurve6 or without the engine).
int uaCurve6Nid();
