/* KVTSh: the shared-variable registry.
 *
 * A registry is a memory-mapped file (path from KVTSH_REGISTRY, default /run/kvtsh/registry, see
 * KVTShRegistryPath) holding named variables that several processes read and write at once. Every
 * call returns a 32-bit signed result: 0 (or a non-negative identifier) on success, a negative
 * KVTSH_E_* code on error. A value buffer is 4 bytes, little-endian: byte variables (binary
 * channels, relay, link): a read stores the byte, then three zeros; a write takes the first byte
 * only; analog variables (signed 16-bit): a read stores the value sign-extended to 32 bits; a write
 * takes the first two bytes only.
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
#define KVTSH_E_DRIVER_BUSY (-3610)  /* another process holds the registry's driver lease */
#define KVTSH_E_READ_ONLY (-3611)    /* the registry is open read-only in this process */
#define KVTSH_E_TIMEOUT (-3612)      /* KVTShWaitChange: nothing changed within the time-out */
#define KVTSH_E_CHANGES_LOST (-3613) /* those changes can no longer be told: re-read all */
#define KVTSH_E_UNSAFE \
    (-3614) /* refused: others own or may write the file or a directory on its path */
#define KVTSH_E_STALE \
    (-3615) /* the open file was removed, replaced or cut short: close and open again */
#define KVTSH_E_PROTECTED \
    (-3616) /* KVTDriverLease: only KVTShAcquireDriver and the lease's end change it */

/* Driver states, as reported by KVTShDriverState. */
#define KVTSH_DRIVER_NEVER 0   /* no driver has held the lease since the file was created */
#define KVTSH_DRIVER_PRESENT 1 /* a live process holds the lease */
#define KVTSH_DRIVER_GONE 2    /* a driver held it and is gone (died or ended) */

/* Variable kinds, as reported by KVTShVarInfo. */
#define KVTSH_KIND_BYTE 1
#define KVTSH_KIND_ANALOG 2

/* The seven operations the panel uses.
 * KVTShOpen attaches this process to the registry, creating the standard layout when the file
 * does not exist; programPath only names the caller (the registry's path comes from the
 * environment, see KVTShRegistryPath) and may be null. A file that is not a valid registry is
 * refused with KVTSH_E_FORMAT. Before KVTShOpen and after KVTShClose every other call returns
 * KVTSH_E_NOT_OPEN and touches neither the buffer nor the file. All calls are thread-safe; a
 * read or write racing KVTShClose in another thread fails cleanly or lands in a discarded copy.
 *
 * Who may use a file: the registry is opened read-write, or read-only when the file's mode or its
 * file system refuses writing (then reads work and writes return KVTSH_E_READ_ONLY). KVTShOpen
 * refuses with KVTSH_E_UNSAFE a file that users outside its group may write, a file in a
 * directory every user may write (such as /dev/shm) unless the caller or root owns it and it is
 * no symbolic link, and any file in a world-writable directory without the sticky bit: another
 * user could have planted it or could swap it. The same holds for the whole path: every directory
 * from / down to the registry's own (through symbolic links too) must belong to root or the caller
 * and must not be writable by group or others without the sticky bit; the registry's own
 * directory alone may be writable by its group when the file belongs to that group (its members
 * may write the registry anyway), as the package's /run/kvtsh (mode 2770) is. New files are
 * created with mode 0660; what a creation killed half-way left (path.new-XXXXXX) is removed by
 * the next creation.
 * KVTShOpenError tells why the last KVTShOpen failed.
 *
 * A registry file that is removed, replaced or cut short while open is noticed within a quarter
 * second of the next call that looks: calls on variables compare the file at the path with the
 * open one at most every 250 ms (calls by name, KVTShDriverState and KVTShWaitChange each time,
 * the cheap calls by identifier every 64th time). From then on reads clear the buffer and the calls
 * on variables return KVTSH_E_STALE, until KVTShClose; KVTShReopen or a new KVTShOpen attaches to
 * the file then at the path. */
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

/* The path KVTShOpen uses: $KVTSH_REGISTRY when set and not empty; else /run/kvtsh/registry
 * when the directory /run/kvtsh exists (made by the package: mode 2770, group kvtsh, so only
 * members of that group can reach the registry); else /dev/shm/kvtsh, for a machine without the
 * package (there a registry another user planted is refused, see KVTShOpen).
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

/* Removes the registry file at KVTShRegistryPath. Processes that have it open see their calls
 * fail with KVTSH_E_STALE within about a second; the next KVTShOpen creates a fresh one. A file
 * that does not start like a registry is left alone (KVTSH_E_FORMAT) unless force is nonzero. */
KVTSH_API int32_t KVTShRemove(int32_t force);

KVTSH_API int32_t KVTShGetCounters(KVTShCounters* counters);

/* Attaches this process to the registry file now at the path, without creating one, in place of
 * a registry that has gone stale (or when none is open): 0 when attached to that file;
 * KVTSH_E_ALREADY_OPEN when the open registry is still the file at the path (nothing to do);
 * otherwise the error of opening that file (KVTSH_E_MISSING when there is none), and the open
 * registry, if any, stays as it was. Identifiers looked up before may differ in the new file,
 * and a driver must take the lease again. */
KVTSH_API int32_t KVTShReopen(void);

/* Why this process's last KVTShOpen or KVTShReopen failed: one line naming the registry file
 * and the cause (the system error by name and text, such as "EACCES (Permission denied)", or
 * the owner and mode that made the file unsafe). After an open that succeeded read-only it tells
 * why writing was refused; after any other successful one it is empty. Returns the text's
 * length, or KVTSH_E_BAD_ARGUMENT when it does not fit into size bytes
 * (2 * KVTSH_PATH_MAX + 256 always suffice). */
KVTSH_API int32_t KVTShOpenError(char* buffer, uint32_t size);

/* The driver lease. A driver is the one program that keeps a registry in step with the plant
 * (a simulator, a bridge); it takes the lease right after KVTShOpen. The kernel releases the
 * lease when the driver's process ends in any way, or at KVTShClose, and the file remembers that
 * a driver was there, so readers can tell a registry whose driver is gone from one that never
 * had a driver (a program that writes through the calls above without the lease).
 * The lease belongs to the open file description: a child made by fork without exec shares it.
 *
 * The variable KVTDriverLease is that record: it reads like any byte variable, but
 * KVTShWriteVar, KVTShWriteVarName and KVTShCreateVar refuse it with KVTSH_E_PROTECTED, so a
 * gone driver's last values cannot be made to pass for live ones by writing it.
 *
 * KVTShAcquireDriver: 0 (also when this process holds it already), KVTSH_E_DRIVER_BUSY when
 * another process holds it, KVTSH_E_NOT_OPEN, KVTSH_E_READ_ONLY, KVTSH_E_STALE, or
 * KVTSH_E_FULL when the registry has no room for the variable KVTDriverLease that records it.
 * KVTShDriverState: a KVTSH_DRIVER_* value, or KVTSH_E_NOT_OPEN / KVTSH_E_STALE. */
KVTSH_API int32_t KVTShAcquireDriver(void);
KVTSH_API int32_t KVTShDriverState(void);

/* Change notification.
 * The registry keeps a change sequence: every write that changes a value raises it by one (in
 * any process), and so does adding a variable; a write of the value already there does not. The
 * last 4096 changes are kept with the value written, so a waiter learns what changed, each change
 * once and in order, even one undone at once. Sequences are compared for equality only and wrap
 * after 2^32 changes. A registry file made before version 2 has no room for this: these calls
 * return KVTSH_E_FORMAT on it (remove the file and open again to get a new one).
 *
 * Typical use:
 *   uint32_t seen;
 *   KVTShWaitChange(0, 0, &seen);              // the current sequence
 *   ... read the values of interest ...
 *   for (;;) {
 *     if (KVTShWaitChange(seen, -1, NULL) != 0) continue;  // time-out or a signal
 *     n = KVTShChangedSince(seen, ids, 4096, &seen);
 *     if (n == KVTSH_E_CHANGES_LOST) ... read all values of interest again ...
 *     else ... read ids[0..n) ...
 *   }
 */

/* Waits until the registry's change sequence differs from seenSequence (returns 0 at once when it
 * already does) or timeoutMs passes (KVTSH_E_TIMEOUT; timeoutMs < 0 waits without limit).
 * *newSequence (may be null) receives the current sequence in both cases. The wait sleeps in the
 * kernel: it costs no CPU and ends only when a value changes, the time is up, a signal handler
 * installed without SA_RESTART runs (KVTSH_E_TIMEOUT, so the caller can look at its flags), or
 * another thread closes the registry (KVTSH_E_NOT_OPEN). */
KVTSH_API int32_t KVTShWaitChange(uint32_t seenSequence, int32_t timeoutMs, uint32_t* newSequence);

/* Identifiers of the variables changed after sinceSequence, each once, into ids[0..capacity);
 * returns how many (>= 0) and stores the sequence they are complete up to in *newSequence;
 * KVTSH_E_CHANGES_LOST when they cannot all be told (too many, or too old), with the current
 * sequence in *newSequence to go on from after reading everything again. */
KVTSH_API int32_t KVTShChangedSince(uint32_t sinceSequence, int32_t* ids, uint32_t capacity,
                                    uint32_t* newSequence);

typedef struct KVTShChange {
    uint32_t sequence; /* the change sequence this change raised the registry to */
    int32_t id;        /* the variable */
    int32_t value;     /* the value written, as KVTShReadVar would have read it */
} KVTShChange;

/* The changes made after sinceSequence, in order, into changes[0..capacity); returns how many
 * (>= 0) and stores in *newSequence the sequence they are complete up to: the current one, or
 * the last one returned when capacity ran out (call again from there). KVTSH_E_CHANGES_LOST when
 * some can no longer be told, as for KVTShChangedSince. */
KVTSH_API int32_t KVTShReadChanges(uint32_t sinceSequence, KVTShChange* changes, uint32_t capacity,
                                   uint32_t* newSequence);

#ifdef __cplusplus
}
#endif

#endif /* KVTSH_H */
