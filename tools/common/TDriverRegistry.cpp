#include "TDriverRegistry.h"

#include "TRepeatLog.h"

#include "KVTSh.h"
#include "LinkOrder.h"
#include "RegistryValue.h"

namespace tools {

TDriverRegistry::TDriverRegistry(const std::string& programPath, bool driver) {
    const int32_t result = KVTShOpen(programPath.c_str());
    if (result < 0) {
        char why[2 * KVTSH_PATH_MAX + 256];
        throw ERegistryError(std::string("cannot open the registry: ") +
                             (KVTShOpenError(why, sizeof why) > 0 ? why : KVTShStrError(result)));
    }
    // Before anything is written: a second driver must leave the first one's plant alone.
    const int32_t lease = driver ? KVTShAcquireDriver() : 0;
    // A constructor that throws never gets its destructor run, so this path and the one for
    // missing link variables close the registry by hand. The path is read first, while the
    // registry is still open, and a busy lease gets its own exception type so that callers can
    // tell it from other failures.
    if (lease != 0) {
        const std::string path = Path();
        KVTShClose();
        if (lease == KVTSH_E_DRIVER_BUSY) {
            throw EDriverBusy("another driver already keeps the registry " + path +
                              " in step (two would fight over its variables); stop it first or "
                              "use --registry");
        }
        throw ERegistryError(std::string("cannot take the registry's driver lease: ") +
                             KVTShStrError(lease));
    }
    FConnectStatus = Id("KVTConnectStatus");
    FConnectIndikator = Id("KVTConnectIndikator");
    if (FConnectStatus < 0 || FConnectIndikator < 0) {
        KVTShClose();
        throw ERegistryError("the registry has no KVTConnectStatus or KVTConnectIndikator");
    }
}

TDriverRegistry::~TDriverRegistry() {
    KVTShClose();
}

bool TDriverRegistry::Lost() {
    return KVTShDriverState() == KVTSH_E_STALE;
}

std::string TDriverRegistry::Path() {
    char path[KVTSH_PATH_MAX];
    return KVTShRegistryPath(path, sizeof path) >= 0 ? std::string(path) : std::string("?");
}

int TDriverRegistry::Kind(const std::string& name) {
    const int32_t id = Id(name);
    int32_t kind = 0;
    if (id < 0 || KVTShVarInfo(id, nullptr, 0, &kind) != 0) {
        return 0;
    }
    return kind;
}

int32_t TDriverRegistry::Id(const std::string& name) {
    return KVTShGetIdentVarName(name.c_str());
}

int32_t TDriverRegistry::Resolve(const std::string& name) {
    const int32_t id = Id(name);
    if (id < 0) {
        throw ERegistryError("the registry has no variable " + name);
    }
    return id;
}

std::vector<TVariable> TDriverRegistry::Variables() {
    std::vector<TVariable> result;
    KVTShInfo info{};
    if (KVTShGetInfo(&info) != 0) {
        return result;
    }
    result.reserve(info.count);
    for (uint32_t id = 0; id < info.count; ++id) {
        char name[KVTSH_NAME_MAX + 1] = {};
        int32_t kind = 0;
        // An identifier whose details cannot be read is left out, so the result may be shorter
        // than info.count, and a position in it need not equal the identifier.
        if (KVTShVarInfo(static_cast<int32_t>(id), name, sizeof name, &kind) == 0) {
            result.push_back({static_cast<int32_t>(id), name, kind});
        }
    }
    return result;
}

std::optional<TVariable> TDriverRegistry::Find(const std::string& name) {
    // Refused before the library is asked: the buffer below has room for KVTSH_NAME_MAX characters
    // and the terminating zero, so no longer name could come back whole.
    if (name.empty() || name.size() > KVTSH_NAME_MAX) {
        return std::nullopt;
    }
    const int32_t id = Id(name);
    char stored[KVTSH_NAME_MAX + 1] = {};
    int32_t kind = 0;
    if (id < 0 || KVTShVarInfo(id, stored, sizeof stored, &kind) != 0) {
        return std::nullopt;
    }
    return TVariable{id, stored, kind};
}

std::string TDriverRegistry::Name(int32_t id) {
    char name[KVTSH_NAME_MAX + 1] = {};
    return KVTShVarInfo(id, name, sizeof name, nullptr) == 0 ? std::string(name)
                                                             : "#" + std::to_string(id);
}

int32_t TDriverRegistry::Read(int32_t id) {
    TValueBuffer buffer{};
    KVTShReadVar(id, buffer.data());
    return DecodeValue(buffer);
}

int32_t TDriverRegistry::Write(int32_t id, int32_t value) {
    const TValueBuffer buffer = EncodeValue(value);
    return KVTShWriteVar(id, buffer.data());
}

void TDriverRegistry::Create(const std::string& name, int kind) {
    const int32_t result = KVTShCreateVar(name.c_str(), kind);
    // Another program may have made it in the meantime; what counts is that it is there.
    if (result < 0 && Kind(name) == 0) {
        throw ERegistryError("cannot create " + name + " in the registry " + Path() + ": " +
                             KVTShStrError(result));
    }
}

int32_t TDriverRegistry::WriteLink(bool status, bool indikator) {
    int32_t result = 0;
    // Both writes are tried even when the first fails, and the first nonzero code is kept: results
    // -3 then 0 give -3, and so do 0 then -3.
    const auto write = [&](int32_t id, bool on) {
        const int32_t written = Write(id, on ? 1 : 0);
        result = result != 0 ? result : written;
    };
    WriteLinkInOrder(
        status, [&] { write(FConnectStatus, status); },
        [&] { write(FConnectIndikator, indikator); });
    return result;
}

int32_t TDriverRegistry::WriteLink(bool status, bool indikator, TRepeatLog& refusals,
                                   std::chrono::steady_clock::time_point now) {
    const int32_t result = WriteLink(status, indikator);
    if (result != 0) {
        refusals.Report("link " + std::to_string(result),
                        std::string("the registry refused the link ") + (status ? "up" : "down") +
                            ": " + KVTShStrError(result),
                        now);
    }
    return result;
}

}  // namespace tools
