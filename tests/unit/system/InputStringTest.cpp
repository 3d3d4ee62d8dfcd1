// Text input without a window: the character ring, character parts and counts, input-string
// handles, the editing step's keys that need no clipboard, and the reconversion request.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ViRez.h"
#include "graphics/VqGraphics.h"
#include "system/VqInputString.h"
#include "system/VqLog.h"

using namespace ViRez;

namespace {

// Gives each test a freshly initialised input module. The ring, the handle table and the active
// handle are global, so text pushed by one helper is seen by the next update or read.
class InputStringTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The log file is off during a test and on again after it, so these tests leave the switch
        // as other tests expect it.
        EnableLogFile(0);
        InputString_Initialize();
    }
    void TearDown() override
    {
        InputString_Terminate();
        EnableLogFile(1);
    }

    // Empties the ring one character at a time; the second argument 1 takes, 0 peeks. It ends at
    // the first count of 0, which a high surrogate still waiting for its low half also gives.
    static std::u16string TakeRing()
    {
        std::u16string text;
        uint16_t units[2];
        while (int count = InputString_GetChar(units, 1)) text.append(units, units + count);
        return text;
    }

    // A failed assertion here leaves this helper, not the calling test, which goes on with the
    // text pushed so far.
    static void Push(const std::u16string& text)
    {
        for (char16_t unit : text) ASSERT_EQ(InputString_PushChar(unit), 0);
    }

    // A handle made active, fed the units and updated once.
    static INPUT_STRING_RECORD* Edit(int handle, const std::u16string& keys)
    {
        // A single update works through the waiting units until Enter or Esc ends the input.
        // Calling this again with the same handle continues its text, cursor and selection, which
        // several tests build on.
        EXPECT_EQ(InputString_ActivateHandle(handle), 0);
        Push(keys);
        EXPECT_EQ(InputString_Update(), 0);
        return InputString_GetRecord(handle);
    }

    // Uses the stored length rather than a terminator, so a wrong Length shows up as wrong text.
    static std::u16string Text(const INPUT_STRING_RECORD* record)
    {
        return std::u16string(record->Text, static_cast<size_t>(record->Length));
    }
};

const std::u16string kPairText = u"a\U0001F600b";  // "a", a surrogate pair, "b"

TEST_F(InputStringTest, RingHoldsTenTwentyFourUnits)
{
    for (int i = 0; i < INPUT_STRING_RING_UNITS; ++i) ASSERT_EQ(InputString_PushChar(u'a' + i % 26), 0) << i;
    EXPECT_EQ(InputString_IsRingFull(), 1);
    // All 1024 slots are usable; the push after them is refused and must not overwrite a waiting
    // unit.
    EXPECT_EQ(InputString_PushChar(u'z'), -1);
    const std::u16string taken = TakeRing();
    ASSERT_EQ(taken.size(), 1024u);
    // 1023 % 26 = 9, so the last unit is 'j' and not the refused 'z'.
    EXPECT_EQ(taken[1023], u'a' + 1023 % 26);
    // The indices wrap: the ring takes a full load again.
    for (int i = 0; i < INPUT_STRING_RING_UNITS; ++i) ASSERT_EQ(InputString_PushChar(u'b'), 0);
    EXPECT_EQ(InputString_PushChar(u'b'), -1);
}

TEST_F(InputStringTest, HighSurrogateWaitsForItsLowHalf)
{
    const std::u16string pair = u"\U0001F600";
    // Starts as ones so that the 0 expected below proves that the call cleared the unit when no
    // whole character was ready.
    uint16_t out[2] = {1, 1};
    ASSERT_EQ(InputString_PushChar(pair[0]), 0);
    EXPECT_EQ(InputString_GetChar(out, 1), 0);
    EXPECT_EQ(out[0], 0);
    ASSERT_EQ(InputString_PushChar(pair[1]), 0);
    // A peek shows what the take then gives, and leaves the ring as it was.
    EXPECT_EQ(InputString_GetChar(out, 0), 2);
    EXPECT_EQ(std::u16string(out, out + 2), pair);
    EXPECT_EQ(InputString_GetChar(out, 1), 2);
    EXPECT_EQ(std::u16string(out, out + 2), pair);
    // The pair was taken as one character, so nothing of it is left behind.
    EXPECT_EQ(InputString_GetChar(out, 1), 0);
}

TEST_F(InputStringTest, PeekAcrossTheRingsEnd)
{
    // Read and write indices near the end, so that a pair straddles 1024 -> 0.
    for (int i = 0; i < INPUT_STRING_RING_UNITS; ++i) InputString_PushChar(u'x');
    TakeRing();
    Push(u"\U0001F600c");
    uint16_t peeked[2];
    uint16_t taken[2];
    // Peek and take must agree on count and units: 2 for the surrogate pair, then 1 for the plain
    // letter.
    for (const char16_t* expected : {u"\U0001F600", u"c"}) {
        const int count = InputString_GetChar(peeked, 0);
        ASSERT_EQ(InputString_GetChar(taken, 1), count);
        EXPECT_EQ(std::u16string(peeked, peeked + count), expected);
        EXPECT_EQ(std::u16string(taken, taken + count), expected);
    }
}

TEST_F(InputStringTest, CharactersCountedAndPartsFound)
{
    const char16_t* text = kPairText.c_str();
    EXPECT_EQ(InputString_CountChars(text, 4), 3);
    // The limit is in units and cuts the pair: "a" and the high half alone count as two
    // characters.
    EXPECT_EQ(InputString_CountChars(text, 2), 2);
    EXPECT_EQ(InputString_CountChars(text, 100), 3);  // stops at the terminator
    EXPECT_EQ(InputString_CountChars(text, 0), 0);
    // 0 is a unit that is a whole character, 1 the high and 2 the low half of a pair, -1 no
    // character, as at the terminator or a negative index.
    const int parts[] = {0, 1, 2, 0, -1};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(InputString_GetCharPartAt(text, i), parts[i]) << i;
    EXPECT_EQ(InputString_GetCharPartAt(text, -1), -1);
    // A lone high surrogate is a character of its own.
    EXPECT_EQ(InputString_GetCharPartAt(u"\xD800x", 0), 0);
    EXPECT_EQ(InputString_CountChars(u"\xD800x", 2), 2);
}

TEST_F(InputStringTest, NineKeyCodesAreControlCharacters)
{
    int count = 0;
    // The function answers 0 or 1, so the sum over all 65536 units is the number of control
    // characters.
    for (int unit = 0; unit < 0x10000; ++unit) count += InputString_IsControlChar(static_cast<uint16_t>(unit));
    EXPECT_EQ(count, 9);
    EXPECT_EQ(InputString_IsControlChar(INPUT_KEY_HOME), 1);
    // Enter is outside this group although it ends an edit, so callers must test for it
    // separately.
    EXPECT_EQ(InputString_IsControlChar(INPUT_CHAR_ENTER), 0);
}

TEST_F(InputStringTest, HandlesAreCheckedByTypeSlotAndCheckValue)
{
    // The arguments are a limit in bytes, a limit in characters and a numbers-only flag; 0
    // switches the last two off.
    const int handle = InputString_CreateHandle(16, 0, 0);
    ASSERT_NE(handle, -1);
    // A handle holds the slot in its low 16 bits, the check value from bit 16 and the type in the
    // five bits from 26.
    EXPECT_EQ((handle >> 26) & 0x1F, INPUT_STRING_HANDLE_TYPE);
    EXPECT_NE(InputString_GetRecord(handle), nullptr);
    EXPECT_EQ(InputString_GetRecord(handle ^ (1 << 16)), nullptr);  // another check value
    EXPECT_EQ(InputString_GetRecord((handle & ~(0x1F << 26)) | (8 << 26)), nullptr);  // another type
    EXPECT_EQ(InputString_GetRecord(handle | 0x1FF), nullptr);  // slot past the table
    EXPECT_EQ(InputString_GetRecord(-1), nullptr);
    ASSERT_EQ(InputString_DeleteHandle(handle), 0);
    EXPECT_EQ(InputString_GetRecord(handle), nullptr);
    EXPECT_EQ(InputString_DeleteHandle(handle), -1);
    // The slot comes back with another check value: the old handle stays dead.
    const int again = InputString_CreateHandle(16, 0, 0);
    // The freed slot is reused at once, so the changed check value alone keeps the old handle from
    // reaching the new record.
    EXPECT_EQ(again & 0xFFFF, handle & 0xFFFF);
    EXPECT_NE(again, handle);
    EXPECT_EQ(InputString_GetRecord(handle), nullptr);
    // A negative byte limit is refused and yields no handle.
    EXPECT_EQ(InputString_CreateHandle(-1, 0, 0), -1);
}

TEST_F(InputStringTest, ActiveHandleThatWentStaleFailsTheUpdate)
{
    const int handle = InputString_CreateHandle(16, 0, 0);
    ASSERT_EQ(InputString_ActivateHandle(handle), 0);
    // Flipping a check bit in the record makes the remembered active handle stale without deleting
    // anything; the second flip restores it and the update works again.
    g_InputString.Records[handle & 0xFFFF].Check ^= 1;
    EXPECT_EQ(InputString_Update(), -1);
    g_InputString.Records[handle & 0xFFFF].Check ^= 1;
    EXPECT_EQ(InputString_Update(), 0);
    // Activation checks the handle as well, so a stale one cannot become the active one.
    EXPECT_EQ(InputString_ActivateHandle(handle ^ (1 << 16)), -1);
}

TEST_F(InputStringTest, EditingKeysWithoutShift)
{
    struct Case {
        const char16_t* keys;
        const char16_t* text;
        int cursor;
    };
    // The cursor counts units, not characters. With Left and Backspace after "abc" it goes 3, 2, 1
    // and "b" is lost; behind a pair one Backspace moves it from 3 to 1. Literals are split after
    // an escape because a hex escape takes every hex digit that follows: \x01 joined to "c" would
    // read as 0x1C, the Right key.
    const Case cases[] = {
        {u"abc", u"abc", 3},
        {u"abc\x1A" u"x", u"xabc", 1},            // Home
        {u"abc\x1A\x19" u"x", u"abcx", 4},        // End
        {u"abc\x1D\x1D" u"x", u"axbc", 2},        // Left twice
        {u"abc\x1A\x1C" u"x", u"axbc", 2},        // Home, Right
        {u"abc\x1D\x08", u"ac", 1},               // Backspace
        {u"abc\x1A\x10", u"bc", 0},               // Delete
        {u"abc\x08\x08\x08\x08", u"", 0},         // Backspace at the start does nothing
        {u"a\U0001F600b\x1D\x08", u"ab", 1},      // a pair goes as one
        {u"a\U0001F600b\x1D\x1D\x10", u"ab", 1},  // and moves as one
        {u"ab\t\x1E\x1F\x17\x15\x01" u"c", u"abc", 3},  // not text
    };
    for (const Case& c : cases) {
        // A new handle per case, so that no text or cursor carries over from the case before.
        const int handle = InputString_CreateHandle(32, 0, 0);
        const INPUT_STRING_RECORD* record = Edit(handle, c.keys);
        EXPECT_EQ(Text(record), c.text) << std::string(c.keys, c.keys + std::char_traits<char16_t>::length(c.keys));
        EXPECT_EQ(record->Cursor, c.cursor);
        EXPECT_EQ(record->EndState, INPUT_STRING_EDITING);
        InputString_DeleteHandle(handle);
    }
}

TEST_F(InputStringTest, EnterFinishesEscCancelsAndTheRestStaysInTheRing)
{
    const int finished = InputString_CreateHandle(32, 0, 0);
    // Processing stops at the carriage return, so "cd" is not consumed and remains for whoever
    // reads the ring next.
    const INPUT_STRING_RECORD* record = Edit(finished, u"ab\rcd");
    EXPECT_EQ(Text(record), u"ab");
    EXPECT_EQ(record->EndState, INPUT_STRING_FINISHED);
    // Finishing also leaves the text in narrow characters, beside the UTF-16 text.
    EXPECT_STREQ(record->CodeText, "ab");
    // A finished record takes nothing more.
    EXPECT_EQ(InputString_Update(), 0);
    EXPECT_EQ(TakeRing(), u"cd");

    const int cancelled = InputString_CreateHandle(32, 0, 0);
    EXPECT_EQ(Edit(cancelled, u"x\x1B")->EndState, INPUT_STRING_CANCELLED);
}

TEST_F(InputStringTest, LimitsInBytesCharactersAndDigits)
{
    // Two bytes each in the char code: four bytes hold two of them.
    const int bytes = InputString_CreateHandle(4, 0, 0);
    // The third character would make six bytes and is dropped, while the two that fit stay.
    EXPECT_EQ(Text(Edit(bytes, u"日本語")), u"日本");
    // Continues with the same handle: Backspace leaves 2 bytes, "a" and "b" fill the 4, and "c" is
    // refused.
    EXPECT_EQ(Text(Edit(bytes, u"\x08" u"abc")), u"日ab");

    const int chars = InputString_CreateHandle(32, 3, 0);
    // Three characters but four units, as the pair counts once against the character limit.
    EXPECT_EQ(Text(Edit(chars, u"a\U0001F600bc")), u"a\U0001F600b");

    const int digits = InputString_CreateHandle(32, 0, 1);
    // The "x" is dropped without ending the input; sign and decimal point are accepted beside the
    // digits.
    EXPECT_EQ(Text(Edit(digits, u"-1x2.5")), u"-12.5");
}

TEST_F(InputStringTest, TypingReplacesTheSelection)
{
    const int handle = InputString_CreateHandle(32, 0, 0);
    INPUT_STRING_RECORD* record = Edit(handle, u"hello");
    // The end is exclusive: 1 to 4 covers "ell", which "E" replaces, leaving the cursor behind it
    // at 2 and no selection (-1).
    record->SelectStart = 1;
    record->SelectEnd = 4;
    record->Cursor = 4;
    EXPECT_EQ(Text(Edit(handle, u"E")), u"hEo");
    EXPECT_EQ(record->Cursor, 2);
    EXPECT_EQ(record->SelectStart, -1);
    // A selection may run backwards. 3 to 0 covers all of "hEo", and the cursor moves to its lower
    // end.
    record->SelectStart = 3;
    record->SelectEnd = 0;
    EXPECT_EQ(InputString_DeleteSelection(record), 0);
    EXPECT_EQ(Text(record), u"");
    EXPECT_EQ(record->Cursor, 0);
}

TEST_F(InputStringTest, ReconversionOffersTheSelectionOrTheText)
{
    const int handle = InputString_CreateHandle(64, 0, 0);
    INPUT_STRING_RECORD* record = Edit(handle, u"かな漢字");
    // Without a buffer: the size the IME must give.
    EXPECT_EQ(InputString_HandleImeMessage(nullptr, WM_IME_REQUEST, IMR_RECONVERTSTRING, 0), 32 + 2 * 4 + 2);

    // 32 bytes of RECONVERTSTRING, 2 bytes for each of 4 units and 2 for the terminator make 42.
    // The 0xEE fill makes bytes that were not written recognisable.
    std::vector<uint8_t> buffer(32 + 2 * 4 + 2, 0xEE);
    auto* reconvert = reinterpret_cast<RECONVERTSTRING*>(buffer.data());
    reconvert->dwSize = static_cast<DWORD>(buffer.size());
    InputString_HandleImeMessage(nullptr, WM_IME_REQUEST, IMR_RECONVERTSTRING, reinterpret_cast<LPARAM>(reconvert));
    EXPECT_EQ(reconvert->dwStrLen, 4u);
    // Lengths are in units but offsets in bytes: the text follows the 32-byte header, and the
    // composition offset counts from the start of the text.
    EXPECT_EQ(reconvert->dwStrOffset, 32u);
    EXPECT_EQ(reconvert->dwCompStrOffset, 2u * 4);  // twice the cursor
    EXPECT_EQ(reconvert->dwCompStrLen, 4u);
    EXPECT_EQ(reconvert->dwTargetStrLen, 0u);
    // Five units are compared, so the terminator must have been written too.
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(buffer.data() + 32), 5), std::u16string(u"かな漢字\0", 5));

    // With a selection, here a backward one over units 1 and 2, that part alone is offered: 32 + 4
    // + 2 = 38 bytes, with the composition string covering it from offset 0.
    record->SelectStart = 3;
    record->SelectEnd = 1;
    EXPECT_EQ(InputString_HandleImeMessage(nullptr, WM_IME_REQUEST, IMR_RECONVERTSTRING, 0), 32 + 2 * 2 + 2);
    std::vector<uint8_t> small(32 + 2 * 2 + 2, 0xEE);
    reconvert = reinterpret_cast<RECONVERTSTRING*>(small.data());
    reconvert->dwSize = static_cast<DWORD>(small.size());
    InputString_HandleImeMessage(nullptr, WM_IME_REQUEST, IMR_RECONVERTSTRING, reinterpret_cast<LPARAM>(reconvert));
    EXPECT_EQ(reconvert->dwCompStrOffset, 0u);
    EXPECT_EQ(reconvert->dwCompStrLen, 2u);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(small.data() + 32), 3), std::u16string(u"な漢\0", 3));
}

TEST_F(InputStringTest, ReconversionBufferSmallerThanAskedIsRefused)
{
    const int handle = InputString_CreateHandle(64, 0, 0);
    Edit(handle, u"abcdef");
    std::vector<uint8_t> buffer(64, 0xEE);
    auto* reconvert = reinterpret_cast<RECONVERTSTRING*>(buffer.data());
    // 46 bytes are needed and 45 declared. The vector really has 64, so the refusal must come from
    // dwSize, not from the memory behind it.
    reconvert->dwSize = 32 + 2 * 6 + 2 - 1;
    EXPECT_EQ(InputString_HandleImeMessage(nullptr, WM_IME_REQUEST, IMR_RECONVERTSTRING,
                                           reinterpret_cast<LPARAM>(reconvert)),
              0);
    // A refused request leaves the buffer alone: both the header field and the first text byte
    // keep the fill.
    EXPECT_EQ(reconvert->dwStrLen, 0xEEEEEEEEu);
    EXPECT_EQ(buffer[32], 0xEE);
}

TEST_F(InputStringTest, InitializeKeepsTheImeSwitchesAndSetsTheColours)
{
    // All three are set before the second initialisation, to tell the two that survive it from
    // Composing, which is reset.
    g_InputString.ImeEnableSetting = 1;
    g_InputString.ImeEnabledState = 1;
    g_InputString.Composing = 1;
    InputString_Initialize();
    EXPECT_EQ(g_InputString.ImeEnableSetting, 1);
    EXPECT_EQ(g_InputString.ImeEnabledState, 1);
    EXPECT_EQ(g_InputString.Composing, 0);
    EXPECT_EQ(g_InputString.ActiveHandle, -1);
    EXPECT_EQ(g_InputString.BlinkPeriod, 500);
    // The colour slots hold values of the screen's format: 5-6-5 on a 16-bit screen.
    const int savedBits = g_GraphicsSettings.ColorBits;
    g_GraphicsSettings.ColorBits = 16;
    // The slots are packed during initialisation from the current ColorBits, so a change of depth
    // needs another call to reach them.
    InputString_Initialize();
    EXPECT_EQ(g_InputString.Colors[0].Color, 0xFFFFu);
    // Grey 128 in 5-6-5: 16 << 11 | 32 << 5 | 16 = 0x8410. In slot 21 blue 0x14 >> 3 = 2, which
    // gives 0xFFE2.
    EXPECT_EQ(g_InputString.Colors[4].Color, 0x8410u);
    EXPECT_EQ(g_InputString.Colors[21].Color, 0xFFE2u);
    g_GraphicsSettings.ColorBits = 32;
    InputString_Initialize();
    EXPECT_EQ(g_InputString.Colors[4].Color, PackScreenColor(128, 128, 128));
    // The mask leaves the top byte out, so this checks red, green and blue alone.
    EXPECT_EQ(g_InputString.Colors[21].Color & 0xFFFFFFu, 0xFFFF14u);
    g_GraphicsSettings.ColorBits = savedBits;
    // Initialisation keeps these switches, so the next test's SetUp would not clear them.
    g_InputString.ImeEnableSetting = 0;
    g_InputString.ImeEnabledState = 0;
}

} // namespace
