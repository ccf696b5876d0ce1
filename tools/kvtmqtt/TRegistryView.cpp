#include "TRegistryView.h"

#include <array>
#include <cstring>

#include "KVTSh.h"

namespace kvtmqtt {

std::vector<TVariable> TRegistryView::Variables() {
    std::vector<TVariable> result;
    KVTShInfo info{};
    if (KVTShGetInfo(&info) != 0) {
        return result;
    }
    result.reserve(info.count);
    for (uint32_t id = 0; id < info.count; ++id) {
        char name[KVTSH_NAME_MAX + 1] = {};
        int32_t kind = 0;
        if (KVTShVarInfo(static_cast<int32_t>(id), name, sizeof name, &kind) == 0) {
            result.push_back({static_cast<int32_t>(id), name, kind});
        }
    }
    return result;
}

std::optional<TVariable> TRegistryView::Find(const std::string& name) {
    if (name.empty() || name.size() > KVTSH_NAME_MAX) {
        return std::nullopt;
    }
    const int32_t id = KVTShGetIdentVarName(name.c_str());
    int32_t kind = 0;
    if (id < 0 || KVTShVarInfo(id, nullptr, 0, &kind) != 0) {
        return std::nullopt;
    }
    return TVariable{id, name, kind};
}

int32_t TRegistryView::Read(int32_t id) {
    // A read stores the value widened to 32 bits: the byte, or the sign-extended analog value.
    std::array<unsigned char, 4> buffer{};
    KVTShReadVar(id, buffer.data());
    int32_t value = 0;
    std::memcpy(&value, buffer.data(), sizeof value);
    return value;
}

int32_t TRegistryView::Write(const TVariable& variable, int32_t value) {
    const auto bits = static_cast<uint32_t>(value);
    const std::array<unsigned char, 4> buffer{static_cast<unsigned char>(bits & 0xFF),
                                              static_cast<unsigned char>((bits >> 8) & 0xFF), 0, 0};
    return KVTShWriteVar(variable.Id, buffer.data());
}

TRegistryView::TRange TRegistryView::Range(int32_t kind) {
    return kind == KVTSH_KIND_ANALOG ? TRange{-32768, 32767} : TRange{0, 255};
}

}  // namespace kvtmqtt
