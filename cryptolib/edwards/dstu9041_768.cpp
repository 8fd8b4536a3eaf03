#include "edwards/dstu9041_impl.h"

template class TDSTU9041Params<768>;
template class TDSTU9041Encryptor<768>;
template class TDSTU9041Decryptor<768>;
