// Font handles: the handle type, creation (at once or through the loading queue), the default
// font and its settings, the getters and setters, re-creation after the device came back, and
// the module's start and end.
#include "font/VqFont.h"

#include <cstring>

#include "ViRez.h"
#include "font/VqFontInternal.h"
#include "graphics/VqGraphics.h"
#include "graphics/VqGraphicsGraph.h"
#include "memory/VqMemory.h"
#include "system/VqLog.h"
#include "system/VqSystemWin.h"
#include "text/VqChar.h"

namespace ViRez {

// Manages font handles on top of the shared handle system and keeps one set of default settings
// from which the default font is built. Creation reserves a handle first, then fills its record in
// Font_CreateHandleSync, either directly or from a queued request whose callback unpacks the same
// arguments. Most accessors go through Font_GetHandleData, which for -2 first brings the default
// font into line with the stored settings. Font_Startup has to register the handle type before
// fonts can be made; settings given earlier are flagged so that start-up keeps them.
FONT_MODULE_STATE g_FontModule;

namespace {

// The char code of each charset index.
constexpr uint16_t CHARSET_CODES[5] = {932, 932, 949, 950, 936};

// Null means there is no usable record. Creation and rebuild code passes refuseLoading 0 to reach
// a font that is still being made; accessors pass 1. The cast relies on HANDLE_HEADER being the
// first member of FONT_HANDLE_DATA.
FONT_HANDLE_DATA* FontRecord(int font, int refuseLoading)
{
    return reinterpret_cast<FONT_HANDLE_DATA*>(Handle_GetTypedData(font, HANDLETYPE_FONT, refuseLoading));
}

// Copies a face name, cut to the record's 127 units.
void CopyFaceName(char16_t* destination, const char16_t* source)
{
    // The index outlives the loop so that the terminator lands right after the last copied unit: a
    // 200-unit name fills 0 to 126 and ends at 127, while a null source gives an empty name.
    int i = 0;
    if (source != nullptr) {
        for (; i < FONT_FACE_NAME_LENGTH - 1 && source[i] != 0; ++i) destination[i] = source[i];
    }
    destination[i] = 0;
}

// Both names go through the same cut as stored names, so null equals an empty name and a
// difference beyond unit 127 does not count.
int FaceNamesEqual(const char16_t* a, const char16_t* b)
{
    char16_t left[FONT_FACE_NAME_LENGTH];
    char16_t right[FONT_FACE_NAME_LENGTH];
    CopyFaceName(left, a);
    CopyFaceName(right, b);
    return Char_WideStrCmp(left, right) == 0 ? 1 : 0;
}

// A failed creation is stored too, as -1, which leaves the module without a default font until the
// next rebuild tries again.
void RegisterDefault(int handle)
{
    g_FontModule.DefaultHandle = handle;
    if (handle >= 0) Handle_SetDeleteNotify(handle, &g_FontModule.DefaultHandle);
}

}  // namespace

// Counts the set bits of every byte value by shifting them out one at a time: 13 is binary 1101,
// so its entry is 1 + 0 + 1 + 1 = 3.
void Font_BuildBitCountTable()
{
    for (int i = 0; i < 256; ++i) {
        int bits = 0;
        for (int v = i; v != 0; v >>= 1) bits += v & 1;
        g_FontModule.BitCount[i] = static_cast<uint8_t>(bits);
    }
}

// Resolving -2 can delete and re-create the default font when its settings have changed, so a
// record pointer or handle value of the default font must not be kept across this call. The result
// is -1 if that creation fails.
int Font_ResolveHandle(int font)
{
    if (font != FONT_DEFAULT_HANDLE) return font;
    Font_RebuildDefault();
    return g_FontModule.DefaultHandle;
}

// A null asyncContext marks an ordinary caller, which is refused a font that is still loading. The
// loading code passes its request and so gets at the unfinished record. The value -2 is not
// resolved here.
FONT_HANDLE_DATA* Font_GetRecord(int font, void* asyncContext)
{
    return FontRecord(font, asyncContext == nullptr ? 1 : 0);
}

// ---- Module start and end ------------------------------------------------------------------------

int Font_Startup()
{
    FONT_MODULE_STATE& m = g_FontModule;
    if (m.Started) return -1;
    m.Started = 1;
    // Registration comes before Font_InitializeHandles below, which already creates a handle of
    // this type.
    Handle_RegisterType(HANDLETYPE_FONT, sizeof(FONT_HANDLE_DATA), FONT_HANDLE_MAX, &Font_InitCallback,
                        &Font_DeleteCallback, u"Font");
    char16_t converted[8] = {};
    Char_ConvertString(u"\u3000", TEXTCODE_UTF16LE, converted, Char_GetWideCode());
    m.IdeographicSpace = converted[0];
    // Each default applies only where no setting was given before start-up. The flags are then
    // cleared, so a later start after a shutdown returns to these defaults unless a setting is
    // given again in between.
    if (!m.FaceSet) m.Face[0] = 0;
    if (!m.KindSet) m.Kind = 0;
    if (!m.SizeSet) m.Size = 16;
    if (!m.ThicknessSet) m.Thickness = 6;
    if (!m.CharSetSet) m.CharSet = Char_GetCharSet();
    if (!m.EdgeSizeSet) m.EdgeSize = 1;
    if (!m.ItalicSet) m.Italic = 0;
    if (!m.SpacingSet) m.Spacing = 0;
    m.FaceSet = m.KindSet = m.SizeSet = m.ThicknessSet = m.CharSetSet = m.EdgeSizeSet = m.ItalicSet = m.SpacingSet = 0;
    Font_BuildBitCountTable();
    // The result is not checked: without a device no default font is made here, and the first use
    // of -2 builds it through Font_RebuildDefault.
    Font_InitializeHandles(0);
    return 0;
}

int Font_Shutdown()
{
    FONT_MODULE_STATE& m = g_FontModule;
    if (!m.Started) return -1;
    // The fonts go while their type is still registered; the argument 1 keeps a new default font
    // from being created.
    Font_InitializeHandles(1);
    Handle_UnregisterType(HANDLETYPE_FONT);
    m.Started = 0;
    return 0;
}

int Font_InitializeHandles(int releaseOnly)
{
    FONT_MODULE_STATE& m = g_FontModule;
    if (Graphics_Hardware_Device_IsCreated() == 0) return -1;
    Log_WriteTextUtf16(u"フォントの初期化を行います\n");
    Log_IndentInc();
    char16_t face[FONT_FACE_NAME_LENGTH];
    int size = m.Size, thickness = m.Thickness, charSet = m.CharSet, italic = m.Italic, edge = m.EdgeSize;
    int kind = m.Kind, spacing = m.Spacing;
    CopyFaceName(face, m.Face);
    // A living default font takes precedence over the stored settings, which keeps a spacing set
    // directly on it. Everything is copied into locals because Handle_DeleteAll below removes the
    // record.
    FONT_HANDLE_DATA* current = m.DefaultHandle > 0 ? FontRecord(m.DefaultHandle, 0) : nullptr;
    if (current != nullptr) {
        spacing = current->CharSpacing;
        CopyFaceName(face, current->FaceName);
        size = current->Size;
        thickness = current->Thickness;
        charSet = current->CharSetIndex;
        italic = current->Italic;
        edge = current->EdgeSize;
        kind = current->Kind;
    }
    Handle_DeleteAll(HANDLETYPE_FONT, nullptr);
    if (!releaseOnly) {
        FONT_CREATE_OPTIONS options;
        Font_GetDefaultCreateOptions(&options);
        const int handle = Font_CreateHandle(&options, face, size, thickness, kind, charSet, edge, italic, -1, 0);
        RegisterDefault(handle);
        // The spacing is a default setting like the others: without it here a spacing given before
        // start-up, or kept through a screen-mode change, would be lost with the old default font.
        if (handle != -1) Font_SetCharSpacing(spacing, handle);
    }
    Log_IndentDec();
    Log_WriteTextUtf16(u"フォントの初期化は正常に終了しました\n");
    return 0;
}

// Graph handles start at -1 because Font_DeleteCallback takes any value from 0 up as a graph to
// delete. PlatformPart points into the record itself, so a record must not be copied or moved as
// plain bytes.
int Font_InitCallback(HANDLE_HEADER* record)
{
    FONT_HANDLE_DATA* font = reinterpret_cast<FONT_HANDLE_DATA*>(record);
    font->PlatformPart = &font->Platform;
    font->CacheGraph = -1;
    font->EdgeGraph = -1;
    return 0;
}

// Also has to cope with a font whose creation stopped halfway, since the creation functions delete
// the handle on failure. Released members are reset to null or -1.
int Font_DeleteCallback(HANDLE_HEADER* record)
{
    FONT_HANDLE_DATA* font = reinterpret_cast<FONT_HANDLE_DATA*>(record);
    Font_ReleasePlatformFont(font);
    VQ_FREE(font->SoftCache);
    font->SoftCache = nullptr;
    VQ_FREE(font->WorkBuffer);
    font->WorkBuffer = nullptr;
    // The edge graph is looked at only when a cache graph exists, so code that sets EdgeGraph must
    // also keep CacheGraph valid.
    if (font->CacheGraph >= 0) {
        DeleteGraphOrSoundHandle(font->CacheGraph, 0);
        if (font->EdgeGraph >= 0) DeleteGraphOrSoundHandle(font->EdgeGraph, 0);
        font->CacheGraph = -1;
        font->EdgeGraph = -1;
    }
    VQ_FREE(font->CacheImage.Pixels);
    font->CacheImage.Pixels = nullptr;
    // Tells the flag's owner that the font is gone. The int must therefore stay alive as long as
    // the font refers to it.
    if (font->LostFlag != nullptr) *font->LostFlag = 1;
    return 0;
}

// ---- Creation ------------------------------------------------------------------------------------

void Font_GetDefaultCreateOptions(FONT_CREATE_OPTIONS* out)
{
    if (out != nullptr) *out = g_FontModule.DefaultOptions;
}

// The handle is reserved first and deleted again on each failure path. With async set, the handle
// is returned before the font is usable, and a later failure is dealt with in the callback, which
// deletes it.
int Font_CreateHandle(const FONT_CREATE_OPTIONS* options, const char16_t* face, int size, int thickness, int kind,
                      int charSet, int edgeSize, int italic, int wantedHandle, int async)
{
    Graphics_WaitForWindow(nullptr);
    const int handle = Handle_Create(HANDLETYPE_FONT, 0, wantedHandle);
    if (handle == -1) return -1;
    if (async) {
        // Runs twice: with a null payload to measure the size, then to write into the allocated
        // request. The order of the items must match the unpacking in
        // Font_CreateHandleAsyncCallback.
        auto pack = [&](uint8_t* payload) {
            int offset = 0;
            ASyncLoad_PackBytes(payload, &offset, options, sizeof(FONT_CREATE_OPTIONS));
            ASyncLoad_PackInt(payload, &offset, handle);
            ASyncLoad_PackString(payload, &offset, face);
            for (int value : {size, thickness, kind, charSet, edgeSize, italic})
                ASyncLoad_PackInt(payload, &offset, value);
            return offset;
        };
        const int payloadSize = pack(nullptr);
        ASYNC_REQUEST* request = payloadSize < 0 ? nullptr : ASyncLoad_AllocRequest(payloadSize);
        if (request != nullptr) {
            pack(request->Payload);
            request->Callback = &Font_CreateHandleAsyncCallback;
            // After successful queueing the request is no longer touched here; it is freed on this
            // path only when queueing fails.
            if (Handle_QueueAsyncLoad(handle, request) >= 0) return handle;
            ASyncLoad_FreeRequest(request);
        }
        Handle_Delete(handle);
        return -1;
    }
    if (Font_CreateHandleSync(options, handle, face, size, thickness, kind, charSet, edgeSize, italic, nullptr) >= 0) {
        return handle;
    }
    Handle_Delete(handle);
    return -1;
}

int Font_CreateHandleAsyncCallback(ASYNC_REQUEST* request)
{
    const uint8_t* payload = request->Payload;
    int offset = 0;
    FONT_CREATE_OPTIONS options;
    // The options are copied out byte by byte, so the packed data needs no particular alignment.
    std::memcpy(&options, ASyncLoad_UnpackBytes(payload, &offset), sizeof options);
    const int handle = ASyncLoad_UnpackInt(payload, &offset);
    const char16_t* face = ASyncLoad_UnpackString(payload, &offset);
    // Filled in packing order: size, thickness, kind, charSet, edgeSize, italic.
    int values[6];
    for (int& value : values) value = ASyncLoad_UnpackInt(payload, &offset);
    const int result = Font_CreateHandleSync(&options, handle, face, values[0], values[1], values[2], values[3],
                                             values[4], values[5], request);
    // The load step is finished whether or not creation worked, and before a failed font's handle
    // is deleted.
    const int finished = Handle_FinishAsyncLoadStep(handle);
    return result < 0 ? Handle_Delete(handle) : finished;
}

// Accepts supersampling only together with anti-aliasing and only one factor at a time: 0x10 and
// 0x32 are both refused.
int Font_IsValidKind(int kind)
{
    switch (kind) {
    case 0x00:
    case 0x01:
    case 0x02:
    case 0x03:
    case 0x12:
    case 0x13:
    case 0x22:
    case 0x23: return 1;
    default: return 0;
    }
}

// Negative arguments select defaults. On failure the handle itself stays, and the caller has to
// delete it.
int Font_CreateHandleSync(const FONT_CREATE_OPTIONS* options, int handle, const char16_t* face, int size, int thickness,
                          int kind, int charSet, int edgeSize, int italic, void* asyncContext)
{
    if (kind < 0) kind = 0;
    // An edge wider than 1 switches the edge bit on. A width of 1 does not, because it is also the
    // default for fonts without an edge.
    if (edgeSize > 1) kind |= 1;
    if (size < 0) size = 16;
    if (thickness < 0) thickness = 6;
    if (edgeSize < 0) edgeSize = 1;
    int charSetIndex, faceCheck;
    uint16_t charCode;
    // The unsigned cast sends negative values to the else branch as well. There the library's
    // charset is used, and 0xFFFF makes the char code follow the library setting. A charSet of 2
    // gives code 949.
    if (static_cast<unsigned>(charSet) <= 4) {
        charSetIndex = charSet;
        charCode = CHARSET_CODES[charSet];
        faceCheck = 0;
    } else {
        charSetIndex = Char_GetCharSet();
        charCode = 0xFFFF;
        faceCheck = 1;
    }
    FONT_HANDLE_DATA* font = FontRecord(handle, 0);
    if (font == nullptr) return -1;
    // Clearing bit 1 must come before the supersampling test: on an 8-bit screen 0x23 becomes 0x21
    // and then 0x01, a plain edge font.
    if (GetScreenColorBits() == 8) kind &= ~2;
    // Supersampling only means something for anti-aliased kinds: without bit 1 it is dropped.
    if ((kind & 2) == 0) kind &= ~0x30;
    if (!Font_IsValidKind(kind)) return -1;
    font->Size = static_cast<uint16_t>(size);
    font->Thickness = static_cast<uint16_t>(thickness);
    font->Italic = static_cast<uint8_t>(italic);
    font->CharSetIndex = static_cast<uint16_t>(charSetIndex);
    font->CharCode = charCode;
    font->Kind = kind;
    font->EdgeSize = edgeSize;
    // Spacing and lost flag start afresh, so code that re-creates a font has to apply its spacing
    // again afterwards.
    font->CharSpacing = 0;
    font->LostFlag = nullptr;
    CopyFaceName(font->FaceName, face);
    if (Font_CreatePlatformFont(font, faceCheck) != 0) return -1;
    // The glyph cache is set up after the GDI font exists; if that fails, the GDI font is undone
    // here and the rest is left to the handle's deletion.
    if (Font_SetupHandle(options, font, asyncContext) < 0) {
        Font_DeletePlatformFont(font);
        return -1;
    }
    return 0;
}

// ---- Handles and settings --------------------------------------------------------------------------

int Font_IsValidHandle(int font) { return FontRecord(Font_ResolveHandle(font), 1) != nullptr ? 1 : 0; }

FONT_HANDLE_DATA* Font_GetHandleData(int font) { return FontRecord(Font_ResolveHandle(font), 1); }

int Font_GetSize(int font)
{
    const FONT_HANDLE_DATA* record = Font_GetHandleData(font);
    return record == nullptr ? -1 : record->Size;
}

int Font_GetCharSpacing(int font)
{
    const FONT_HANDLE_DATA* record = Font_GetHandleData(font);
    return record == nullptr ? -1 : record->CharSpacing;
}

// Looks the record up without resolving -2. The value 0xFFFF is translated on every call, so such
// a font follows later changes of the library's multibyte code.
int Font_GetCharCode(int font)
{
    const FONT_HANDLE_DATA* record = FontRecord(font, 1);
    if (record == nullptr) return -1;
    if (record->CharCode != 0xFFFF) return record->CharCode;
    return Char_GetNarrowCode();
}

int Font_GetSettings(char16_t* face, int* size, int* thickness, int font, int* kind, int* charSet, int* edgeSize,
                     int* italic)
{
    const FONT_HANDLE_DATA* record = Font_GetHandleData(font);
    if (record == nullptr) return -1;
    if (face != nullptr) Char_WideStrCpy(face, record->FaceName);
    if (size != nullptr) *size = record->Size;
    if (thickness != nullptr) *thickness = record->Thickness;
    if (kind != nullptr) *kind = record->Kind;
    if (charSet != nullptr) *charSet = record->CharSetIndex;
    if (edgeSize != nullptr) *edgeSize = record->EdgeSize;
    if (italic != nullptr) *italic = record->Italic;
    return 0;
}

// With -2 this changes the current default font but not the stored default spacing, which comes
// back when changed settings cause a rebuild.
int Font_SetCharSpacing(int spacing, int font)
{
    FONT_HANDLE_DATA* record = Font_GetHandleData(font);
    if (record == nullptr) return -1;
    record->CharSpacing = spacing;
    return 0;
}

// Clears the new flag at once; Font_DeleteCallback sets it to 1 later. A flag replaced here is no
// longer written to, and null detaches the current one.
int Font_SetLostFlag(int font, int* flag)
{
    FONT_HANDLE_DATA* record = Font_GetHandleData(font);
    if (record == nullptr) return -1;
    record->LostFlag = flag;
    if (flag != nullptr) *flag = 0;
    return 0;
}

// ---- The default font --------------------------------------------------------------------------------

int Font_GetDefaultHandle() { return g_FontModule.DefaultHandle; }

// Keeps the existing default font if it already matches the settings, otherwise replaces it. The
// result is 0 even when creation fails, so callers have to look at DefaultHandle.
int Font_RebuildDefault()
{
    FONT_MODULE_STATE& m = g_FontModule;
    // Without the edge bit the stored width must not be passed on, as a width over 1 would force
    // the bit: kind 0x02 with EdgeSize 3 gives -1, which becomes width 1 and leaves the kind
    // alone.
    const int edgeArgument = (m.Kind & 1) != 0 ? m.EdgeSize : -1;
    if (m.DefaultHandle > 0) {
        const FONT_HANDLE_DATA* font = FontRecord(m.DefaultHandle, 0);
        if (font != nullptr) {
            // Values of -1 are replaced as in Font_CreateHandleSync, because the record holds the
            // replaced values; comparing a raw -1 with 16 would rebuild the font on each use.
            const int size = m.Size == -1 ? 16 : m.Size;
            const int thickness = m.Thickness == -1 ? 6 : m.Thickness;
            const int charSet = m.CharSet == -1 ? Char_GetCharSet() : m.CharSet;
            int kind = m.Kind == -1 ? 0 : m.Kind;
            if (edgeArgument > 1) kind |= 1;
            const int edge = edgeArgument == -1 ? 1 : edgeArgument;
            if (FaceNamesEqual(m.Face, font->FaceName) && kind == font->Kind && size == font->Size &&
                thickness == font->Thickness && charSet == font->CharSetIndex && edge == font->EdgeSize &&
                m.Italic == font->Italic) {
                return 0;
            }
        }
        Handle_Delete(m.DefaultHandle);
    }
    Graphics_WaitForWindow(nullptr);
    int handle = Handle_Create(HANDLETYPE_FONT, 0, -1);
    if (handle != -1) {
        FONT_CREATE_OPTIONS options;
        Font_GetDefaultCreateOptions(&options);
        if (Font_CreateHandleSync(&options, handle, m.Face, m.Size, m.Thickness, m.Kind, m.CharSet, edgeArgument,
                                  m.Italic, nullptr) < 0) {
            Handle_Delete(handle);
            handle = -1;
        }
    }
    RegisterDefault(handle);
    // Creation has reset the spacing to 0. Spacing is not part of the comparison above, so
    // changing it alone does not rebuild the font.
    if (handle != -1) Font_SetCharSpacing(m.Spacing, handle);
    return 0;
}

int Font_SetDefaultSettings(const char16_t* face, int size, int thickness, int kind, int charSet, int edgeSize,
                            int italic)
{
    FONT_MODULE_STATE& m = g_FontModule;
    CopyFaceName(m.Face, face);
    m.Size = size < 0 ? 16 : size;
    m.Thickness = thickness < 0 ? 6 : thickness;
    m.EdgeSize = edgeSize < 0 ? 1 : edgeSize;
    m.Kind = kind < 0 ? 0 : kind;
    if (m.EdgeSize > 1) m.Kind |= 1;
    // A charSet of -1 is stored as it is and looked up at each rebuild check, so the default font
    // follows the library's charset.
    m.CharSet = charSet;
    m.Italic = italic;
    if (m.Started) {
        Font_RebuildDefault();
    } else {
        // Marks the values so that Font_Startup does not overwrite them. Spacing has its own
        // setter and flag and is left out.
        m.FaceSet = m.KindSet = m.SizeSet = m.ThicknessSet = m.CharSetSet = m.EdgeSizeSet = m.ItalicSet = 1;
    }
    return 0;
}

int Font_SetDefaultCharSpacing(int spacing)
{
    FONT_MODULE_STATE& m = g_FontModule;
    if (m.Started) {
        // Rebuilding first makes sure the handle below belongs to the font that matches the
        // current settings.
        Font_RebuildDefault();
        m.Spacing = spacing;
        Font_SetCharSpacing(spacing, m.DefaultHandle);
    } else {
        m.Spacing = spacing;
        m.SpacingSet = 1;
    }
    return 0;
}

// Deletes and re-creates the fonts one by one from copies of their settings, all with the current
// default creation options. Deletion raises a font's lost flag, and the new record has none
// attached.
int Font_RecreateAll()
{
    FONT_MODULE_STATE& m = g_FontModule;
    HANDLE_TYPE_MANAGER& manager = g_HandleTypeManagers[HANDLETYPE_FONT];
    if (!manager.Initialised) return -1;
    FONT_CREATE_OPTIONS options;
    Font_GetDefaultCreateOptions(&options);
    for (int slot = manager.LowestSlot; slot <= manager.HighestSlot; ++slot) {
        const FONT_HANDLE_DATA* font = reinterpret_cast<const FONT_HANDLE_DATA*>(manager.Slots[slot]);
        if (font == nullptr) continue;
        const int handle = font->Header.Handle;
        char16_t face[FONT_FACE_NAME_LENGTH];
        CopyFaceName(face, font->FaceName);
        const int size = font->Size, thickness = font->Thickness, kind = font->Kind, charSet = font->CharSetIndex;
        const int edge = font->EdgeSize, italic = font->Italic, spacing = font->CharSpacing;
        // Read before the deletion, since the handle system was given the address of DefaultHandle
        // and may change it.
        const int wasDefault = handle == m.DefaultHandle;
        Handle_Delete(handle);
        Graphics_WaitForWindow(nullptr);
        // Asks for the old handle value again, so handles held by callers keep working.
        const int created = Handle_Create(HANDLETYPE_FONT, 0, handle);
        if (created != -1 &&
            Font_CreateHandleSync(&options, created, face, size, thickness, kind, charSet, edge, italic, nullptr) < 0) {
            Handle_Delete(created);
        }
        Font_SetCharSpacing(spacing, handle);
        if (wasDefault) RegisterDefault(handle);
    }
    return 0;
}

// ---- Public functions ------------------------------------------------------------------------------

int SetDefaultFontType(int kind)
{
    FONT_MODULE_STATE& m = g_FontModule;
    // If the new kind has the edge bit, the edge width stored earlier takes effect at the rebuild.
    m.Kind = kind == -1 ? 0 : kind;
    if (m.Started) {
        Font_RebuildDefault();
    } else {
        m.KindSet = 1;
    }
    return 0;
}

int CreateFontToHandle(const char* face, int size, int thickness, int kind, int charSet, int edgeSize, int italic,
                       int wantedHandle)
{
    char16_t stackBuffer[512];
    char16_t* converted = nullptr;
    char16_t* block = nullptr;
    if (face != nullptr) {
        const TEXT_CODE narrow = Char_GetNarrowCode();
        const int length = Char_StrLen(narrow, face);
        converted = stackBuffer;
        // Leaves 16 units of headroom: a length of 496 still fits the stack buffer, while 497
        // takes a block of 2 * 513 = 1026 bytes.
        if (length + 16 > 512) {
            block = static_cast<char16_t*>(VQ_ALLOC(2 * (static_cast<size_t>(length) + 16)));
            if (block == nullptr) return -1;
            converted = block;
        }
        Char_ConvertString(face, narrow, converted, TEXTCODE_UTF16LE);
    }
    FONT_CREATE_OPTIONS options;
    Font_GetDefaultCreateOptions(&options);
    const int handle = Font_CreateHandle(&options, converted, size, thickness, kind, charSet, edgeSize, italic,
                                         wantedHandle, System_GetAsyncLoadFlag());
    // The block can go even when the font is still queued, because Font_CreateHandle has packed
    // the name into the request.
    VQ_FREE(block);
    return handle;
}

}  // namespace ViRez
