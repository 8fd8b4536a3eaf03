#include "edwards/dstu9041_impl.h"

template class TDSTU9041Params<512>;
template class TDSTU9041Encryptor<512>;
template class TDSTU9041Decryptor<512>;
