// Fonts on the software path in a real window: font handles and the default font, glyph cache
// slots, and text drawn into the 16-bit back screen.

#include <cstring>
#include <string>
#include <vector>

#include "../spine/SpineTest.h"
#include "BitmapFontSupport.h"
#include "font/VqFont.h"
#include "font/VqFontInternal.h"
#include "graphics/VqGraphicsDrawState.h"
#include "graphics/VqGraphicsGraph.h"
#include "graphics/VqMask.h"
#include "text/VqChar.h"

using namespace ViRez;

namespace {

class FontTest : public SoftwareSpineTest {
protected:
    void SetUp() override
    {
        SoftwareSpineTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(SelectDrawTarget(SCREEN_BACK), 0);
        ASSERT_EQ(g_GraphicsApi, GRAPHICS_API_NONE);
        ClearScreen();
    }

    static void ClearScreen() { MemImg_FillRect(&g_GraphicsSettings.Screen, nullptr, 0); }

    // A pixel of the back screen (16 or 32 bits), its colour bits only.
    static uint32_t Pixel(int x, int y)
    {
        const MEMIMG& s = g_GraphicsSettings.Screen;
        const uint8_t* row = s.Pixels + static_cast<size_t>(y) * s.Storage->Pitch;
        if (MemImg_BytesPerPixel(s.Storage) == 2) return reinterpret_cast<const uint16_t*>(row)[x];
        return reinterpret_cast<const uint32_t*>(row)[x] & 0xFFFFFF;
    }

    // The bounding box of the pixels that differ from 0 (empty: right <= left).
    static RECT InkBox()
    {
        RECT box{640, 480, 0, 0};
        for (int y = 0; y < 480; ++y) {
            for (int x = 0; x < 640; ++x) {
                if (Pixel(x, y) == 0) continue;
                if (x < box.left) box.left = x;
                if (y < box.top) box.top = y;
                if (x + 1 > box.right) box.right = x + 1;
                if (y + 1 > box.bottom) box.bottom = y + 1;
            }
        }
        return box;
    }

    // DrawFormattedTextToHandle(100, 100, white, font, "%d", 5) with every kind inks only inside
    // the glyph box.
    static void DrawEveryKindAt100()
    {
        const unsigned white = PackScreenColor(255, 255, 255);
        for (int kind : {0, 1, 2, 3, 0x12, 0x13, 0x22, 0x23}) {
            ClearScreen();
            const int font = CreateFontToHandle(nullptr, 24, -1, kind, -1, -1, 0, -1);
            ASSERT_NE(font, -1);
            const FONT_HANDLE_DATA* record = Font_GetHandleData(font);
            int size[2] = {0, 0};
            const int width = Measure(font, u"5", 0, size);
            ASSERT_GT(width, 0);
            ASSERT_EQ(DrawFormattedTextToHandle(100, 100, white, font, "%d", 5), 0) << kind;
            const RECT box = InkBox();
            ASSERT_LT(box.left, box.right) << "nothing drawn, kind " << kind;
            const int top = 100 - record->LeadingAdjust / 2;
            EXPECT_GE(box.left, 100) << kind;
            EXPECT_GE(box.top, top) << kind;
            EXPECT_LE(box.right, 100 + width + 2 * record->EdgeSize) << kind;
            EXPECT_LE(box.bottom, top + size[1]) << kind;
            DeleteAnyHandle(font);
        }
    }

    static int Measure(int font, const char16_t* text, int vertical, int* size)
    {
        return Font_DrawTextCore(0, 0, 0, text, 0, nullptr, nullptr, font, 0, -1, vertical, size);
    }
};

}  // namespace

TEST_F(FontTest, CreationAppliesTheDefaultsAndTheKindRules)
{
    const int font = CreateFontToHandle(nullptr, 24, 2, 2, -1, -1, 0, -1);
    ASSERT_NE(font, -1);
    int size = 0, thickness = 0, kind = 0, charSet = 0, edge = 0, italic = 0;
    char16_t face[FONT_FACE_NAME_LENGTH] = {1};
    ASSERT_EQ(Font_GetSettings(face, &size, &thickness, font, &kind, &charSet, &edge, &italic), 0);
    EXPECT_EQ(face[0], 0);
    EXPECT_EQ(size, 24);
    EXPECT_EQ(thickness, 2);
    EXPECT_EQ(kind, 2);
    EXPECT_EQ(charSet, Char_GetCharSet());
    EXPECT_EQ(edge, 1);
    EXPECT_EQ(Font_GetCharCode(font), 932);
    EXPECT_EQ(Font_GetCharCode(-2), -1);
    // IPA Gothic carries leading: the font is made again taller, so that the characters keep 24 pixels.
    EXPECT_GT(Font_GetHandleData(font)->LeadingAdjust, 0);
    EXPECT_GT(Font_GetHandleData(font)->LineHeight, 24 + Font_GetHandleData(font)->LeadingAdjust);

    struct Case {
        int kind, edge, stored;
    } cases[] = {{0, 2, 1},     {0, 1, 0},     {0, -1, 0},    {3, -1, 3},     {0x12, -1, 0x12}, {0x23, 3, 0x23},
                 {0x10, -1, 0}, {0x11, -1, 1}, {0x21, -1, 1}, {0x40, -1, -1}, {0x32, -1, -1},   {-1, -1, 0}};
    for (const Case& c : cases) {
        const int handle = CreateFontToHandle(nullptr, 12, -1, c.kind, -1, c.edge, 0, -1);
        if (c.stored < 0) {
            EXPECT_EQ(handle, -1) << c.kind;
            continue;
        }
        ASSERT_NE(handle, -1) << c.kind;
        int stored = -5;
        Font_GetSettings(nullptr, nullptr, nullptr, handle, &stored, nullptr, nullptr, nullptr);
        EXPECT_EQ(stored, c.stored) << c.kind;
        DeleteAnyHandle(handle);
    }
    // A face name of 300 units is cut to 127.
    const std::string longName(300, 'A');
    const int named = CreateFontToHandle(longName.c_str(), 12, -1, 0, -1, -1, 0, -1);
    ASSERT_NE(named, -1);
    ASSERT_EQ(Font_GetSettings(face, nullptr, nullptr, named, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(Char_WideStrLen(face), 127);
    // A name too long for the conversion's stack buffer goes through a heap block.
    const std::string longerName(600, 'B');
    const int longer = CreateFontToHandle(longerName.c_str(), 12, -1, 0, -1, -1, 0, -1);
    ASSERT_NE(longer, -1);
    ASSERT_EQ(Font_GetSettings(face, nullptr, nullptr, longer, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(face[126], u'B');
    EXPECT_EQ(face[127], 0);
}

TEST_F(FontTest, FortyFontsAtMostAndTheDefaultFontComesBack)
{
    ASSERT_EQ(Font_IsValidHandle(Font_GetDefaultHandle()), 1);
    std::vector<int> fonts;
    for (int i = 0; i < 39; ++i) {
        fonts.push_back(CreateFontToHandle(nullptr, 8 + i % 5, -1, 0, -1, -1, 0, -1));
        ASSERT_NE(fonts.back(), -1) << i;
    }
    EXPECT_EQ(CreateFontToHandle(nullptr, 12, -1, 0, -1, -1, 0, -1), -1);

    const int oldDefault = Font_GetDefaultHandle();
    ASSERT_EQ(DeleteAnyHandle(oldDefault), 0);
    EXPECT_EQ(Font_GetDefaultHandle(), -1);
    EXPECT_EQ(Font_GetSize(-2), 16);
    EXPECT_EQ(Font_IsValidHandle(Font_GetDefaultHandle()), 1);

    // Re-creation after a device loss keeps every value, the default font and the spacing.
    ASSERT_EQ(Font_SetCharSpacing(3, fonts[5]), 0);
    ASSERT_EQ(Font_SetDefaultCharSpacing(2), 0);
    struct SpacingBack {
        ~SpacingBack() { Font_SetDefaultCharSpacing(0); }
    } spacingBack;
    const int defaultFont = Font_GetDefaultHandle();
    ASSERT_EQ(Font_RecreateAll(), 0);
    EXPECT_EQ(Font_GetDefaultHandle(), defaultFont);
    EXPECT_EQ(Font_GetCharSpacing(-2), 2);
    EXPECT_EQ(Font_GetCharSpacing(fonts[5]), 3);
    for (int font : fonts) EXPECT_EQ(Font_IsValidHandle(font), 1);
    EXPECT_EQ(Font_GetSize(fonts[7]), 8 + 7 % 5);

    // Stale, foreign and default-only values.
    EXPECT_EQ(Font_GetSize(fonts[0] ^ 0x10000), -1);
    EXPECT_EQ(Font_GetSize(0x7FFFFFFF), -1);
    EXPECT_EQ(Font_GetSize(-1), -1);
    EXPECT_EQ(DrawFormattedTextToHandle(0, 0, 0xFFFF, fonts[0] + 1, "x"), -1);
}

TEST_F(FontTest, DefaultTypeAndSettingsRebuildTheDefaultFont)
{
    EXPECT_EQ(SetDefaultFontType(2), 0);
    int kind = -1;
    Font_GetSettings(nullptr, nullptr, nullptr, -2, &kind, nullptr, nullptr, nullptr);
    EXPECT_EQ(kind, 2);
    EXPECT_EQ(SetDefaultFontType(-1), 0);
    Font_GetSettings(nullptr, nullptr, nullptr, -2, &kind, nullptr, nullptr, nullptr);
    EXPECT_EQ(kind, 0);
    ASSERT_EQ(Font_SetDefaultSettings(nullptr, 20, -1, 0, -1, 3, 0), 0);
    int size = 0, edge = 0;
    Font_GetSettings(nullptr, &size, nullptr, -2, &kind, nullptr, &edge, nullptr);
    EXPECT_EQ(size, 20);
    EXPECT_EQ(kind, 1);
    EXPECT_EQ(edge, 3);
    // Same settings: the handle stays.
    const int handle = Font_GetDefaultHandle();
    EXPECT_EQ(Font_GetSize(-2), 20);
    EXPECT_EQ(Font_GetDefaultHandle(), handle);
    Font_SetDefaultSettings(nullptr, 16, 6, 0, -1, 1, 0);
}

TEST_F(FontTest, FormattedTextInksOnlyInsideItsGlyphBoxForEveryKind)
{
    for (const int bits : {16, 32}) {
        if (bits == 32) {
            ASSERT_EQ(SetScreenMode(640, 480, 32, 0), 0);
            ASSERT_EQ(SelectDrawTarget(SCREEN_BACK), 0);
        }
        SCOPED_TRACE(bits);
        DrawEveryKindAt100();
    }
}

TEST_F(FontTest, MeasuringCountsAdvancesSpacingAndLineHeight)
{
    const int font = CreateFontToHandle(nullptr, 20, -1, 0, -1, -1, 0, -1);
    ASSERT_NE(font, -1);
    const int a = Measure(font, u"A", 0, nullptr);
    const int b = Measure(font, u"B", 0, nullptr);
    ASSERT_EQ(Font_SetCharSpacing(2, font), 0);
    int size[2] = {0, 0};
    EXPECT_EQ(Measure(font, u"AB", 0, size), a + b + 4);
    const int line = Font_GetHandleData(font)->LineHeight;
    EXPECT_EQ(size[0], a + b + 4);
    EXPECT_EQ(size[1], line);
    EXPECT_EQ(Measure(font, u"AB", 1, size), a + b + 4);
    EXPECT_EQ(size[0], line);
    EXPECT_EQ(size[1], a + b + 4);
    EXPECT_EQ(Measure(font, u"", 0, nullptr), 0);
    EXPECT_EQ(Measure(font, nullptr, 0, nullptr), 0);
    // Nothing drawn for empty text or an empty draw area.
    EXPECT_EQ(DrawFormattedTextToHandle(10, 10, 0xFFFF, font, "%s", ""), 0);
    ASSERT_EQ(SetDrawClipRect(5, 5, 5, 5), 0);
    EXPECT_EQ(DrawFormattedTextToHandle(10, 10, 0xFFFF, font, "ABC"), 0);
    ASSERT_EQ(SetDrawClipRect(0, 0, 640, 480), 0);
    EXPECT_EQ(InkBox().right, 0);
}

TEST_F(FontTest, WorkImagePathRestoresTintAndAreaAndDrawsTheTransparentColour)
{
    const int font = CreateFontToHandle(nullptr, 24, -1, 0, -1, -1, 0, -1);
    ASSERT_NE(font, -1);
    ASSERT_EQ(SetBlendMode(1, 255), 0);
    ASSERT_EQ(SetBlendMode(1, 200), 0);
    ASSERT_EQ(SetDrawTint(200, 100, 50), 0);
    ASSERT_EQ(SetDrawClipRect(0, 0, 600, 400), 0);
    // The text colour is the plain work image's transparent colour: the transparent colour moves.
    MEMIMG& work = g_GraphicsSettings.StringWork[0];
    ASSERT_TRUE(MemImg_IsValid(&work));
    const unsigned color = PackScreenColor(255, 255, 255);
    work.Storage->TransparentColor = color;
    ASSERT_EQ(DrawFormattedTextToHandle(50, 60, color, font, "%s", "WM"), 0);
    const RECT box = InkBox();
    EXPECT_LT(box.left, box.right);
    EXPECT_GE(box.left, 50);
    EXPECT_EQ(g_DrawState.TintRed, 200);
    EXPECT_EQ(g_DrawState.TintGreen, 100);
    EXPECT_EQ(g_DrawState.TintBlue, 50);
    EXPECT_EQ(g_MemImgDrawState.Brightness, 0xC86432u);
    EXPECT_EQ(g_DrawState.DrawArea.right, 600);
    EXPECT_EQ(g_MemImgDrawState.DrawArea.bottom, 400);
    EXPECT_EQ(g_DrawState.BlendMode, 1);
    EXPECT_EQ(g_DrawState.BlendParam, 200);
}

TEST_F(FontTest, LongFormattedTextIsDrawnWhole)
{
    const int font = CreateFontToHandle(nullptr, 8, -1, 2, -1, -1, 1, -1);
    ASSERT_NE(font, -1);
    const std::string text(5000, 'i');
    ASSERT_EQ(DrawFormattedTextToHandle(0, 200, 0xFFFF, font, "%s|", text.c_str()), 0);
    // The text runs past the screen's right edge: the line is inked to the end.
    EXPECT_EQ(InkBox().right, 640);
    // The same through the default font.
    ASSERT_EQ(DrawFormattedText(0, 300, 0xFFFF, "%s%s", text.c_str(), text.c_str()), 0);
}

TEST_F(FontTest, TheCacheRendersEachCharacterOnceAndEvictsTheOldest)
{
    FONT_CREATE_OPTIONS options{};
    options.WantedGlyphCount = FONT_GLYPH_SLOT_MAX;
    const int font = Font_CreateHandle(&options, nullptr, 8, -1, 0, -1, -1, 0, -1, 0);
    ASSERT_NE(font, -1);
    FONT_HANDLE_DATA* record = Font_GetHandleData(font);
    ASSERT_EQ(record->SlotCount, FONT_GLYPH_SLOT_MAX);
    EXPECT_EQ(record->TextureCache, 0);

    long before = PlatformTest::GlyphRenderCount();
    ASSERT_EQ(Font_DrawTextWide(0, 0, u"kkkkkkkkkk", 0xFFFF, font, 0, 0), 0);
    EXPECT_EQ(PlatformTest::GlyphRenderCount() - before, 1);

    // 2025 distinct characters in 2024 slots: the first one is evicted and rendered again.
    std::u16string text;
    for (int i = 0; i < FONT_GLYPH_SLOT_MAX + 1; ++i) text.push_back(static_cast<char16_t>(0x4E00 + i));
    ASSERT_EQ(Font_PrefetchString(font, text.c_str(), FONT_GLYPH_SLOT_MAX, nullptr, nullptr), 0);
    EXPECT_EQ(record->CodeTable[0x4E00].Present, 1);
    ASSERT_EQ(Font_PrefetchString(font, text.c_str() + FONT_GLYPH_SLOT_MAX, -1, nullptr, nullptr), 0);
    EXPECT_EQ(record->CodeTable[0x4E00].Present, 0);
    EXPECT_EQ(record->CodeTable[0x4E01].Present, 1);
    before = PlatformTest::GlyphRenderCount();
    ASSERT_NE(Font_FindOrCacheGlyph(record, 0x4E00, 1), nullptr);
    EXPECT_EQ(PlatformTest::GlyphRenderCount() - before, 1);
    // Strings over 256 characters without a codes array.
    int count = 0;
    ASSERT_EQ(Font_PrefetchString(font, text.c_str(), -1, nullptr, &count), 0);
    EXPECT_EQ(count, FONT_GLYPH_SLOT_MAX + 1);
}

TEST_F(FontTest, CharactersAboveTheBasicPlaneUseTheBigCodeList)
{
    const int font = CreateFontToHandle(nullptr, 16, -1, 2, -1, -1, 0, -1);
    ASSERT_NE(font, -1);
    FONT_HANDLE_DATA* record = Font_GetHandleData(font);
    const char16_t text[] = u"\U00020B9F\U00020B9Fa";
    int count = 0;
    // A length that ends inside a surrogate pair: the pair is decoded whole, stored, counted and
    // cached; a high surrogate just before the terminator is one character of its own.
    uint32_t codes[4] = {};
    ASSERT_EQ(Font_PrefetchString(font, text, 1, codes, &count), 0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(codes[0], 0x20B9Fu);
    EXPECT_EQ(record->BigCodeCount, 1);
    ASSERT_EQ(Font_PrefetchString(font, text, 3, codes, &count), 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(codes[1], 0x20B9Fu);
    const char16_t lone[] = {u'a', 0xD842, 0};
    ASSERT_EQ(Font_PrefetchString(font, lone, -1, codes, &count), 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(codes[1], 0xD842u);
    ASSERT_EQ(Font_PrefetchString(font, text, -1, nullptr, &count), 0);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(record->BigCodeCount, 1);
    ASSERT_EQ(Font_DrawTextWide(10, 10, text, 0xFFFF, font, 0, 0), 0);
    EXPECT_EQ(record->BigCodeCount, 1);
}

TEST_F(FontTest, TheMaskScreenHidesTextWhereItsBytesAreSet)
{
    const int font = CreateFontToHandle(nullptr, 24, -1, 0, -1, -1, 0, -1);
    ASSERT_NE(font, -1);
    ASSERT_EQ(Mask_CreateScreen(1, 640, 480), 0);
    g_MaskScreen.Created = 1;  // what the public mask-screen creation records
    ASSERT_EQ(Mask_EnableScreen(1), 0);
    ASSERT_TRUE(g_MaskScreen.Active);
    for (int y = 0; y < 480; ++y) std::memset(g_MaskScreen.Buffer + y * g_MaskScreen.Pitch, 1, 120);
    ASSERT_EQ(DrawFormattedTextToHandle(100, 100, PackScreenColor(255, 255, 255), font, "%s", "MMMM"), 0);
    const RECT box = InkBox();
    EXPECT_LT(box.left, box.right);
    EXPECT_GE(box.left, 120);
    // Text starting at the draw area's right edge: nothing, 0.
    ClearScreen();
    EXPECT_EQ(DrawFormattedTextToHandle(640, 100, 0xFFFF, font, "M"), 0);
    EXPECT_EQ(InkBox().right, 0);
    Mask_EnableScreen(0);
}

// Text in a blend mode goes through the screen-sized work image, drawn with the selected blend
// graph, which weighs each pixel by its byte at the pixel's place in the work image. A 128 x 128
// blend graph under a 640 x 480 screen: its bytes are 0 in columns 0-63 and 255 in columns 64-127,
// which the border 128 turns into the weights 0 and 255. Text from (10, 10) shows where the work
// image's column is 64 or more, and ends where the graph ends, at screen column 138.
TEST_F(FontTest, TextInABlendModeIsWeighedByASmallBlendGraph)
{
    const int font = CreateFontToHandle(nullptr, 24, -1, 0, -1, -1, 0, -1);
    ASSERT_NE(font, -1);
    const unsigned white = PackScreenColor(255, 255, 255);
    ASSERT_EQ(SetBlendMode(1, 200), 0);
    ASSERT_EQ(DrawFormattedTextToHandle(10, 10, white, font, "%s", "MMMMMMMMMMMM"), 0);
    const RECT plain = InkBox();
    ASSERT_LT(plain.left, 74);
    ASSERT_GT(plain.right, 138);

    GRAPH_CREATE_SETTINGS settings;
    Graphics_GetCurrentGraphCreateSettings(&settings);
    settings.BlendGraph = 1;
    const int blend = CreateBlankGraph(&settings, 128, 128, 0, 0, nullptr);
    ASSERT_NE(blend, -1);
    ASSERT_EQ(SelectBlendGraph(blend, 128, 0), 0);
    GRAPH_HANDLE_DATA* record = Graphics_GetGraphRecord(blend, 0);
    ASSERT_NE(record, nullptr);
    MEMIMG& bytes = record->Original->Image;
    ASSERT_EQ(g_GraphicsSettings.BlendGraphImage, &bytes);
    for (int y = 0; y < 128; ++y) std::memset(bytes.Pixels + y * bytes.Storage->Pitch + 64, 255, 64);
    ClearScreen();
    ASSERT_EQ(DrawFormattedTextToHandle(10, 10, white, font, "%s", "MMMMMMMMMMMM"), 0);
    const RECT weighed = InkBox();
    EXPECT_GE(weighed.left, 74);
    EXPECT_LE(weighed.right, 138);
    EXPECT_GT(weighed.right - weighed.left, 40);
    ASSERT_EQ(SelectBlendGraph(-1, 0, 0), 0);
    DeleteGraphOrSoundHandle(blend, 0);
}

TEST_F(FontTest, AsynchronousCreationFillsTheHandleOnALoadingThread)
{
    ASSERT_EQ(System_SetAsyncLoadFlag(1), 0);
    const int font = CreateFontToHandle("ＭＳ ゴシック", 20, -1, 2, 1, -1, 0, -1);
    System_SetAsyncLoadFlag(0);
    ASSERT_NE(font, -1);
    ASSERT_EQ(Handle_BlockUntilLoaded(font), 0);
    EXPECT_EQ(Font_IsValidHandle(font), 1);
    EXPECT_EQ(Font_GetSize(font), 20);
    EXPECT_EQ(Font_GetCharCode(font), 932);
    ASSERT_EQ(DrawFormattedTextToHandle(10, 10, 0xFFFF, font, "%s", "あ"), 0);
    EXPECT_LT(InkBox().left, InkBox().right);
}

TEST_F(FontTest, HostileCallersGetMinusOneAndNothingDrawn)
{
    // Sizes the platform refuses, also after the 8x supersampling factor.
    EXPECT_EQ(CreateFontToHandle(nullptr, 100000, -1, 0, -1, -1, 0, -1), -1);
    EXPECT_EQ(CreateFontToHandle(nullptr, 4000, -1, 0x22, -1, -1, 0, -1), -1);
    EXPECT_EQ(CreateFontToHandle(nullptr, 0x7FFFFFFF, 0x7FFFFFFF, 0, -1, 0x7FFFFFFF, 0, -1), -1);
    // A wanted handle of another type: a font all the same.
    const int other = CreateFontToHandle(nullptr, 12, -1, 0, -1, -1, 0, 0x04000001);
    EXPECT_EQ(Font_IsValidHandle(other), 1);
    DeleteAnyHandle(other);
    const int font = CreateFontToHandle(nullptr, 12, -1, 0, -1, -1, 0, -1);
    ASSERT_NE(font, -1);
    EXPECT_EQ(DrawFormattedTextToHandle(0, 0, 0xFFFF, font, nullptr), -1);
    EXPECT_EQ(Font_DrawTextWide(0, 0, nullptr, 0xFFFF, font, 0, 0), 0);
    EXPECT_EQ(Font_DrawText(0, 0, nullptr, 0xFFFF, font, 0, 0), 0);
    EXPECT_EQ(Font_GetSettings(nullptr, nullptr, nullptr, font, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(Font_SetLostFlag(font, nullptr), 0);
    // A length past the text, an unpaired surrogate, far-away positions.
    EXPECT_GE(Font_DrawTextCore(1, 0, 0, u"ab", 0xFFFF, nullptr, nullptr, font, 0, 1000, 0, nullptr), 0);
    EXPECT_EQ(Font_DrawTextWide(-100000, 0x7FFF0000, u"\xD800x\xDC00", 0xFFFF, font, 0, 0), 0);
    EXPECT_EQ(Font_DrawTextWide(0x7FFFFF00, -0x7FFFFF00, u"abc", 0xFFFF, font, 0, 1), 0);
    // A deleted font: stale from then on, and its lost flag is raised.
    int lost = 5;
    ASSERT_EQ(Font_SetLostFlag(font, &lost), 0);
    EXPECT_EQ(lost, 0);
    ASSERT_EQ(DeleteAnyHandle(font), 0);
    EXPECT_EQ(lost, 1);
    EXPECT_EQ(Font_GetSize(font), -1);
    EXPECT_EQ(DrawFormattedTextToHandle(0, 0, 0xFFFF, font, "x"), -1);
    EXPECT_EQ(Font_DrawTextWide(0, 0, u"x", 0xFFFF, font, 0, 0), -1);
    EXPECT_EQ(InkBox().right, 0);
}

TEST_F(FontTest, FacesWithoutOutlinesDrawThroughTheDibAndFacesOfOtherCharsetsFallBack)
{
    const std::string path = WriteBitmapFontFile();
    ASSERT_TRUE(PlatformTest::AddFontFile(path));
    std::filesystem::remove(path);
    // Anti-aliasing is dropped, the edge kept.
    for (const int kind : {2, 3}) {
        ClearScreen();
        const int font = CreateFontToHandle("VqTestBitmap", 16, -1, kind, 0, -1, 0, -1);
        ASSERT_NE(font, -1);
        const FONT_HANDLE_DATA* record = Font_GetHandleData(font);
        EXPECT_EQ(record->Platform.NoOutline, 1);
        EXPECT_EQ(record->Kind, kind & 1);
        ASSERT_EQ(DrawFormattedTextToHandle(20, 30, 0xFFFF, font, "A"), 0);
        const RECT box = InkBox();
        const int e = (kind & 1) ? record->EdgeSize : 0;
        // The full 8 x 16 block of 'A' (from the cell's top).
        EXPECT_EQ(box.right - box.left, 8) << kind;
        EXPECT_EQ(box.bottom - box.top, 16) << kind;
        EXPECT_EQ(box.left, 20 + e) << kind;
        DeleteAnyHandle(font);
    }
    // A face not installed for the library's charset: created under the default charset.
    const int latin = CreateFontToHandle("DejaVu Sans", 16, -1, 0, -1, -1, 0, -1);
    ASSERT_NE(latin, -1);
    int charSet = -1;
    Font_GetSettings(nullptr, nullptr, nullptr, latin, nullptr, &charSet, nullptr, nullptr);
    EXPECT_EQ(charSet, 0);
    // The same face named with an explicit charset keeps it (no check).
    const int named = CreateFontToHandle("DejaVu Sans", 16, -1, 0, 1, -1, 0, -1);
    Font_GetSettings(nullptr, nullptr, nullptr, named, nullptr, &charSet, nullptr, nullptr);
    EXPECT_EQ(charSet, 1);
}

TEST_F(FontTest, ItalicFallbackGlyphsStayInsideTheirCells)
{
    // Kanji from a fallback face in an italic Latin font are wider than its cell.
    for (const int kind : {0, 1, 2, 3}) {
        ClearScreen();
        const int font = CreateFontToHandle("DejaVu Sans", 12, -1, kind, -1, -1, 1, -1);
        ASSERT_NE(font, -1);
        const FONT_HANDLE_DATA* record = Font_GetHandleData(font);
        ASSERT_EQ(DrawFormattedTextToHandle(10, 10, 0xFFFF, font, "%s", "漢字躍鬱W"), 0);
        for (int i = 0; i < record->SlotCount && record->Glyphs[i].InUse; ++i) {
            EXPECT_LE(record->Glyphs[i].Width, record->CellSize) << kind;
            EXPECT_LE(record->Glyphs[i].Height, record->CellSize) << kind;
        }
        EXPECT_LT(InkBox().left, InkBox().right);
        DeleteAnyHandle(font);
    }
}

TEST_F(FontTest, VerticalTextRunsDownAndEdgesTakeTheEdgeColour)
{
    const int font = CreateFontToHandle(nullptr, 20, -1, 1, -1, 2, 0, -1);
    ASSERT_NE(font, -1);
    const FONT_HANDLE_DATA* record = Font_GetHandleData(font);
    const unsigned white = PackScreenColor(255, 255, 255), red = PackScreenColor(255, 0, 0);
    ASSERT_EQ(Font_DrawTextWide(200, 50, u"あいう", static_cast<int>(white), font, static_cast<int>(red), 1), 0);
    const RECT box = InkBox();
    EXPECT_GT(box.bottom - box.top, 2 * (box.right - box.left));
    EXPECT_GE(box.left, 200 - record->LeadingAdjust / 2);
    EXPECT_LE(box.right, 200 + record->LineHeight);
    EXPECT_GE(box.top, 50);
    // White glyph pixels, each next to red edge pixels; nothing else.
    int whites = 0, reds = 0;
    for (int y = box.top; y < box.bottom; ++y) {
        for (int x = box.left; x < box.right; ++x) {
            const uint32_t p = Pixel(x, y);
            if (p == 0) continue;
            ASSERT_TRUE(p == white || p == red) << std::hex << p;
            (p == white ? whites : reds) += 1;
        }
    }
    EXPECT_GT(whites, 0);
    EXPECT_GT(reds, whites / 2);

    // Anti-aliased vertical text goes through the work image the same way.
    ClearScreen();
    const int smooth = CreateFontToHandle(nullptr, 20, -1, 2, -1, -1, 0, -1);
    ASSERT_NE(smooth, -1);
    ASSERT_EQ(Font_DrawTextWide(100, 60, u"あいう", static_cast<int>(white), smooth, 0, 1), 0);
    const RECT column = InkBox();
    EXPECT_GT(column.bottom - column.top, 2 * (column.right - column.left));
    EXPECT_GE(column.top, 60);
    EXPECT_LE(column.right, 100 + Font_GetHandleData(smooth)->LineHeight);
}

TEST_F(FontTest, ADefaultTypeSetBeforeStartUpIsTheFirstDefaultFontsKind)
{
    EndLibrary();
    EXPECT_EQ(SetDefaultFontType(3), 0);
    ASSERT_EQ(InitLibrary(), 0);
    int kind = -1;
    ASSERT_EQ(Font_GetSettings(nullptr, nullptr, nullptr, -2, &kind, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(kind, 3);
    SetDefaultFontType(0);
}

TEST_F(FontTest, TheDefaultSpacingOutlivesAModeChangeAndAStartUp)
{
    // Both make the default font anew from the default settings, the spacing among them.
    ASSERT_EQ(Font_SetDefaultCharSpacing(3), 0);
    struct SpacingBack {
        ~SpacingBack() { Font_SetDefaultCharSpacing(0); }
    } spacingBack;
    ASSERT_EQ(SetScreenMode(640, 480, 32, 0), 0);
    const int font = Font_GetDefaultHandle();
    EXPECT_EQ(Font_GetCharSpacing(-2), 3);
    EXPECT_EQ(Font_GetDefaultHandle(), font) << "the default font is kept while its settings hold";
    EndLibrary();
    ASSERT_EQ(Font_SetDefaultCharSpacing(5), 0);
    ASSERT_EQ(InitLibrary(), 0);
    EXPECT_EQ(Font_GetCharSpacing(-2), 5);
}

TEST_F(FontTest, InstalledFaceNamesAreListed)
{
    const int all = Font_EnumFontNames(nullptr, 0, nullptr, -1);
    ASSERT_GT(all, 2);
    char16_t names[2][FONT_ENUM_NAME_LENGTH] = {};
    EXPECT_EQ(Font_EnumFontNames(names, 2, nullptr, -1), 2);
    EXPECT_NE(Char_WideStrCmp(names[0], names[1]), 0);
    char16_t japanese[64][FONT_ENUM_NAME_LENGTH] = {};
    const int count = Font_EnumFontNames(japanese, 64, nullptr, 1);
    bool gothic = false;
    for (int i = 0; i < count; ++i) {
        EXPECT_NE(japanese[i][0], u'@');
        gothic = gothic || Char_WideStrCmp(japanese[i], u"ＭＳ ゴシック") == 0;
    }
    EXPECT_TRUE(gothic);
    EXPECT_EQ(Font_EnumFontNames(japanese, 64, u"No Such Face", 1), 0);
}
