#pragma once
// Ownership of library objects inside engine callbacks.
#include "engine/orvane_errors.h"

#include <memory>

namespace orvane {

struct LibReleaser {
    template <class T>
    void operator()(T* p) const
    {
        if (p != nullptr)
            p->Release();
    }
};
template <class T>
using LibPtr = std::unique_ptr<T, LibReleaser>;

} // namespace orvane
