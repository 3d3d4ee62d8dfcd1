// Text input in a real window: compositions as the display reports them, candidate lists, the
// restore of the IME after activation, and editing with Shift and the clipboard.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "SpineTest.h"
#include "system/VqInputString.h"
#include "system/VqWindowExtras.h"

namespace {

using namespace ViRez;

std::vector<std::pair<UINT, WPARAM>> g_imeMessages;

// Narrow literals here are code page 932; the display speaks UTF-8.
std::string Utf8(const std::u16string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if ((c & 0xFC00) == 0xD800 && i + 1 < text.size()) c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | c >> 6);
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | c >> 12);
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | c >> 18);
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

LRESULT RecordIme(HWND, UINT message, WPARAM wParam, LPARAM, int*)
{
    if (message >= WM_IME_STARTCOMPOSITION && message <= WM_IME_COMPOSITION) g_imeMessages.emplace_back(message, wParam);
    if (message == WM_IME_NOTIFY) g_imeMessages.emplace_back(message, wParam);
    return 0;
}

class ImeTest : public SpineTest {
protected:
    void SetUp() override
    {
        SpineTest::SetUp();
        ASSERT_EQ(InitLibrary(), 0);
        Drain();
    }

    // The window's IME on, as an active input string has it.
    void EnableIme()
    {
        handle_ = InputString_CreateHandle(1024, 0, 0);
        ASSERT_NE(handle_, -1);
        ASSERT_EQ(InputString_ActivateHandle(handle_), 0);
        ASSERT_EQ(InputString_ActivateHandle(-1), 0);  // the ring keeps what is typed
    }

    static std::u16string TakeRing()
    {
        std::u16string text;
        uint16_t units[2];
        while (int count = InputString_GetChar(units, 1)) text.append(units, units + count);
        return text;
    }

    static std::u16string PlatformComposition()
    {
        const HIMC context = ImmGetContext(MainWindow());
        const LONG bytes = ImmGetCompositionStringW(context, GCS_COMPSTR, nullptr, 0);
        std::u16string text(bytes > 0 ? static_cast<size_t>(bytes) / 2 : 0, u'\0');
        if (bytes > 0) ImmGetCompositionStringW(context, GCS_COMPSTR, text.data(), static_cast<DWORD>(bytes));
        ImmReleaseContext(MainWindow(), context);
        return text;
    }

    static std::u16string LibraryComposition() { return g_InputString.Composition; }

    // UTF-16 units in hexadecimal, for failure messages.
    static std::string Units(const std::u16string& text)
    {
        std::string out;
        char unit[8];
        for (char16_t c : text) {
            std::snprintf(unit, sizeof unit, "%04X ", static_cast<unsigned>(c));
            out += unit;
        }
        return out.empty() ? "(none)" : out;
    }

    int handle_ = -1;
};

TEST_F(ImeTest, LongCompositionArrivesWholeAndTheLibraryKeepsWhatFits)
{
    EnableIme();
    PlatformTest::InjectComposition(MainWindow(), std::string(600, 'k'), 600);
    ASSERT_TRUE(WaitUntil([] {
        ProcessWindowMessages();
        return g_InputString.Composing != 0 && PlatformComposition().size() == 600;
    }));
    EXPECT_EQ(PlatformComposition(), std::u16string(600, u'k'));
    EXPECT_EQ(LibraryComposition(), std::u16string(INPUT_STRING_COMPOSITION_UNITS - 1, u'k'));
    EXPECT_EQ(g_InputString.Composition[INPUT_STRING_COMPOSITION_UNITS - 1], 0);
    EXPECT_EQ(g_InputString.CompositionCursor, 511);  // counted within the buffer
    EXPECT_EQ(g_InputString.AttributeCount, 600);

    // The result ends the composition and lands in the ring.
    PlatformTest::InjectText(MainWindow(), Utf8(u"日本"));
    ASSERT_TRUE(WaitUntil([] {
        ProcessWindowMessages();
        return g_InputString.Composing == 0;
    }));
    Drain();
    EXPECT_EQ(TakeRing(), u"日本");
    EXPECT_EQ(LibraryComposition(), u"");
}

TEST_F(ImeTest, CandidateListsAreCopiedAndFreed)
{
    EnableIme();
    PlatformTest::InjectComposition(MainWindow(), Utf8(u"にほん"), 3);
    PlatformTest::InjectCandidateList(MainWindow(), {u"日本", u"二本"}, 1);
    const auto* list = static_cast<const CANDIDATELIST*>(g_InputString.CandidateList);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(g_InputString.CandidateListSize, static_cast<int>(list->dwSize));
    EXPECT_EQ(list->dwCount, 2u);
    EXPECT_EQ(list->dwSelection, 1u);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(reinterpret_cast<const uint8_t*>(list) + list->dwOffset[1])),
              u"二本");
    PlatformTest::InjectCandidateList(MainWindow(), {}, 0);
    EXPECT_EQ(g_InputString.CandidateList, nullptr);
    EXPECT_EQ(g_InputString.CandidateListSize, 0);
    // The display itself never offers a list.
    const HIMC context = ImmGetContext(MainWindow());
    EXPECT_EQ(ImmGetCandidateListW(context, 0, nullptr, 0), 0u);
    ImmReleaseContext(MainWindow(), context);
}

TEST_F(ImeTest, ActivationRestoresTheOpenImeAndItsComposition)
{
    EnableIme();
    const HIMC context = ImmGetContext(MainWindow());
    ASSERT_TRUE(ImmSetOpenStatus(context, TRUE));
    EXPECT_EQ(g_InputString.ImeOpen, 1);
    const std::u16string composition = u"かな";
    ASSERT_TRUE(ImmSetCompositionStringW(context, SCS_SETSTR, const_cast<char16_t*>(composition.data()),
                                         static_cast<DWORD>(composition.size() * 2), nullptr, 0));
    ASSERT_EQ(LibraryComposition(), composition);
    // Reconversion is not offered by the display's input method.
    EXPECT_FALSE(ImmSetCompositionStringW(context, SCS_QUERYRECONVERTSTRING, nullptr, 0, nullptr, 0));

    g_Window.Run.Active = 0;
    ASSERT_EQ(Window_HandleActivation(WA_ACTIVE, 0, ACTIVATION_BY_ACTIVATE, ACTIVATION_FROM_MESSAGE), 0);
    EXPECT_EQ(g_InputString.RestoreStep, 1);
    g_imeMessages.clear();
    g_Window.Settings.UserMessageHook = &RecordIme;
    ASSERT_EQ(ProcessWindowMessages(), 0);
    g_Window.Settings.UserMessageHook = nullptr;
    EXPECT_EQ(g_InputString.RestoreStep, 0);

    // Cancelled, closed, opened, and the composition given back.
    std::vector<std::pair<UINT, WPARAM>> wanted = {{WM_IME_COMPOSITION, 0},
                                                  {WM_IME_ENDCOMPOSITION, 0},
                                                  {WM_IME_NOTIFY, IMN_SETOPENSTATUS},
                                                  {WM_IME_NOTIFY, IMN_SETOPENSTATUS},
                                                  {WM_IME_STARTCOMPOSITION, 0},
                                                  {WM_IME_COMPOSITION, composition.back()}};
    EXPECT_EQ(g_imeMessages, wanted);
    EXPECT_TRUE(ImmGetOpenStatus(context));
    EXPECT_EQ(PlatformComposition(), composition);
    EXPECT_EQ(LibraryComposition(), composition);
    ImmReleaseContext(MainWindow(), context);
}

TEST_F(ImeTest, CompositionIsCutToWhatTheRecordStillHolds)
{
    const int handle = InputString_CreateHandle(6, 0, 0);
    ASSERT_EQ(InputString_ActivateHandle(handle), 0);
    InputString_PushChar(u'a');
    InputString_PushChar(u'b');
    ProcessWindowMessages();
    // Four bytes are left: two characters of two bytes.
    PlatformTest::InjectComposition(MainWindow(), Utf8(u"かきくけ"), 4);
    ASSERT_TRUE(WaitUntil([] {
        ProcessWindowMessages();
        return PlatformComposition() == u"かき";
    }));
    EXPECT_EQ(LibraryComposition(), u"かき");
}

TEST_F(ImeTest, ShiftSelectsAndTheClipboardCutsAndPastes)
{
    const int handle = InputString_CreateHandle(64, 0, 0);
    ASSERT_EQ(InputString_ActivateHandle(handle), 0);
    const INPUT_STRING_RECORD* record = InputString_GetRecord(handle);
    const HWND window = MainWindow();
    PlatformTest::InjectText(window, "abc");
    PlatformTest::InjectKey(window, VK_HOME, true);
    PlatformTest::InjectKey(window, VK_HOME, false);
    PlatformTest::InjectKey(window, VK_SHIFT, true);
    PlatformTest::InjectKey(window, VK_RIGHT, true);
    PlatformTest::InjectKey(window, VK_RIGHT, false);
    ASSERT_TRUE(WaitUntil([&] {
        ProcessWindowMessages();
        return record->SelectEnd == 1;
    }));
    PlatformTest::InjectKey(window, VK_SHIFT, false);
    Drain();
    EXPECT_EQ(std::u16string(record->Text), u"abc");
    EXPECT_EQ(record->SelectStart, 0);

    InputString_PushChar(INPUT_CHAR_CUT);
    ProcessWindowMessages();
    EXPECT_EQ(std::u16string(record->Text), u"bc");
    char16_t clip[8] = {};
    ASSERT_EQ(Window_GetClipboardText(clip, 8), 0);
    EXPECT_EQ(std::u16string(clip), u"a");

    InputString_PushChar(INPUT_CHAR_PASTE);
    ProcessWindowMessages();
    EXPECT_EQ(std::u16string(record->Text), u"abc");
    EXPECT_EQ(record->Cursor, 1);

    // A digit-only record refuses pasted letters as it refuses typed ones.
    const int digits = InputString_CreateHandle(64, 0, 1);
    ASSERT_EQ(InputString_ActivateHandle(digits), 0);
    ASSERT_EQ(Window_SetClipboardText(u"x1"), 0);
    InputString_PushChar(INPUT_CHAR_PASTE);
    InputString_PushChar(u'x');
    ProcessWindowMessages();
    EXPECT_EQ(std::u16string(InputString_GetRecord(digits)->Text), u"1");
}

} // namespace

namespace {

// A real input method: ibus with the anthy engine in hiragana mode, started by ime-anthy.sh,
// which sets VQ_TEST_IBUS. Keys come from the X server through xdotool.
TEST_F(ImeTest, RealInputMethodTypesJapaneseIntoTheRing)
{
    if (std::getenv("VQ_TEST_IBUS") == nullptr) GTEST_SKIP() << "needs ime-anthy.sh (ibus with anthy)";
    ASSERT_EQ(PlatformTest::VideoDriverName(), "x11");
    SetWindowTextW(MainWindow(), u"vq-ime-test");
    EnableIme();
    Drain();
    const auto run = [](const std::string& command) { return std::system(command.c_str()); };
    ASSERT_EQ(run("xdotool search --sync --name vq-ime-test windowfocus --sync"), 0);
    Drain();
    // One step at a time, each after the input method showed the last one's effect: on a loaded
    // machine the engine answers slowly, and keys sent meanwhile meet it in another state. (A key
    // whose answer comes too late for SDL also reaches the window as a plain key; a stray space or
    // return in the ring is therefore allowed.)
    ASSERT_EQ(run("xdotool search --name vq-ime-test key --delay 50 n i h o n"), 0);
    ASSERT_TRUE(WaitUntil([] {
        ProcessWindowMessages();
        // The last "n" stays Latin until the next key shows whether it is "ん".
        const std::u16string composition = g_InputString.Composition;
        return g_InputString.Composing != 0 && (composition == u"にほn" || composition == u"にほん");
    })) << "composition: " << Units(g_InputString.Composition) << ", ring: " << Units(TakeRing());
    ASSERT_EQ(run("xdotool search --name vq-ime-test key space"), 0);
    ASSERT_TRUE(WaitUntil([] {
        ProcessWindowMessages();
        return g_InputString.Composing != 0 && std::u16string(g_InputString.Composition) == u"日本";
    })) << "composition: " << Units(g_InputString.Composition) << ", ring: " << Units(TakeRing());
    ASSERT_EQ(run("xdotool search --name vq-ime-test key Return"), 0);
    std::u16string typed;
    ASSERT_TRUE(WaitUntil([&] {
        ProcessWindowMessages();
        typed += TakeRing();
        return typed.find(u"日本") != std::u16string::npos;
    })) << "ring: " << Units(typed);
}

} // namespace
