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
#define KVTSH_E_MISSING (-3609)      /* there is no registry file to remove */

/* Variable kinds, as reported by KVTShVarInfo. */
#define KVTSH_KIND_BYTE 1
#define KVTSH_KIND_ANALOG 2

/* The seven operations the panel uses.
 * KVTShOpen attaches this process to the registry, creating the standard layout when the file
 * does not exist; programPath only names the caller (the registry's path comes from the
 * environment, see KVTShRegistryPath) and may be null. A file that is not a valid registry is
 * refused with KVTSH_E_FORMAT. Before KVTShOpen and after KVTShClose every other call returns
 * KVTSH_E_NOT_OPEN and touches neither the buffer nor the file. All calls are thread-safe; a
 * read or write racing KVTShClose in another thread fails cleanly or lands in a discarded copy. */
KVTSH_API int32_t KVTShOpen(const char* programPath);
KVTSH_API int32_t KVTShClose(void);
KVTSH_API int32_t KVTShGetIdentVarName(const char* name); /* identifier, or -1 when unknown */
KVTSH_API int32_t KVTShReadVar(int32_t id, void* buffer);
KVTSH_API int32_t KVTShWriteVar(int32_t id, const void* buffer);
KVTSH_API int32_t KVTShReadVarName(const char* name, void* buffer);
KVTSH_API int32_t KVTShWriteVarName(const char* name, const void* buffer);

/* Text of a result code; never null. */
KVTSH_API const char* KVTShStrError(int32_t code);

/* Administration and diagnostics (the kvt tool, the simulator, tests). */

#define KVTSH_NAME_MAX 55   /* longest variable name in bytes, without the terminating NUL */
#define KVTSH_PATH_MAX 4096 /* room for a registry path, NUL included */

typedef struct KVTShInfo {
    char path[KVTSH_PATH_MAX]; /* the registry file this process has open */
    uint64_t fileSize;         /* bytes */
    uint32_t version;          /* file format version */
    uint32_t capacity;         /* most variables the file can hold */
    uint32_t count;            /* variables defined now (identifiers 0 .. count-1) */
    uint32_t created;          /* 1 when this process's KVTShOpen created the file */
} KVTShInfo;

/* Calls made by this process since it loaded the library, failed calls included. Counted
 * without locking: exact for one thread, possibly short when several threads call at once. */
typedef struct KVTShCounters {
    uint64_t reads;   /* KVTShReadVar and KVTShReadVarName */
    uint64_t writes;  /* KVTShWriteVar and KVTShWriteVarName */
    uint64_t lookups; /* KVTShGetIdentVarName */
} KVTShCounters;

/* The path KVTShOpen uses: $KVTSH_REGISTRY, or /dev/shm/kvtsh when that is unset or empty.
 * Returns the path's length, or KVTSH_E_BAD_ARGUMENT when it does not fit into size bytes. */
KVTSH_API int32_t KVTShRegistryPath(char* buffer, uint32_t size);

/* Facts about the open registry. */
KVTSH_API int32_t KVTShGetInfo(KVTShInfo* info);

/* Name and kind (KVTSH_KIND_*) of the variable with identifier id; nameSize of at least
 * KVTSH_NAME_MAX + 1 always suffices. Either output pointer may be null. */
KVTSH_API int32_t KVTShVarInfo(int32_t id, char* name, uint32_t nameSize, int32_t* kind);

/* Adds a variable (value 0) to the open registry and returns its identifier. Names are 1 to
 * KVTSH_NAME_MAX characters from A-Z a-z 0-9 _ . - ; identifiers are handed out in order. */
KVTSH_API int32_t KVTShCreateVar(const char* name, int32_t kind);

/* Removes the registry file at KVTShRegistryPath. Processes that have it open keep using their
 * copy until they close it; the next KVTShOpen creates a fresh one. A file that does not start
 * like a registry is left alone (KVTSH_E_FORMAT) unless force is nonzero. */
KVTSH_API int32_t KVTShRemove(int32_t force);

KVTSH_API int32_t KVTShGetCounters(KVTShCounters* counters);

#ifdef __cplusplus
}
#endif

#endif /* KVTSH_H */
