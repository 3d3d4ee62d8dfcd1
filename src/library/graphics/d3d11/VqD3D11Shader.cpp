// The Direct3D 11 built-in shader packages: unpacking the embedded packages (text packing undone
// in place once, then LZ decompression into a block), their entry tables, the filter archive and
// the light-combination tables.
#include "graphics/d3d11/VqD3D11Shader.h"

#include "file/VqArchive_Format.h"
#include "memory/VqMemory.h"

namespace ViRez {

// Turns text-packed, compressed packages held in the program into shader code that can be handed
// to the device. Opening a package decodes its text in place, decompresses it into a heap block
// and points a table of entries into that block, so entries live only as long as the block does.
// The base, RGBA-mix and filter packages open and close as one set, while the standard-3D and
// model packages open separately under a lock. All state sits in this one global, and a package's
// Open flag is stored only after its contents are ready.
D3D11_SHADER_CODE g_D3D11ShaderCode = {
    {g_D3D11ShaderPackageBase, 0, {0}, nullptr},
    {g_D3D11ShaderPackageRgbaMix, 0, {0}, nullptr},
    {g_D3D11ShaderPackageFilters, 0, {0}, nullptr},
    {g_D3D11ShaderPackageNormal3D, 0, {0}, nullptr},
    {g_D3D11ShaderPackageModel, 0, {0}, nullptr},
    {},  // Base: filled in when the packages are opened
    {},  // RgbaMix
    {},  // FilterArchive
    {},  // Normal3D
    {},  // Model
    {},  // SixLightTable
    {},  // ThreeLightTable
    {},  // ReducedLightTable
    {},  // Lock
    0,   // LockReady
};

namespace {

// Numbers the non-increasing index tuples consecutively; slots of unsorted tuples stay 0. In the
// three-light table (0,0,0) gets 0, (1,0,0) at index 16 gets 1, (1,1,0) at index 20 gets 2 and
// (1,1,1) at index 21 gets 3. As 0 is also the number of the all-zero tuple, a lookup with
// unsorted values is not detectable, so indices must be sorted in descending order first.
void BuildLightTables(D3D11_SHADER_CODE& code)
{
    for (int16_t& entry : code.SixLightTable) entry = 0;
    for (int16_t& entry : code.ThreeLightTable) entry = 0;
    for (int16_t& entry : code.ReducedLightTable) entry = 0;
    int16_t n = 0;
    for (int t0 = 0; t0 < 4; ++t0)
        for (int t1 = 0; t1 <= t0; ++t1)
            for (int t2 = 0; t2 <= t1; ++t2)
                for (int t3 = 0; t3 <= t2; ++t3)
                    for (int t4 = 0; t4 <= t3; ++t4)
                        for (int t5 = 0; t5 <= t4; ++t5)
                            code.SixLightTable[((((t0 * 4 + t1) * 4 + t2) * 4 + t3) * 4 + t4) * 4 + t5] = n++;
    n = 0;
    for (int t0 = 0; t0 < 4; ++t0)
        for (int t1 = 0; t1 <= t0; ++t1)
            for (int t2 = 0; t2 <= t1; ++t2) code.ThreeLightTable[(t0 * 4 + t1) * 4 + t2] = n++;
    // Base 3 here, not 4: (2,2,2) lands at index 26 and gets the last number, 9.
    n = 0;
    for (int r0 = 0; r0 < 3; ++r0)
        for (int r1 = 0; r1 <= r0; ++r1)
            for (int r2 = 0; r2 <= r1; ++r2) code.ReducedLightTable[(r0 * 3 + r1) * 3 + r2] = n++;
}

// Undoes the text packing (first time only) and decompresses into a new block; 0 or -1.
int Unpack(D3D11_SHADER_PACKAGE& package, int zeroed)
{
    // The decode overwrites its own input, so a second run would decode bytes that are already
    // decoded. The flag survives closing, and a reopened package goes straight to decompression.
    if (package.TextUnpacked == 0) {
        package.TextUnpacked = 1;
        Archive_DecodeTextPack(package.Packed, package.Packed);
    }
    // Called without a destination, for the size alone; the second call below fills the block.
    const int64_t size = Archive_Decompress(package.Packed, nullptr);
    if (size < 0) return -1;
    void* block = zeroed ? VQ_ALLOC_ZEROED(static_cast<size_t>(size)) : VQ_ALLOC(static_cast<size_t>(size));
    if (block == nullptr) return -1;
    Archive_Decompress(package.Packed, block);
    package.Block = block;
    return 0;
}

// Sets the entries from the block's size table (the program's own data, built with the table).
int FillTable(const D3D11_SHADER_PACKAGE& package, D3D11_SHADER_CODE_ENTRY* entries, int count)
{
    const auto* block = static_cast<const uint8_t*>(package.Block);
    // The block starts with count 16-bit little-endian sizes, and the code follows back to back in
    // the same order. Size bytes 0x10, 0x01 give 272.
    const auto* pointer = block + 2 * count;
    for (int i = 0; i < count; ++i) {
        const int size = block[2 * i] | block[2 * i + 1] << 8;
        // A size of 0 marks an absent entry, and the pointer then stays where it is for the next
        // one.
        entries[i] = {size != 0 ? pointer : nullptr, size};
        pointer += size;
    }
    return 0;
}

int UnpackTable(D3D11_SHADER_PACKAGE& package, D3D11_SHADER_CODE_ENTRY* entries, int count, int zeroed)
{
    if (Unpack(package, zeroed) != 0) return -1;
    return FillTable(package, entries, count);
}

// Entries point into the block, so both are cleared together. A package that never got a block is
// accepted, which the failure path of the open relies on.
void FreeBlock(D3D11_SHADER_PACKAGE& package, D3D11_SHADER_CODE_ENTRY* entries, int count)
{
    if (package.Block != nullptr) VQ_FREE(package.Block);
    package.Block = nullptr;
    for (int i = 0; i < count; ++i) entries[i] = {nullptr, 0};
}

void EnsureLock()
{
    // The first open runs on the main thread at device set-up, before any loading thread.
    if (g_D3D11ShaderCode.LockReady == 0) {
        Thread_InitLock(&g_D3D11ShaderCode.Lock);
        g_D3D11ShaderCode.LockReady = 1;
    }
}

int OpenLocked(D3D11_SHADER_PACKAGE& package, D3D11_SHADER_CODE_ENTRY* entries, int count)
{
    EnsureLock();
    Thread_EnterLock(&g_D3D11ShaderCode.Lock, __FILE__, __LINE__);
    int result = 1;
    // Tested inside the lock, so of two threads arriving together one unpacks and the other finds
    // the work done. After a failure the flag stays 0 and a later call tries again.
    if (package.Open.load() == 0) {
        if (UnpackTable(package, entries, count, 1) == 0) {
            package.Open.store(1);
        } else {
            result = 0;
        }
    }
    Thread_LeaveLock(&g_D3D11ShaderCode.Lock);
    return result;
}

}  // namespace

int Graphics_D3D11_ShaderPackage_Open()
{
    D3D11_SHADER_CODE& code = g_D3D11ShaderCode;
    // The base flag speaks for all three packages, which is why it is stored last below.
    if (code.BasePackage.Open.load() != 0) return 1;
    EnsureLock();
    BuildLightTables(code);
    int ok = UnpackTable(code.BasePackage, code.Base, D3D11_BASE_SHADER_ENTRIES, 0) == 0;
    ok = ok && UnpackTable(code.RgbaMixPackage, code.RgbaMix, D3D11_RGBA_MIX_SHADER_ENTRIES, 0) == 0;
    ok = ok && Unpack(code.FilterPackage, 0) == 0;
    if (ok) {
        Archive_InitRecord(&code.FilterArchive);
        // The size is asked for again because Unpack keeps the block but not its length.
        const int64_t size = Archive_Decompress(code.FilterPackage.Packed, nullptr);
        ok = Archive_OpenMemoryImage(&code.FilterArchive, code.FilterPackage.Block, static_cast<uint64_t>(size), 0, 0,
                                     nullptr, nullptr) == 0;
    }
    if (!ok) {
        FreeBlock(code.BasePackage, code.Base, D3D11_BASE_SHADER_ENTRIES);
        FreeBlock(code.RgbaMixPackage, code.RgbaMix, D3D11_RGBA_MIX_SHADER_ENTRIES);
        FreeBlock(code.FilterPackage, nullptr, 0);
        return 0;
    }
    code.RgbaMixPackage.Open.store(1);
    code.FilterPackage.Open.store(1);
    code.BasePackage.Open.store(1);
    return 1;
}

int Graphics_D3D11_ShaderPackage_Close()
{
    D3D11_SHADER_CODE& code = g_D3D11ShaderCode;
    // The archive lies over the filter block, so it is closed before that block is freed.
    if (code.FilterPackage.Open.load() != 0) Archive_CloseArchive(&code.FilterArchive);
    FreeBlock(code.BasePackage, code.Base, D3D11_BASE_SHADER_ENTRIES);
    FreeBlock(code.RgbaMixPackage, code.RgbaMix, D3D11_RGBA_MIX_SHADER_ENTRIES);
    FreeBlock(code.FilterPackage, nullptr, 0);
    code.BasePackage.Open.store(0);
    code.RgbaMixPackage.Open.store(0);
    code.FilterPackage.Open.store(0);
    return 1;
}

int Graphics_D3D11_ShaderPackage_OpenNormal3D()
{
    // Once open, this returns without taking the lock; the model package takes it on each call.
    if (g_D3D11ShaderCode.Normal3DPackage.Open.load() != 0) return 1;
    return OpenLocked(g_D3D11ShaderCode.Normal3DPackage, g_D3D11ShaderCode.Normal3D, D3D11_NORMAL3D_SHADER_ENTRIES);
}

int Graphics_D3D11_ShaderPackage_OpenModel()
{
    D3D11_SHADER_CODE& code = g_D3D11ShaderCode;
    return OpenLocked(code.ModelPackage, code.Model, D3D11_MODEL_SHADER_ENTRIES);
}

// Does not take the lock, so no thread may still be opening these packages or reading their
// entries.
int Graphics_D3D11_ShaderPackage_CloseNormal3DAndModel()
{
    D3D11_SHADER_CODE& code = g_D3D11ShaderCode;
    FreeBlock(code.Normal3DPackage, code.Normal3D, D3D11_NORMAL3D_SHADER_ENTRIES);
    FreeBlock(code.ModelPackage, code.Model, D3D11_MODEL_SHADER_ENTRIES);
    code.Normal3DPackage.Open.store(0);
    code.ModelPackage.Open.store(0);
    return 0;
}

int Graphics_D3D11_Shader_TestFlagExceptKind5(int value, int kind) { return value != 0 && kind != 5 ? 1 : 0; }

}  // namespace ViRez
