#include <string>
#include <vector>

#include "SoundFixture.h"

using namespace ViRez;

namespace {

using SoundStartTest = SoundFixture;

// Stands in for one of the output's buffers, passing every call on, and records the calls that
// end it in a shared journal.
class RecordingBuffer final : public IDirectSoundBuffer {
public:
    // Takes over the caller's reference to the real buffer without an AddRef, so swapping the
    // wrapper in for the pointer keeps the counts balanced. The journal is only borrowed and must
    // outlive the wrapper.
    RecordingBuffer(IDirectSoundBuffer* real, std::string name, std::vector<std::string>* journal)
        : real_(real), name_(std::move(name)), journal_(journal)
    {
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        // Hands out the real buffer's interfaces, so calls made through a queried pointer bypass
        // the journal.
        return real_->QueryInterface(iid, object);
    }
    // Counts references to the wrapper alone; the real buffer keeps the single one it came with
    // until the last Release here.
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        // Recorded on each call, not just the last, so a surplus Release would show in the journal
        // as well.
        journal_->push_back(name_ + " Release");
        // Kept in a local because the count is gone once the object has deleted itself.
        const ULONG left = --references_;
        if (left == 0) {
            real_->Release();
            delete this;
        }
        return left;
    }
    HRESULT STDMETHODCALLTYPE GetCaps(LPDSBCAPS caps) override { return real_->GetCaps(caps); }
    HRESULT STDMETHODCALLTYPE GetCurrentPosition(LPDWORD play, LPDWORD write) override
    {
        return real_->GetCurrentPosition(play, write);
    }
    HRESULT STDMETHODCALLTYPE GetFormat(LPWAVEFORMATEX format, DWORD size, LPDWORD written) override
    {
        return real_->GetFormat(format, size, written);
    }
    HRESULT STDMETHODCALLTYPE GetVolume(LPLONG volume) override { return real_->GetVolume(volume); }
    HRESULT STDMETHODCALLTYPE GetPan(LPLONG pan) override { return real_->GetPan(pan); }
    HRESULT STDMETHODCALLTYPE GetFrequency(LPDWORD frequency) override { return real_->GetFrequency(frequency); }
    HRESULT STDMETHODCALLTYPE GetStatus(LPDWORD status) override { return real_->GetStatus(status); }
    HRESULT STDMETHODCALLTYPE Initialize(IDirectSound* sound, LPCDSBUFFERDESC desc) override
    {
        return real_->Initialize(sound, desc);
    }
    HRESULT STDMETHODCALLTYPE Lock(DWORD offset, DWORD bytes, LPVOID* part1, LPDWORD bytes1, LPVOID* part2,
                                  LPDWORD bytes2, DWORD flags) override
    {
        return real_->Lock(offset, bytes, part1, bytes1, part2, bytes2, flags);
    }
    HRESULT STDMETHODCALLTYPE Play(DWORD reserved, DWORD priority, DWORD flags) override
    {
        return real_->Play(reserved, priority, flags);
    }
    HRESULT STDMETHODCALLTYPE SetCurrentPosition(DWORD position) override { return real_->SetCurrentPosition(position); }
    HRESULT STDMETHODCALLTYPE SetFormat(LPCWAVEFORMATEX format) override { return real_->SetFormat(format); }
    HRESULT STDMETHODCALLTYPE SetVolume(LONG volume) override { return real_->SetVolume(volume); }
    HRESULT STDMETHODCALLTYPE SetPan(LONG pan) override { return real_->SetPan(pan); }
    HRESULT STDMETHODCALLTYPE SetFrequency(DWORD frequency) override { return real_->SetFrequency(frequency); }
    HRESULT STDMETHODCALLTYPE Stop() override
    {
        // Written before the call is passed on, so the journal holds the order in which the calls
        // arrived.
        journal_->push_back(name_ + " Stop");
        return real_->Stop();
    }
    HRESULT STDMETHODCALLTYPE Unlock(LPVOID part1, DWORD bytes1, LPVOID part2, DWORD bytes2) override
    {
        return real_->Unlock(part1, bytes1, part2, bytes2);
    }
    HRESULT STDMETHODCALLTYPE Restore() override { return real_->Restore(); }

private:
    // Private, so the wrapper can only live on the heap and only Release can end it.
    ~RecordingBuffer() = default;
    IDirectSoundBuffer* real_;
    std::string name_;
    std::vector<std::string>* journal_;
    ULONG references_ = 1;
};

// The tabs between the time stamp and the text of the first line that begins with it; -1 when no
// line does.
int LineIndent(const std::u16string& log, const std::u16string& text)
{
    // Goes on to later matches when the text stands in the middle of a line, behind something
    // other than tabs.
    for (size_t at = log.find(text); at != std::u16string::npos; at = log.find(text, at + 1)) {
        const size_t newline = log.rfind(u'\n', at);
        // The line's first colon is taken as the end of the time stamp; on the log's first line
        // there is no line feed before it and the search begins at 0. For "12:", two tabs and the
        // text, the colon is at 2 and the text at 5, which gives 5 - 2 - 1 = 2.
        const size_t colon = log.find(u':', newline == std::u16string::npos ? 0 : newline + 1);
        size_t tabs = colon + 1;
        while (tabs < at && log[tabs] == u'\t') ++tabs;
        // Rejects a match with no colon before it (a failed colon search yields the largest value)
        // and one that has other characters between the colon and itself.
        if (colon < at && tabs == at) return int(at - colon - 1);
    }
    return -1;
}

// Walks down the chain of outputs: XAudio2 2.8, then the 2.7 COM class when that library is
// disabled, then DirectSound when both are. With the flag off, DirectSound is taken directly.
TEST_F(SoundStartTest, TheOutputChosenAndItsLogLines)
{
    struct Case {
        const char* name;
        int xaudio2;
        std::vector<const char*> off;
        int version;  // 0 DirectSound
        std::u16string line;
    } cases[] = {
        {"flag off: DirectSound, the XAudio2 library never loaded", 0, {}, 0, u"DirectSound の初期化を行います"},
        {"flag on: XAudio2 2.8", 1, {}, 8, u"成功 Ver2.8"},
        {"no 2.8 library: the COM class", 1, {"xaudio2_8.dll"}, 7, u"成功 Ver2.7"},
        {"neither: DirectSound", 1, {"xaudio2_8.dll", "xaudio2_7.dll"}, 0, u"XAudio2インターフェースの取得に失敗しました"},
    };
    for (const Case& c : cases) {
        // Disabled before the start because the output is chosen during it; the switches are reset
        // at the end of the round so the next case begins with both libraries present.
        for (const char* name : c.off) PlatformTest::SetModuleDisabled(name, true);
        Sound_SetXAudio2Flag(c.xaudio2);
        Log_OpenFile();
        EXPECT_EQ(IsSoundOutputReady(), 0) << c.name;
        ASSERT_EQ(Sound_Initialize(), 0) << c.name;
        EXPECT_EQ(IsSoundOutputReady(), 1) << c.name;
        EXPECT_EQ(g_SoundPlatform.XAudio2Version, c.version) << c.name;
        const std::u16string log = LogText();
        EXPECT_NE(log.find(c.line), std::u16string::npos) << c.name;
        if (c.version == 0) {
            EXPECT_NE(log.find(u"DirectSound の初期化は正常に終了しました"), std::u16string::npos) << c.name;
            EXPECT_NE(g_SoundPlatform.SilentBuffer, nullptr) << c.name;
            // The device list stands at the indent of the lines around it.
            const int listIndent = LineIndent(log, u"DirectSound デバイスを列挙します");
            // LineIndent gives -1 for a missing line, and three missing lines would agree with
            // each other, so the first must be shown to exist.
            EXPECT_GE(listIndent, 0) << c.name;
            EXPECT_EQ(LineIndent(log, u"Module Name : "), listIndent) << c.name;
            EXPECT_EQ(LineIndent(log, u"最大サンプリングレート:"), listIndent) << c.name;
        }
        if (c.xaudio2 != 0 && c.version == 0) {
            // The XAudio2 block's indent closes with its fall-back: DirectSound's start stands where
            // XAudio2's did, and the log's indent is back where the start found it.
            EXPECT_GE(LineIndent(log, u"XAudio2 の初期化を行います"), 0);
            EXPECT_EQ(LineIndent(log, u"DirectSound の初期化を行います"), LineIndent(log, u"XAudio2 の初期化を行います"));
            Log_WriteTextUtf16(u"after the start\n");
            EXPECT_EQ(LineIndent(LogText(), u"after the start"), 0);
        }
        if (c.xaudio2 == 0) {
            // Right behind the first colon of the log means the first line and no tabs.
            EXPECT_EQ(log.find(u"DirectSound の初期化を行います"), log.find(u':') + 1) << "the first line";
            // GetModuleHandleW finds a module only if it is already loaded and loads nothing
            // itself, so null shows that the start left the library alone.
            EXPECT_EQ(GetModuleHandleW(u"xaudio2_8.dll"), nullptr);
        }
        // The refusal must leave the running output up: the Sound_Terminate below still succeeds.
        EXPECT_EQ(Sound_Initialize(), -1) << "a second start is refused";
        const size_t beforeEnd = LogText().size();
        EXPECT_EQ(Sound_Terminate(), 0);
        EXPECT_EQ(Sound_Platform_IsReady(), 0);
        // Compares two truths, so the line must be there after a DirectSound run and absent after
        // an XAudio2 one. The search begins at the old log length, which keeps out anything
        // written before the end.
        EXPECT_EQ(LogText().find(u"DirectSound の終了処理は正常に終了しました\r\n", beforeEnd) != std::u16string::npos,
                  c.version == 0)
            << c.name << ": the end line is DirectSound's alone";
        EXPECT_EQ(IsSoundOutputReady(), 0) << c.name;
        PlatformTest::ResetModuleSwitches();
    }
}

// Checks the closing order through the journal, then that a second end neither succeeds nor logs.
TEST_F(SoundStartTest, TheDirectSoundEndStopsEachPlayingBufferBeforeReleasingIt)
{
    ASSERT_EQ(Sound_Initialize(), 0);
    ASSERT_EQ(g_SoundPlatform.XAudio2Version, 0);
    ASSERT_NE(g_SoundPlatform.PrimaryBuffer, nullptr);
    ASSERT_NE(g_SoundPlatform.SilentBuffer, nullptr);
    std::vector<std::string> journal;
    // The wrapper now holds the platform's reference, so the Release inside Sound_Terminate frees
    // wrapper and real buffer together.
    g_SoundPlatform.PrimaryBuffer = new RecordingBuffer(g_SoundPlatform.PrimaryBuffer, "primary", &journal);
    g_SoundPlatform.SilentBuffer = new RecordingBuffer(g_SoundPlatform.SilentBuffer, "silent", &journal);
    EXPECT_EQ(LogText().find(u"DirectSound の終了処理"), std::u16string::npos);
    EXPECT_EQ(Sound_Terminate(), 0);
    // Comparing the whole journal also rules out a second Stop or Release on either buffer.
    EXPECT_EQ(journal, (std::vector<std::string>{"primary Stop", "primary Release", "silent Stop", "silent Release"}));
    EXPECT_EQ(g_SoundPlatform.PrimaryBuffer, nullptr);
    EXPECT_EQ(g_SoundPlatform.SilentBuffer, nullptr);
    EXPECT_EQ(g_SoundPlatform.DirectSound, nullptr);
    const std::u16string log = LogText();
    const size_t end = log.find(u"DirectSound の終了処理は正常に終了しました\r\n");
    ASSERT_NE(end, std::u16string::npos);
    EXPECT_EQ(log.find(u"DirectSound の終了処理は正常に終了しました", end + 1), std::u16string::npos) << "once";
    EXPECT_EQ(Sound_Terminate(), -1) << "a second end finds the output down";
    EXPECT_EQ(LogText().find(u"DirectSound の終了処理は正常に終了しました", end + 1), std::u16string::npos)
        << "and writes no second line";
}

TEST_F(SoundStartTest, WithoutADeviceTheModuleStaysDownAndEveryCallFails)
{
    // The file exists, so the failing loads below come from the output being down and not from a
    // missing file.
    WriteWave("a.wav", 2, 44100, Ramp(100));
    PlatformTest::SetAudioDeviceMissing(true);
    EXPECT_EQ(Sound_Initialize(), -1);
    EXPECT_NE(LogText().find(u"初期化に失敗しました"), std::u16string::npos);
    EXPECT_EQ(IsSoundOutputReady(), 0) << "a program can tell";
    EXPECT_EQ(LoadSoundFromFile("a.wav", 1, -1), -1);
    EXPECT_EQ(PlaySoundFromFile("a.wav", 1), -1);
    EXPECT_EQ(PlaySoundToHandle(0, 1, 1), -1);
    EXPECT_EQ(StopSoundToHandle(0), -1);
    EXPECT_EQ(CheckSoundPlayingToHandle(0), -1);
    EXPECT_EQ(SetSoundVolumeToHandle(255, 0), -1);
    EXPECT_EQ(GetSoundDurationToHandle(0), -1);
    EXPECT_EQ(Sound_RefillAllStreams(), -1);
    EXPECT_EQ(Sound_PauseAllSounds(1), -1);
    EXPECT_EQ(Sound_Terminate(), -1);
    EXPECT_EQ(LogText().find(u"DirectSound の終了処理"), std::u16string::npos) << "nothing was ended";
}

TEST_F(SoundStartTest, TheSoundThreadRunsTheUpkeepAndShutdownJoinsIt)
{
    // Set ahead of the start, after which the thread must exist; without it nothing would refill
    // the stream here, as the test never calls the upkeep itself.
    g_Window.Settings.ProcessorCount = 4;
    ASSERT_EQ(Sound_Initialize(), 0);
    ASSERT_NE(g_SoundPlatform.Thread, nullptr);
    WriteWave("long.wav", 2, 44100, Ramp(44100 * 3));
    Sound_SetDefaultStreamMode(3);
    const int handle = LoadSoundFromFile("long.wav", 1, -1);
    ASSERT_NE(handle, -1);
    ASSERT_EQ(PlaySoundToHandle(handle, SOUND_PLAY_LOOP, 1), 0);
    // Play, stop and query while the thread refills.
    for (int i = 0; i < 200; ++i) {
        PlatformTest::RenderAudio(441);
        if (i % 50 == 49) StopSoundToHandle(handle);
        if (i % 50 == 0) PlaySoundToHandle(handle, SOUND_PLAY_LOOP, 0);
        Sound_GetCurrentPosition(handle);
    }
    // Shut down while the thread refills: it is joined before the handles go.
    EXPECT_EQ(Sound_Terminate(), 0);
    EXPECT_EQ(g_SoundPlatform.Thread, nullptr);
    EXPECT_EQ(g_SoundPlatform.ThreadStop.load(), 2);
}

}  // namespace
