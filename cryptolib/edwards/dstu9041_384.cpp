#include "edwards/dstu9041_impl.h"

template class TDSTU9041Params<384>;
template class TDSTU9041Encryptor<384>;
template class TDSTU9041Decryptor<384>;
