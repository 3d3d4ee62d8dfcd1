// Font handles, creation and the default font (first bodies: the module starts and ends, every
// other operation refuses).
#include "font/VqFont.h"

#include <cstdarg>

#include "ViRez.h"

namespace ViRez {

namespace {
int g_fontStarted = 0;
int g_defaultFont = -1;
}  // namespace

int Font_Startup()
{
    if (g_fontStarted) return -1;
    g_fontStarted = 1;
    return 0;
}
int Font_Shutdown()
{
    if (!g_fontStarted) return -1;
    g_fontStarted = 0;
    return 0;
}
int Font_InitializeHandles(int) { return -1; }
int Font_RecreateAll() { return g_fontStarted ? 0 : -1; }
int Font_InitCallback(HANDLE_HEADER*) { return 0; }
int Font_DeleteCallback(HANDLE_HEADER*) { return 0; }
int Font_CreateHandle(const FONT_CREATE_OPTIONS*, const char16_t*, int, int, int, int, int, int, int, int) { return -1; }
int Font_CreateHandleAsyncCallback(ASYNC_REQUEST*) { return -1; }
int Font_CreateHandleSync(const FONT_CREATE_OPTIONS*, int, const char16_t*, int, int, int, int, int, int, void*)
{
    return -1;
}
void Font_GetDefaultCreateOptions(FONT_CREATE_OPTIONS* out)
{
    if (out != nullptr) *out = FONT_CREATE_OPTIONS{};
}
int Font_IsValidHandle(int) { return 0; }
FONT_HANDLE_DATA* Font_GetHandleData(int) { return nullptr; }
int Font_GetSize(int) { return -1; }
int Font_GetCharSpacing(int) { return -1; }
int Font_GetCharCode(int) { return -1; }
int Font_GetSettings(char16_t*, int*, int*, int, int*, int*, int*, int*) { return -1; }
int Font_SetCharSpacing(int, int) { return -1; }
int Font_GetDefaultHandle() { return g_defaultFont; }
int Font_SetDefaultSettings(const char16_t*, int, int, int, int, int, int) { return 0; }
int Font_SetDefaultCharSpacing(int) { return 0; }
int Font_RebuildDefault() { return 0; }
int Font_SetLostFlag(int, int*) { return -1; }
int Font_CreatePlatformFont(FONT_HANDLE_DATA*, int) { return -1; }
int Font_DeletePlatformFont(FONT_HANDLE_DATA*) { return 0; }
int Font_ReleasePlatformFont(FONT_HANDLE_DATA*) { return 0; }
int Font_EnumFontNames(char16_t (*)[FONT_ENUM_NAME_LENGTH], int, const char16_t*, int) { return -1; }
int Font_BeginGlyphRendering(FONT_HANDLE_DATA*) { return 0; }
int Font_RenderGlyph(FONT_HANDLE_DATA*, FONT_GLYPH_ENTRY*, unsigned, int) { return -1; }
int Font_EndGlyphRendering(FONT_HANDLE_DATA*) { return 0; }
int Font_SetupHandle(const FONT_CREATE_OPTIONS*, FONT_HANDLE_DATA*, void*) { return -1; }
int Font_SetupCacheGraph(int, void*) { return -1; }
int Font_ClearGlyphCache(int, void*) { return -1; }
FONT_GLYPH_ENTRY* Font_FindOrCacheGlyph(FONT_HANDLE_DATA*, unsigned, int) { return nullptr; }
int Font_PrefetchString(int, const char16_t*, int, uint32_t*, int*) { return -1; }
FONT_GLYPH_ENTRY* Font_CacheGlyphBatch(int, const uint32_t*, int, int) { return nullptr; }
int Font_CacheGlyph(FONT_HANDLE_DATA*, FONT_GLYPH_ENTRY*, unsigned, int, int, const uint8_t*, unsigned, unsigned,
                    unsigned, int, int, int, int)
{
    return -1;
}
int Font_DrawTextCore(int, int, int, const char16_t*, int, MEMIMG*, const RECT*, int, int, int, int, int*) { return -1; }
int Font_DrawText(int, int, const char*, int, int, int, int) { return -1; }
int Font_DrawTextWide(int, int, const char16_t*, int, int, int, int) { return -1; }
int Font_DrawTextHardware(int, int, const char16_t*, int, int, int, int) { return 0; }
int Font_DrawToTarget(int, int, const char16_t*, int, int, int, int) { return 0; }

int SetDefaultFontType(int) { return 0; }
int CreateFontToHandle(const char*, int, int, int, int, int, int, int) { return -1; }
int DrawFormattedText(int, int, unsigned int, const char*, ...) { return -1; }
int DrawFormattedTextToHandle(int, int, unsigned int, int, const char*, ...) { return -1; }

}  // namespace ViRez
