/*
 * Answers from hard-coded size lists, which must stay in step with the fixed-kind instantiations
 * declared in binfield.h.
 */
#include "field/binfield.h"

bool f2mFixedKindExists(unsigned m, uint8_t kind)
{
    switch (kind) {
    case F2M_KIND_DSTU4145:
        switch (m) {
        case 163: case 167: case 173: case 179: case 191: case 233: case 257: case 307: case 367: case 431:
            return true;
        }
        return false;
    case F2M_KIND_FIPS186:
        return m == 163 || m == 233 || m == 283 || m == 409 || m == 571;
    }
    // The generic kind also ends here: false means no fixed polynomial, not an unserved kind.
    return false;
}
