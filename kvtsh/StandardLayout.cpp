/*
 * Builds a new registry's complete file in memory, for CreateStandardFile to write out and
 * publish. Builder reaches each section of one zero-filled vector through offsets from its
 * Geometry. Variables are added first, each taking the running count as its identifier, because
 * the header records the final count.
 */
#include "StandardLayout.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "Layout.h"
#include "NameIndex.h"

namespace kvtsh {

namespace {

struct Builder {
    std::vector<unsigned char> image;
    Geometry geometry;
    uint32_t count = 0;

    // The image is initialized before geometry, as declared, so its size cannot come from that
    // member.
    explicit Builder(uint32_t capacity)
        : image(GeometryFor(capacity).fileSize), geometry(GeometryFor(capacity)) {}

    FileHeader* Header() { return reinterpret_cast<FileHeader*>(image.data()); }
    VarDescriptor* Descriptors() {
        return reinterpret_cast<VarDescriptor*>(image.data() + geometry.descriptorOffset);
    }
    uint32_t* Slots() { return reinterpret_cast<uint32_t*>(image.data() + geometry.indexOffset); }

    void Add(const std::string& name, uint32_t kind) {
        VarDescriptor& d = Descriptors()[count];
        // Copies no NUL: the zeroed image ends the name, which must be shorter than the field.
        std::memcpy(d.name, name.data(), name.size());
        d.kind = kind;
        NameIndex(Slots(), geometry.indexSlots, Descriptors()).Insert(name, count);
        ++count;
    }

    void Channels(const char* format, uint32_t kind) {
        char name[16];
        for (int n = 0; n < 256; ++n) {
            std::snprintf(name, sizeof name, format, n);
            Add(name, kind);
        }
    }
};

}  // namespace

std::vector<unsigned char> StandardLayout() {
    Builder b(StandardCapacity);
    b.Channels("AI_%02d", KindAnalog);
    // Identifiers follow the order of adding: DI_005 gets 256 + 5 = 261.
    b.Channels("DI_%03d", KindByte);
    b.Channels("DO_%03d", KindByte);
    for (const char* name :
         {"KVTConnectStatus", "KVTConnectIndikator", "KVTSetOutputRelay", "KVTGetOutputRelay"}) {
        b.Add(name, KindByte);
    }
    FileHeader* h = b.Header();
    std::memcpy(h->magic, FileMagic, sizeof FileMagic);
    h->version = LayoutVersion;
    h->headerSize = sizeof(FileHeader);
    h->fileSize = b.geometry.fileSize;
    h->capacity = b.geometry.capacity;
    h->count = b.count;
    h->nameField = NameField;
    h->indexSlots = b.geometry.indexSlots;
    h->descriptorOffset = b.geometry.descriptorOffset;
    h->valueOffset = b.geometry.valueOffset;
    h->indexOffset = b.geometry.indexOffset;
    // The header holds no change offset; Attach derives it again from capacity and version.
    auto* changes = reinterpret_cast<ChangeHeader*>(b.image.data() + b.geometry.changeOffset);
    changes->ringSize = ChangeRingSize;
    // A member is not moved implicitly, so a plain return would copy the image.
    return std::move(b.image);
}

}  // namespace kvtsh
