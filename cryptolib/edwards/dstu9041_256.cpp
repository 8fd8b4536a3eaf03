#include "edwards/dstu9041_impl.h"

template class TDSTU9041Params<256>;
template class TDSTU9041Encryptor<256>;
template class TDSTU9041Decryptor<256>;
