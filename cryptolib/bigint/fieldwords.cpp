/*
 * Emits the code behind the extern templates of fieldwords.h.
 */
#include "bigint/fieldwords.h"

// 256 / 32 = 8 value words plus the top word: 9.
template struct TFieldWords<9>;
template struct TFieldWords<13>;
template struct TFieldWords<17>;
template struct TFieldWords<25>;
