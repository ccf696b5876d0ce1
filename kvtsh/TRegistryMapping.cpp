#include "TRegistryMapping.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "CreationLeftovers.h"
#include "FileCheck.h"
#include "FileSafety.h"
#include "NameIndex.h"
#include "StandardLayout.h"
#include "TruncationGuard.h"

namespace kvtsh {

namespace {

bool WriteAll(int fd, const std::vector<unsigned char>& data) {
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::pwrite(fd, data.data() + done, data.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// Builds the complete file beside its final name and links it into place only when no file is
// there yet, so two processes starting together create one registry and nobody ever sees a
// half-written one. Returns 0 (created is false when another process won), or a KVTSH_E_ code.
int32_t CreateStandardFile(const std::string& path, bool& created, std::string& why) {
    created = false;
    RemoveCreationLeftovers(path);  // of creators killed before they were done
    std::string temp = path;
    int fd = MakeCreationFile(temp);
    if (fd < 0) {
        why = path + ": no registry there, and cannot create one: " + ErrorText(errno);
        return KVTSH_E_IO;
    }
    bool written = ::fchmod(fd, 0660) == 0 && WriteAll(fd, StandardLayout());
    const int writeError = errno;
    int32_t result = KVTSH_E_IO;
    if (written) {
        int rc = ::link(temp.c_str(), path.c_str());
        if (rc != 0 && errno != EEXIST) {
            // Filesystems without hard links: an exclusive rename publishes just as atomically.
            rc = ::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE);
        }
        if (rc == 0) {
            created = true;
            result = 0;
        } else if (errno == EEXIST) {
            result = 0;
        } else {
            why = path + ": cannot create: " + ErrorText(errno);
        }
    } else {
        why = path + ": cannot create: " + ErrorText(writeError);
    }
    ::unlink(temp.c_str());
    ::close(fd);  // the lock last, so no cleaner takes the file for a leftover while it is named
    return result;
}

// Holds an exclusive lock on the registry file for the lifetime of the object.
class FileLock {
  public:
    explicit FileLock(int fd) : FFd(fd) {
        while (::flock(FFd, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    ~FileLock() { ::flock(FFd, LOCK_UN); }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

  private:
    int FFd;
};

bool ValidName(std::string_view name) {
    if (name.empty() || name.size() > KVTSH_NAME_MAX) {
        return false;
    }
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               c == '_' || c == '.' || c == '-';
    });
}

}  // namespace

int32_t TRegistryMapping::Open(const std::string& path, std::unique_ptr<TRegistryMapping>& registry,
                               std::string& why) {
    why.clear();
    std::unique_ptr<TRegistryMapping> r(new TRegistryMapping());
    r->FPath = path;
    // A file removed between our create and our open is created again; twice is plenty.
    for (int attempt = 0; attempt < 3; ++attempt) {
        int fd = -1;
        int32_t result = OpenRegistryFile(path, fd, r->FReadOnly, why);
        if (result == 0) {
            result = r->Attach(fd, why);
            if (result == 0) {
                registry = std::move(r);
            } else if (why.empty()) {
                why = path + ": " + KVTShStrError(result);
            }
            return result;
        }
        if (result != KVTSH_E_MISSING) {
            return result;
        }
        bool created = false;
        result = CreateStandardFile(path, created, why);
        if (result != 0) {
            return result;
        }
        r->FCreated = r->FCreated || created;
    }
    why = path + ": removed again each time it was created";
    return KVTSH_E_IO;
}

int32_t TRegistryMapping::Remove(const std::string& path, bool force) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        return errno == ENOENT ? KVTSH_E_MISSING : KVTSH_E_IO;
    }
    if (!force) {
        char magic[sizeof FileMagic] = {};
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        bool isRegistry = fd >= 0 && ::pread(fd, magic, sizeof magic, 0) == sizeof magic &&
                          std::memcmp(magic, FileMagic, sizeof FileMagic) == 0;
        if (fd >= 0) {
            ::close(fd);
        }
        if (!isRegistry) {
            return KVTSH_E_FORMAT;
        }
    }
    return ::unlink(path.c_str()) == 0 ? 0 : KVTSH_E_IO;
}

int32_t TRegistryMapping::Attach(int fd, std::string& why) {
    FFd = fd;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        return KVTSH_E_IO;
    }
    FDevice = st.st_dev;
    FInode = st.st_ino;
    FNextCheck.store(CoarseMilliseconds() + StaleLookInterval, std::memory_order_relaxed);
    FileHeader header{};
    if (!S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) < sizeof header ||
        ::pread(fd, &header, sizeof header, 0) != static_cast<ssize_t>(sizeof header)) {
        return KVTSH_E_FORMAT;
    }
    // The size is checked before mapping, so no access below can run past the end (SIGBUS).
    if (CheckHeader(header, static_cast<uint64_t>(st.st_size)) != 0) {
        return KVTSH_E_FORMAT;
    }
    const int access = FReadOnly ? PROT_READ : PROT_READ | PROT_WRITE;
    void* base = ::mmap(nullptr, header.fileSize, access, MAP_SHARED, fd, 0);
    if (base == MAP_FAILED) {
        why = FPath + ": cannot map: " + ErrorText(errno);
        return KVTSH_E_IO;
    }
    FBase = base;
    FSize = header.fileSize;
    GuardMapping(FBase, FSize);
    auto* bytes = static_cast<unsigned char*>(base);
    if (CheckContent(bytes) != 0) {
        return KVTSH_E_FORMAT;
    }
    FHeader = static_cast<FileHeader*>(base);
    FDescriptors = reinterpret_cast<VarDescriptor*>(bytes + header.descriptorOffset);
    FValues = reinterpret_cast<uint32_t*>(bytes + header.valueOffset);
    FIndex = reinterpret_cast<uint32_t*>(bytes + header.indexOffset);
    FCapacity = header.capacity;
    FSlotMask = header.indexSlots - 1;
    FVersion = header.version;
    const Geometry geometry = GeometryFor(header.capacity, header.version);
    if (geometry.changeOffset != 0) {
        FChanges.Attach(reinterpret_cast<ChangeHeader*>(bytes + geometry.changeOffset),
                        &FHeader->count, FCapacity, !FReadOnly);
    }
    return 0;
}

TRegistryMapping::~TRegistryMapping() {
    if (FBase != nullptr) {
        UnguardMapping(FBase);
        ::munmap(FBase, FSize);
    }
    if (FFd >= 0) {
        ::close(FFd);
    }
}

void TRegistryMapping::Retire() {
    FChanges.Retire();
    if (FBase != nullptr) {
        UnguardMapping(FBase);
        // Same range, anonymous zeros: the file is released, stray readers see no variables.
        void* again = ::mmap(FBase, FSize, PROT_READ | PROT_WRITE,
                             MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED | MAP_NORESERVE, -1, 0);
        if (again == MAP_FAILED) {
            ::munmap(FBase, FSize);
            FBase = nullptr;
        }
    }
    if (FFd >= 0) {
        ::close(FFd);
        FFd = -1;
    }
}

int32_t TRegistryMapping::Find(std::string_view name) const {
    return NameIndex(FIndex, FSlotMask + 1, FDescriptors).Find(name, Count());
}

int32_t TRegistryMapping::VarInfo(int32_t id, char* name, uint32_t nameSize, int32_t* kind) const {
    if (static_cast<uint32_t>(id) >= Count()) {
        return KVTSH_E_UNKNOWN;
    }
    const VarDescriptor& d = FDescriptors[id];
    if (name != nullptr) {
        size_t length = ::strnlen(d.name, NameField - 1);
        if (nameSize <= length) {
            return KVTSH_E_BAD_ARGUMENT;
        }
        std::memcpy(name, d.name, length);
        name[length] = '\0';
    }
    if (kind != nullptr) {
        *kind = static_cast<int32_t>(d.kind);
    }
    return 0;
}

int32_t TRegistryMapping::CreateVar(std::string_view name, uint32_t kind) {
    if (!ValidName(name) || (kind != KindByte && kind != KindAnalog)) {
        return KVTSH_E_BAD_ARGUMENT;
    }
    if (FReadOnly) {
        return KVTSH_E_READ_ONLY;
    }
    return name == DriverLeaseName ? KVTSH_E_PROTECTED : AddVar(name, kind);
}

int32_t TRegistryMapping::AddVar(std::string_view name, uint32_t kind) {
    FileLock lock(FFd);  // one adder at a time, across processes
    const uint32_t id = Count();
    if (Find(name) >= 0) {
        return KVTSH_E_EXISTS;
    }
    if (id >= FCapacity) {
        return KVTSH_E_FULL;
    }
    // Fill the descriptor, then the index slot, then publish by counting: a reader that sees
    // the new count finds a complete variable.
    VarDescriptor& d = FDescriptors[id];
    std::memset(&d, 0, sizeof d);
    std::memcpy(d.name, name.data(), name.size());
    d.kind = kind;
    std::atomic_ref<uint32_t>(FValues[id]).store(0, std::memory_order_relaxed);
    if (!NameIndex(FIndex, FSlotMask + 1, FDescriptors).Insert(name, id)) {
        return KVTSH_E_FULL;
    }
    std::atomic_ref<uint32_t>(FHeader->count).store(id + 1, std::memory_order_release);
    FChanges.Record(id, 0, kind == KindAnalog);  // so that waiters learn of it
    return static_cast<int32_t>(id);
}

void TRegistryMapping::FillInfo(KVTShInfo& info) const {
    std::memset(&info, 0, sizeof info);
    size_t length = std::min(FPath.size(), sizeof info.path - 1);
    std::memcpy(info.path, FPath.data(), length);
    info.fileSize = FSize;
    info.version = FVersion;
    info.capacity = FCapacity;
    info.count = Count();
    info.created = FCreated ? 1 : 0;
}

}  // namespace kvtsh
