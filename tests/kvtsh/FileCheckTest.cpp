// Files that are not a valid registry are refused on open, never trusted.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "KVTSh.h"
#include "tests/support/TTempRegistry.h"

namespace {

using Image = std::vector<char>;

Image Load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Image(std::istreambuf_iterator<char>(in), {});
}

// Truncation matters when the new image is shorter than the file: no old tail stays behind. The
// temporary stream closes at the end of the statement, so the bytes are out before the next open
// reads them.
void Store(const std::string& path, const Image& image) {
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(image.data(), image.size());
}

// The caller names T because it sets how many bytes change: four for uint32_t, eight for uint64_t.
// Nothing checks the range, so offset + sizeof(T) must lie within the image.
template <typename T>
void Put(Image& image, size_t offset, T value) {
    std::memcpy(image.data() + offset, &value, sizeof value);
}

template <typename T>
T Get(const Image& image, size_t offset) {
    T value;
    std::memcpy(&value, image.data() + offset, sizeof value);
    return value;
}

// Header fields as laid out in the file.
constexpr size_t VersionAt = 8, HeaderSizeAt = 12, FileSizeAt = 16, CapacityAt = 24, CountAt = 28,
                 NameFieldAt = 32, SlotsAt = 36, DescriptorsAt = 40, ValuesAt = 48, IndexAt = 56;
// The name fills a descriptor up to the kind at byte 56, so overwriting those 56 bytes leaves the
// name without a terminator.
constexpr size_t DescriptorSize = 64, KindInDescriptor = 56;
// 64 + 4096 * 8 is 32832 bytes, counted back from the end of the file to find where the log
// starts.
constexpr size_t ChangeLogSize = 64 + 4096 * 8, RingSizeInLog = 8;  // at the end of the file

// The table's start is read from the image itself, so this holds only while that header field is
// intact. Identifier 5 lies 5 * 64 = 320 bytes into the table.
size_t Descriptor(const Image& image, int id) {
    return Get<uint64_t>(image, DescriptorsAt) + id * DescriptorSize;
}
size_t Value(const Image& image, int id) {
    return Get<uint64_t>(image, ValuesAt) + id * 4;
}

TEST(FileCheck, DamagedOrForeignFilesAreRefused) {
    TTempRegistry registry;
    ASSERT_EQ(KVTShOpen(nullptr), 0);
    ASSERT_EQ(KVTShClose(), 0);
    const Image good = Load(registry.Path());
    // The cases write header fields up to byte 63 and cut the image down to 64 bytes, so it has to
    // be longer than that.
    ASSERT_GT(good.size(), 64u);

    struct Case {
        const char* what;
        std::function<void(Image&)> damage;
    };
    const Case cases[] = {
        {"magic", [](Image& f) { f[0] = 'k'; }},
        {"version", [](Image& f) { Put<uint32_t>(f, VersionAt, 3); }},
        {"version 1 with a change log", [](Image& f) { Put<uint32_t>(f, VersionAt, 1); }},
        {"change ring size",
         [](Image& f) { Put<uint32_t>(f, f.size() - ChangeLogSize + RingSizeInLog, 64); }},
        {"header size", [](Image& f) { Put<uint32_t>(f, HeaderSizeAt, 32); }},
        {"file size field", [](Image& f) { Put<uint64_t>(f, FileSizeAt, f.size() + 64); }},
        {"capacity zero", [](Image& f) { Put<uint32_t>(f, CapacityAt, 0); }},
        {"capacity huge", [](Image& f) { Put<uint32_t>(f, CapacityAt, 0xFFFFFFFF); }},
        {"count beyond capacity",
         [](Image& f) { Put<uint32_t>(f, CountAt, Get<uint32_t>(f, CapacityAt) + 1); }},
        {"name field", [](Image& f) { Put<uint32_t>(f, NameFieldAt, 32); }},
        {"index slots", [](Image& f) { Put<uint32_t>(f, SlotsAt, Get<uint32_t>(f, SlotsAt) / 2); }},
        {"descriptor offset", [](Image& f) { Put<uint64_t>(f, DescriptorsAt, 72); }},
        {"value offset beyond end", [](Image& f) { Put<uint64_t>(f, ValuesAt, f.size()); }},
        {"index offset", [](Image& f) { Put<uint64_t>(f, IndexAt, 0); }},
        {"name unterminated",
         [](Image& f) { std::memset(f.data() + Descriptor(f, 5), 'A', KindInDescriptor); }},
        {"name empty", [](Image& f) { f[Descriptor(f, 3)] = '\0'; }},
        {"duplicate name", [](Image& f) { std::strcpy(f.data() + Descriptor(f, 1), "AI_00"); }},
        {"unknown kind",
         [](Image& f) { Put<uint32_t>(f, Descriptor(f, 0) + KindInDescriptor, 7); }},
        {"analog value too wide", [](Image& f) { Put<uint32_t>(f, Value(f, 0), 0x12345678); }},
        {"byte value too wide", [](Image& f) { Put<uint32_t>(f, Value(f, 300), 0x100); }},
        {"index slot out of range",
         [](Image& f) { Put<uint32_t>(f, Get<uint64_t>(f, IndexAt) + 4, 0xFFFFFFF0); }},
        {"index wiped",
         [](Image& f) {
             const size_t at = Get<uint64_t>(f, IndexAt);
             std::memset(f.data() + at, 0, f.size() - at);
         }},
        {"empty file", [](Image& f) { f.clear(); }},
        {"truncated in the header", [](Image& f) { f.resize(40); }},
        {"truncated after the header", [](Image& f) { f.resize(64); }},
        {"truncated by half", [](Image& f) { f.resize(f.size() / 2); }},
        {"one byte short", [](Image& f) { f.pop_back(); }},
        {"one block too long", [](Image& f) { f.resize(f.size() + 64); }},
        {"foreign text",
         [](Image& f) {
             // These 21 bytes are fewer than the 64 of the header, so the check also meets a file
             // too short to hold the fields.
             const std::string text = "[General]\r\nStatus=1\r\n";
             f.assign(text.begin(), text.end());
         }},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case keeps the damages from adding up, so a refusal belongs to the
        // one named in c.what.
        Image bad = good;
        c.damage(bad);
        Store(registry.Path(), bad);
        EXPECT_EQ(KVTShOpen(nullptr), KVTSH_E_FORMAT) << c.what;
        int32_t buffer = 5;
        EXPECT_EQ(KVTShReadVar(0, &buffer), KVTSH_E_NOT_OPEN) << c.what;
        EXPECT_EQ(Load(registry.Path()), bad) << c.what << ": the refused file was changed";
        // After a refusal there is nothing to close. Should an open succeed by mistake, this keeps
        // that registry from staying open into the next case.
        KVTShClose();
    }
    // Writing the good image through the same Store shows that the refusals came from the damage
    // and not from the copying.
    Store(registry.Path(), good);
    EXPECT_EQ(KVTShOpen(nullptr), 0) << "the undamaged image must still open";
    KVTShClose();
}

TEST(FileCheck, UnusablePathsAreRefused) {
    TTempRegistry registry;
    // A directory occupies the path here, which is reported as an I/O error and not as a bad
    // format.
    std::filesystem::create_directory(registry.Path());
    EXPECT_EQ(KVTShOpen(nullptr), KVTSH_E_IO);
    ::setenv("KVTSH_REGISTRY", (registry.Dir() / "no" / "such" / "dir").c_str(), 1);
    EXPECT_EQ(KVTShOpen(nullptr), KVTSH_E_IO);
    int32_t buffer = 0;
    EXPECT_EQ(KVTShReadVar(0, &buffer), KVTSH_E_NOT_OPEN);
}

TEST(FileCheck, RemoveDeletesOnlyRegistries) {
    TTempRegistry registry;
    EXPECT_EQ(KVTShRemove(0), KVTSH_E_MISSING);
    Store(registry.Path(), Image{'h', 'e', 'l', 'l', 'o', '!', '!', '!', '!'});
    EXPECT_EQ(KVTShRemove(0), KVTSH_E_FORMAT);
    EXPECT_TRUE(std::filesystem::exists(registry.Path()));
    // The same nine bytes that were refused with 0 are deleted with 1: the argument overrides the
    // format check.
    EXPECT_EQ(KVTShRemove(1), 0);
    EXPECT_FALSE(std::filesystem::exists(registry.Path()));

    ASSERT_EQ(KVTShOpen(nullptr), 0);
    const int32_t on = 1;
    ASSERT_EQ(KVTShWriteVarName("DO_001", &on), 0);
    EXPECT_EQ(KVTShRemove(0), 0);
    EXPECT_FALSE(std::filesystem::exists(registry.Path()));
    int32_t value = 0;
    // The read has to follow the removal at once. Once the loss of the file has been noticed,
    // calls answer KVTSH_E_STALE instead, as StaleTest.cpp expects.
    EXPECT_EQ(KVTShReadVarName("DO_001", &value), 0) << "an open registry outlives its removal";
    EXPECT_EQ(value, 1);
    KVTShClose();
}

}  // namespace
