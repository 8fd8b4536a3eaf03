#pragma once
// Processor-feature queries. Every caller takes its portable path, so all report false.
bool HasSSE2();
bool HasAESNI();
bool HasCLMUL();
bool HasRdSeed();
bool HasRdRand();
bool HasADX();
bool HasSHANI();
