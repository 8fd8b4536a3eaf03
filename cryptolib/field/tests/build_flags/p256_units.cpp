// Emits every P-256 field and order-field operation that has an assembly form, out of line,
// so that compiling this file shows whether a set of compiler flags leaves the assembly
// enough registers.
#include "field/p256_fe.h"
#include "field/p256_scalar.h"

void p256FieldMul(p256fe::Fe& r, const p256fe::Fe& a, const p256fe::Fe& b) { p256fe::mul(r, a, b); }
void p256FieldSqr(p256fe::Fe& r, const p256fe::Fe& a) { p256fe::sqr(r, a); }
void p256OrderMul(p256scalar::Fe& r, const p256scalar::Fe& a, const p256scalar::Fe& b) { p256scalar::mul(r, a, b); }
void p256OrderSqr(p256scalar::Fe& r, const p256scalar::Fe& a) { p256scalar::sqr(r, a); }
void p256OrderInv(p256scalar::Fe& r, const p256scalar::Fe& a) { p256scalar::inv(r, a); }
void p256OrderInvIndexed(p256scalar::Fe* r, const p256scalar::Fe* a, unsigned i) { p256scalar::inv(r[i], a[i ^ 1]); }
