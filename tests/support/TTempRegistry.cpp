/*
 * Builds the path from FDir, which is declared and so constructed first, then exports it,
 * replacing any earlier value.
 */
#include "tests/support/TTempRegistry.h"

#include <stdlib.h>

TTempRegistry::TTempRegistry() : FPath(FDir / "registry") {
    ::setenv("KVTSH_REGISTRY", FPath.c_str(), 1);
}
