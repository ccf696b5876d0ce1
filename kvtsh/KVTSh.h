/* KVTSh: the shared-variable registry.
 *
 * A registry is a memory-mapped file (path from KVTSH_REGISTRY, default /dev/shm/kvtsh) holding
 * named variables that several processes read and write at once. Every call returns a 32-bit
 * signed result: 0 (or a non-negative identifier) on success, a negative KVTSH_E_* code on error.
 * A value buffer is 4 bytes, little-endian:
 *   byte variables (binary channels, relay, link): a read stores the byte, then three zeros;
 *     a write takes the first byte only;
 *   analog variables (signed 16-bit): a read stores the value sign-extended to 32 bits;
 *     a write takes the first two bytes only.
 */
#ifndef KVTSH_H
#define KVTSH_H

#include <stdint.h>

#if defined(KVTSH_BUILDING)
#define KVTSH_API __attribute__((visibility("default")))
#else
#define KVTSH_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Error codes; KVTShStrError turns them into text. Random base to avoid errno confusion. */
#define KVTSH_E_NOT_OPEN (-3601)     /* no registry is open in this process */
#define KVTSH_E_UNKNOWN (-3602)      /* no variable with that identifier or name */
#define KVTSH_E_BAD_ARGUMENT (-3603) /* null pointer or a name too long */
#define KVTSH_E_IO (-3604)           /* the registry file could not be opened, created or mapped */
#define KVTSH_E_FORMAT (-3605)       /* the file is not a registry of this version */
#define KVTSH_E_ALREADY_OPEN (-3606) /* KVTShOpen called twice without KVTShClose */
#define KVTSH_E_EXISTS (-3607)       /* a variable of that name already exists */
#define KVTSH_E_FULL (-3608)         /* the registry has no room for another variable */

/* Variable kinds, as reported by KVTShVarInfo. */
#define KVTSH_KIND_BYTE 1
#define KVTSH_KIND_ANALOG 2

/* The seven operations the panel uses. */
KVTSH_API int32_t KVTShOpen(const char* programPath);
KVTSH_API int32_t KVTShClose(void);
KVTSH_API int32_t KVTShGetIdentVarName(const char* name); /* identifier, or -1 when unknown */
KVTSH_API int32_t KVTShReadVar(int32_t id, void* buffer);
KVTSH_API int32_t KVTShWriteVar(int32_t id, const void* buffer);
KVTSH_API int32_t KVTShReadVarName(const char* name, void* buffer);
KVTSH_API int32_t KVTShWriteVarName(const char* name, const void* buffer);

/* Text of a result code; never null. */
KVTSH_API const char* KVTShStrError(int32_t code);

#ifdef __cplusplus
}
#endif

#endif /* KVTSH_H */
