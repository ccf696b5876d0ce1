// Included by every header of the library's own. They are not its interface: a program that
// includes one (the source root is on many include paths) fails to build here instead of coming
// to depend on the file's layout. Programs use KVTSh.h.
#pragma once

#ifndef KVTSH_BUILDING
#error "this header is private to libKVTSh; include KVTSh.h"
#endif
