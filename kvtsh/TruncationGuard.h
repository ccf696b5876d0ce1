// Survives a registry file cut short under its mapping (another process truncating it or copying
// a file over it in place): the access to the lost pages raises SIGBUS, which would end the
// process. While a mapping is guarded, that fault replaces the whole mapping with zero pages, so
// the registry reads as one without variables and the caller sees its reads fail.
#pragma once

#include "Private.h"

#include <cstddef>

namespace kvtsh {

// Guards [base, base + size); the first call installs the process's SIGBUS handler, which passes
// every other bus error on to the handler that was there before (or the default: the process
// ends).
void GuardMapping(void* base, size_t size);

// Ends the guard of the mapping at base (before it is unmapped or replaced).
void UnguardMapping(void* base);

}  // namespace kvtsh
