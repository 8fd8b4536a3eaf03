#include "rsa/rsa_params.h"

#if defined(_OPENMP)
#include <omp.h>
#endif

void enableNestedParallelism()
{
#if defined(_OPENMP)
    // omp_set_nested is deprecated; two active levels are what the sections need.
    if (omp_get_max_active_levels() < 2)
        omp_set_max_active_levels(2);
#endif
}
