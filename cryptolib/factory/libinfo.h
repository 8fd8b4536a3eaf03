#pragma once
#include <cstdint>

// Library information by type: 1 version, 2 short name, 3 banner, 4 architecture and
// processor features, 5 short name and version, 6 banner and version, 7 architecture,
// 8 operating system and architecture; any other type answers "Unknown Info".
// The answer is copied without a terminating NUL; *len receives its length.
// Null buffer -> SC_NULL_ARG, buffer shorter than the answer -> SC_BAD_LENGTH (length written back).
int getLibraryInfo(uint32_t type, uint8_t* buf, uint32_t* len);

// Feature queries used for type 4; replaceable in tests.
struct LibInfoFeatureQueries {
    bool (*query[7])();
};
void setLibInfoFeatureQueriesForTesting(const LibInfoFeatureQueries* q);
