/*
 * Plays streamed sounds on a clock the tests advance by hand and compares the output sample by
 * sample with the source data. Upkeep and rendering alternate, so refills, loop jumps and the
 * closing silence fall at repeatable places. Beside the output, the tests read the sound's record
 * for its buffer size, write position, tail and loop state, and one drives the position
 * bookkeeping directly with made-up cursors. The rest covers what is accepted or refused: loop
 * points, chained sources, shared buffers, stream modes and lock regions.
 */
#include <algorithm>
#include <cstring>

#include "SoundFixture.h"
#include "SystemTestSupport.h"

using namespace ViRez;

namespace {

class SoundStreamTest : public SoundFixture {
protected:
    void SetUp() override
    {
        // The base set-up has to come first; if the start then fails, the fatal assertion keeps
        // the test body from running.
        SoundFixture::SetUp();
        ASSERT_EQ(Sound_Initialize(), 0);
    }
    // Renders in 10 ms steps with the upkeep before each, as the sound thread would run it.
    static std::vector<int16_t> Play(int frames)
    {
        std::vector<int16_t> out;
        // A step is at most 441 frames, 10 ms at 44100 Hz, and the last one takes what is left:
        // 1000 frames go as 441, 441 and 118. Refilling less often would let the cursor run
        // further towards the write position between passes.
        while (frames > 0) {
            Sound_RefillAllStreams();
            const int step = frames < 441 ? frames : 441;
            const std::vector<int16_t> part = PlatformTest::RenderAudio(step);
            out.insert(out.end(), part.begin(), part.end());
            frames -= step;
        }
        return out;
    }
    // The first frame at which out differs from expected[from...], or -1.
    static long Mismatch(const std::vector<int16_t>& out, size_t outFrom, const std::vector<int16_t>& expected,
                         size_t from, size_t frames)
    {
        // Offsets are in frames of interleaved stereo: outFrom 22050 begins at out[44100]. The
        // result counts from the start of the compared range. Nothing checks the sizes, so both
        // vectors must hold the frames asked for.
        for (size_t f = 0; f < frames; ++f)
            for (int c = 0; c < 2; ++c)
                if (out[(outFrom + f) * 2 + c] != expected[(from + f) * 2 + c]) return long(f);
        return -1;
    }
};

TEST_F(SoundStreamTest, AStreamPlaysUnchangedAcrossRefillsAndEndsAfterItsTail)
{
    // Three seconds are 529200 bytes, three times the stream buffer, so the data can only come out
    // whole if the refills wrap correctly.
    const std::vector<int16_t> ramp = Ramp(44100 * 3);
    WriteWave("long.wav", 2, 44100, ramp);
    Sound_SetDefaultStreamMode(3);
    const int handle = LoadSoundFromFile("long.wav", 1, -1);
    ASSERT_NE(handle, -1);
    SOUND_HANDLE_DATA* s = Data(handle);
    ASSERT_EQ(s->Stream, 1);
    EXPECT_EQ(s->StreamBufferBytes, 176400);  // one second
    EXPECT_EQ(s->WritePosition, 132300);      // the first fill: three quarters of it
    EXPECT_EQ(s->TotalSamples, 44100 * 3);
    ASSERT_EQ(PlaySoundToHandle(handle, SOUND_PLAY_BACK, 1), 0);
    // Half a second more than the data, which leaves time for the silent tail to pass and the
    // sound to stop.
    const std::vector<int16_t> out = Play(44100 * 3 + 44100 / 2);
    EXPECT_EQ(Mismatch(out, 0, ramp, 0, 44100 * 3), -1);
    EXPECT_EQ(CheckSoundPlayingToHandle(handle), 0);
    EXPECT_EQ(s->RefillActive, 0);
    // Reaching the end stops the refills but leaves the source's converter set up.
    EXPECT_EQ(s->Sources[0].Convert.Initialized, 1);
}

TEST_F(SoundStreamTest, ALoopPointTurnsAMemorySoundIntoAStreamThatLoopsThere)
{
    const std::vector<int16_t> ramp = Ramp(44100 * 2);
    WriteWave("two.wav", 2, 44100, ramp);
    const int handle = LoadSoundFromFile("two.wav", 1, -1);
    ASSERT_EQ(Data(handle)->Stream, 0);
    SetSoundVolumeToHandle(255, handle);
    // The public call takes milliseconds: 2000 is the exact end of this two-second sound, leaving
    // nothing to repeat, while 1000 becomes sample 44100 below.
    EXPECT_EQ(SetSoundLoopPosToHandle(2000, handle), -1) << "at the end: refused";
    ASSERT_EQ(SetSoundLoopPosToHandle(1000, handle), 0);
    // Fetched again because the change to a stream replaces the record behind the handle; a
    // pointer taken earlier must not be used.
    SOUND_HANDLE_DATA* s = Data(handle);
    ASSERT_NE(s, nullptr) << "the same handle value";
    EXPECT_EQ(s->Stream, 1);
    // -1 repeats without end.
    EXPECT_EQ(s->Sources[0].LoopCount, -1);
    EXPECT_EQ(s->Sources[0].LoopStart, 44100);
    ASSERT_EQ(PlaySoundToHandle(handle, SOUND_PLAY_LOOP, 1), 0);
    const std::vector<int16_t> out = Play(44100 * 2 + 22050);
    EXPECT_EQ(Mismatch(out, 0, ramp, 0, 44100 * 2), -1);
    EXPECT_EQ(Mismatch(out, 44100 * 2, ramp, 44100, 22050), -1) << "after the end: from sample 44100";
    // The position follows the jump instead of counting all that was played: 2.5 seconds in, it
    // stands half a second past the loop point, at 66150 frames of 4 bytes, or 264600.
    EXPECT_EQ(Sound_GetCurrentPosition(handle), (44100 + 22050) * 4);
}

TEST_F(SoundStreamTest, TheTailAfterTheDataIsSilenceInTheBuffer)
{
    // One and a half seconds of loud data: the one-second buffer holds it all around, so any part
    // of the tail that were not written would still hold it.
    WriteWave("loud.wav", 2, 44100, std::vector<int16_t>(size_t(44100) * 3, 12345));
    Sound_SetDefaultStreamMode(3);
    const int handle = LoadSoundFromFile("loud.wav", 1, -1);
    ASSERT_NE(handle, -1);
    SOUND_HANDLE_DATA* s = Data(handle);
    ASSERT_EQ(PlaySoundToHandle(handle, SOUND_PLAY_BACK, 1), 0);
    std::vector<int16_t> out;
    auto step = [&out] {
        Sound_RefillAllStreams();
        const std::vector<int16_t> part = PlatformTest::RenderAudio(441);
        out.insert(out.end(), part.begin(), part.end());
    };
    while (s->Tail == 0 && out.size() < size_t(44100) * 2 * 3) step();
    ASSERT_EQ(s->Tail, 1);
    // The tail writes on once the cursor is back within three quarters of a second of the
    // write position, well before it reaches the end of the data.
    const int end = s->EndWritePosition;
    const int atEnd = s->WritePosition;
    // Up to 0.4 seconds of steps, ending at the first write after the data's end.
    for (int i = 0; i < 40 && s->WritePosition == atEnd; ++i) step();
    ASSERT_NE(s->WritePosition, atEnd);
    ASSERT_EQ(s->Tail, 1) << "the cursor has not reached the end of the data yet";
    const int length = s->StreamBufferBytes;
    // The distance is taken around the ring: with the end at 88200 and the write position wrapped
    // to 44100, it is (44100 - 88200 + 176400) % 176400 = 132300.
    const int written = (s->WritePosition - end + length) % length;
    void* part1 = nullptr;
    void* part2 = nullptr;
    int bytes1 = 0, bytes2 = 0;
    ASSERT_EQ(SoundBuffer_LockRegion(&s->Buffers[0], end, written, &part1, &bytes1, &part2, &bytes2), 0);
    // Sized for the longer part, so one block of zeros serves both halves of a region that wraps.
    const std::vector<unsigned char> zeros(size_t(bytes1 > bytes2 ? bytes1 : bytes2), 0);
    EXPECT_EQ(std::memcmp(part1, zeros.data(), size_t(bytes1)), 0);
    if (part2 != nullptr) {
        EXPECT_EQ(std::memcmp(part2, zeros.data(), size_t(bytes2)), 0);
    }
    // Given back before the remaining steps refill and play the same buffer.
    SoundBuffer_UnlockRegion(&s->Buffers[0], part1, bytes1, part2, bytes2);
    while (CheckSoundPlayingToHandle(handle) == 1 && out.size() < size_t(44100) * 2 * 3) step();
    EXPECT_EQ(CheckSoundPlayingToHandle(handle), 0);
    // Sample 132300 is the first after the data; from there on even a single leftover 12345 would
    // fail.
    for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], i < size_t(44100) * 3 ? 12345 : 0) << i;
}

TEST_F(SoundStreamTest, ThePlayPositionFollowsWrapsAndLoopJumps)
{
    WriteWave("a.wav", 2, 44100, Ramp(44100 * 2));
    Sound_SetDefaultStreamMode(3);
    const int handle = LoadSoundFromFile("a.wav", 1, -1);
    ASSERT_NE(handle, -1);
    SOUND_HANDLE_DATA* s = Data(handle);
    ASSERT_EQ(s->RefillActive, 1);
    ASSERT_EQ(s->StreamBufferBytes, 176400);
    // Both are byte positions in the sound, while the cursors and jumps in the table are byte
    // offsets in the ring buffer.
    const int64_t before = 100000, loop = 40000;
    // A pending jump counts as passed when it lies after the last cursor and up to the new one,
    // that one included, going around the wrap. The position then becomes the loop start plus the
    // bytes beyond the jump. From 170000 to 2000 the cursor moves 6400 + 2000 = 8400; with a jump
    // at 175000, 3400 of these lie beyond it, giving 43400. A jump still ahead stays pending and
    // the position simply advances.
    const struct {
        const char* name;
        int last, cursor, jump;  // jump -1: none pending
        int64_t position;
        int pending;
    } cases[] = {
        {"forward", 1000, 5000, -1, before + 4000, 0},
        {"wrapped", 170000, 2000, -1, before + 8400, 0},
        {"standing", 5000, 5000, -1, before, 0},
        {"jump passed", 1000, 5000, 3000, loop + 2000, 0},
        {"cursor on the jump", 1000, 5000, 5000, loop, 0},
        {"jump ahead", 1000, 5000, 6000, before + 4000, 1},
        {"wrapped past a jump before the wrap", 170000, 2000, 175000, 176400 + 2000 - 175000 + loop, 0},
        {"wrapped past a jump after the wrap", 170000, 2000, 1000, loop + 1000, 0},
        {"wrapped onto the jump", 170000, 2000, 2000, loop, 0},
        {"wrapped onto a jump at 0", 170000, 0, 0, loop, 0},
        {"wrapped, jump ahead", 170000, 2000, 3000, before + 8400, 1},
    };
    for (const auto& c : cases) {
        // All the fields a case depends on are set anew, so no case inherits the cursor or the
        // pending jump of the one before.
        s->LastCursor = c.last;
        s->PlayPosition = before;
        s->LoopPending = c.jump != -1 ? 1 : 0;
        s->LoopBufferOffset = c.jump;
        s->LoopStartBytes = loop;
        // The cursor is passed in directly; no audio is rendered, so the real one has no part in
        // the result.
        EXPECT_EQ(Sound_UpdateStreamPosition(handle, c.cursor, nullptr), 0) << c.name;
        EXPECT_EQ(s->PlayPosition, c.position) << c.name;
        EXPECT_EQ(s->LoopPending, c.pending) << c.name;
        EXPECT_EQ(s->LastCursor, c.cursor) << c.name;
    }
}

TEST_F(SoundStreamTest, ALoopCountOfOnePlaysTwiceThenStops)
{
    const std::vector<int16_t> ramp = Ramp(22050);
    WriteWave("half.wav", 2, 44100, ramp);
    // Built step by step instead of through LoadSoundFromFile, so that a loop count of 1 can be
    // given to the source; the stream is prepared once the source is in.
    const int handle = Sound_CreateHandle(0, 0, nullptr);
    SOUND_LOAD_PARAM param;
    Sound_InitLoadParam(&param);
    ASSERT_EQ(Sound_AddStreamFile(&param, (std::u16string(u"half.wav")).c_str(), 1, handle, 3, -1, nullptr), 0);
    Sound_PrepareStream(handle, nullptr);
    // Played without the loop type, so the one repeat comes from the source's own count.
    ASSERT_EQ(PlaySoundToHandle(handle, SOUND_PLAY_BACK, 1), 0);
    const std::vector<int16_t> out = Play(22050 * 2 + 44100);
    EXPECT_EQ(Mismatch(out, 0, ramp, 0, 22050), -1);
    EXPECT_EQ(Mismatch(out, 22050, ramp, 0, 22050), -1);
    // Two rounds are 44100 frames or 88200 samples, so this looks 50 frames past the end.
    EXPECT_EQ(out[22050 * 4 + 100], 0) << "then silence";
    EXPECT_EQ(CheckSoundPlayingToHandle(handle), 0);
}

TEST_F(SoundStreamTest, SourcesChainUpToThreeOfOneFormat)
{
    WriteWave("a.wav", 2, 44100, Ramp(4410));
    WriteWave("mono.wav", 1, 44100, std::vector<int16_t>(4410));
    const int handle = Sound_CreateHandle(0, 0, nullptr);
    SOUND_LOAD_PARAM param;
    Sound_InitLoadParam(&param);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(Sound_AddStreamFile(&param, u"a.wav", 0, handle, 3, -1, nullptr), 0);
    EXPECT_EQ(Data(handle)->TotalSamples, 4410 * 3);
    // The chain's length is the sum of its parts: 13230 samples at 44100 Hz are 300 ms.
    EXPECT_EQ(GetSoundDurationToHandle(handle), 300);
    EXPECT_EQ(Sound_AddStreamFile(&param, u"a.wav", 0, handle, 3, -1, nullptr), -1);
    EXPECT_NE(LogText().find(u"ストリーム風サウンドの制御データ領域がいっぱいです"), std::u16string::npos);
    // A second handle with one source still has room, so the refusals below are due to the format
    // and the missing file and not to a full chain.
    const int other = Sound_CreateHandle(0, 0, nullptr);
    ASSERT_EQ(Sound_AddStreamFile(&param, u"a.wav", 0, other, 3, -1, nullptr), 0);
    EXPECT_EQ(Sound_AddStreamFile(&param, u"mono.wav", 0, other, 3, -1, nullptr), -1);
    EXPECT_EQ(Sound_AddStreamFile(&param, u"missing.wav", 0, other, 3, -1, nullptr), -1);
    // Each file's message brings its own line feed and makes one line; the refusal's reason, which
    // has none, is continued by the file's.
    const std::u16string log = LogText();
    EXPECT_TRUE(SystemTestSupport::LoggedAsOneLine(
        log, u"フォーマットの違う音声データは同時に使うことは出来ませんSound File Setup Error : mono.wav "));
    EXPECT_TRUE(SystemTestSupport::LoggedAsOneLine(log, u"Sound File Open Error : missing.wav "));
    EXPECT_EQ(SetSoundLoopPosToHandle(10, handle), -1) << "a loop point on three sources is refused";
}

TEST_F(SoundStreamTest, StreamModeOneIsRefused)
{
    WriteWave("a.wav", 2, 44100, Ramp(441));
    // An unchanged voice count shows that the refused load left no buffer behind.
    const int voices = PlatformTest::AudioVoiceCount();
    Sound_SetDefaultStreamMode(1);
    EXPECT_EQ(LoadSoundFromFile("a.wav", 1, -1), -1);
    EXPECT_EQ(PlatformTest::AudioVoiceCount(), voices);
}

TEST_F(SoundStreamTest, StreamsSharingABufferTakeItFromEachOther)
{
    WriteWave("a.wav", 2, 44100, Ramp(44100 * 2));
    Sound_SetDefaultStreamMode(3);
    const int first = LoadSoundFromFile("a.wav", 1, -1);
    // Passing the first handle makes the second stream use its buffer, and the owner counts it as
    // a user.
    const int second = LoadSoundFromFile("a.wav", 1, first);
    ASSERT_EQ(Data(second)->SharedBufferSource, first);
    EXPECT_EQ(Data(first)->UserCount, 1);
    ASSERT_EQ(PlaySoundToHandle(first, SOUND_PLAY_LOOP, 1), 0);
    Play(4410);
    // One buffer can carry one stream at a time, so starting the second stops the first, which had
    // played only a tenth of a second of its two.
    ASSERT_EQ(PlaySoundToHandle(second, SOUND_PLAY_LOOP, 1), 0);
    EXPECT_EQ(CheckSoundPlayingToHandle(first), 0);
    EXPECT_EQ(CheckSoundPlayingToHandle(second), 1);
    // Deleting the buffer's owner waits for its user; deleting the user then removes both.
    EXPECT_EQ(DeleteGraphOrSoundHandle(first, 0), 0);
    // The call reported success, yet the record stays until the last user is gone.
    EXPECT_NE(Handle_GetData(first), nullptr);
    EXPECT_EQ(DeleteGraphOrSoundHandle(second, 0), 0);
    EXPECT_EQ(Handle_GetData(first), nullptr);
}

TEST_F(SoundStreamTest, OneHundredAndEightySecondsStayInMemoryOneMoreStreams)
{
    // With no stream mode set, the length decides: 180 seconds is the last to stay in memory. Mono
    // at 8000 Hz keeps the files small, about 2.9 MB for the longer one.
    for (int seconds : {180, 181}) {
        WriteWave("long.wav", 1, 8000, std::vector<int16_t>(size_t(8000) * seconds, 100));
        const int handle = LoadSoundFromFile("long.wav", 1, -1);
        ASSERT_NE(handle, -1) << seconds;
        EXPECT_EQ(Data(handle)->Stream, seconds == 181 ? 1 : 0) << seconds;
        EXPECT_EQ(GetSoundDurationToHandle(handle), seconds * 1000);
        DeleteGraphOrSoundHandle(handle, 0);
    }
}

TEST_F(SoundStreamTest, ALoopPointKeepsThe3DAndInternalFlags)
{
    WriteWave("two.wav", 2, 44100, Ramp(44100));
    for (const int xaudio2 : {0, 1}) {
        // The output is picked at the start, so the module started by the set-up has to go down
        // before the flag can take effect.
        Sound_Terminate();
        Sound_SetXAudio2Flag(xaudio2);
        ASSERT_EQ(Sound_Initialize(), 0);
        SOUND_LOAD_PARAM param;
        Sound_InitLoadParam(&param);
        param.Is3D = 1;
        param.LibraryInternal = 1;
        const int handle = Sound_LoadFileWithParam(&param, u"two.wav", 1, -1, 0, nullptr);
        ASSERT_NE(handle, -1);
        ASSERT_EQ(SetSoundLoopPosToHandle(500, handle), 0);
        SOUND_HANDLE_DATA* s = Data(handle);
        EXPECT_EQ(s->Is3D, 1) << xaudio2;
        EXPECT_EQ(s->LibraryInternal, 1) << xaudio2;
        SOUND_PLAY_BUFFER& b = s->Buffers[0];
        EXPECT_EQ(b.Is3D, 1) << xaudio2;
        // The stream's record took the place of the one it was built in: the emitter points
        // into the buffer that holds it.
        EXPECT_EQ(b.Emitter.pCone, &b.EmitterCone) << xaudio2;
        EXPECT_EQ(b.Emitter.pChannelAzimuths, b.ChannelAzimuths) << xaudio2;
        if (xaudio2 != 0) {
            EXPECT_EQ(b.Callback->Owner, &b);
        }
        ASSERT_EQ(PlaySoundToHandle(handle, SOUND_PLAY_LOOP, 1), 0) << xaudio2;
        const std::vector<int16_t> out = Play(4410);
        // Looks at the last 882 samples, the final 10 ms, to find the sound still running.
        EXPECT_TRUE(std::any_of(out.end() - 882, out.end(), [](int16_t v) { return v != 0; })) << xaudio2 << ": it plays";
        EXPECT_EQ(DeleteGraphOrSoundHandle(handle, 0), 0);
    }
}

}  // namespace

// Positions before a sound's data, and regions past a buffer's end, are refused and change
// nothing: a negative loop point would have the stream seek before its data, a negative play
// position would be played from before the PCM, a region past the end would be written there.
TEST_F(SoundStreamTest, PositionsBeforeTheDataAndRegionsPastTheEndAreRefused)
{
    WriteWave("short.wav", 2, 44100, Ramp(4410));
    for (const int mode : {0, 3}) {
        Sound_SetDefaultStreamMode(mode);
        const int handle = LoadSoundFromFile("short.wav", 1, -1);
        ASSERT_NE(handle, -1);
        EXPECT_EQ(SetSoundLoopPosToHandle(-2, handle), -1) << mode;
        EXPECT_EQ(Sound_SetLoopSamplePos(-5, handle), -1) << mode;
        // The refusal has to come before the change to a stream, or a bad loop point would still
        // have replaced a memory sound's record.
        EXPECT_EQ(Data(handle)->Stream, mode == 0 ? 0 : 1) << mode << ": not turned into a stream";
        EXPECT_EQ(Sound_SetCurrentPosition(-4, handle), -1) << mode;
        EXPECT_EQ(Sound_GetCurrentPosition(handle), 0) << mode;
        // -1 is the one negative value accepted, which is why the refused one above is -5.
        EXPECT_EQ(Sound_SetLoopSamplePos(-1, handle), 0) << mode << ": -1 clears the loop";
        DeleteGraphOrSoundHandle(handle, 0);
    }
    Sound_SetDefaultStreamMode(0);
    // Set before the load, as the buffer is created during it, and cleared at the end because the
    // setting is global.
    g_SoundSystem.SoftwareMixing = 1;
    const int handle = LoadSoundFromFile("short.wav", 1, -1);
    ASSERT_NE(handle, -1);
    SOUND_PLAY_BUFFER* b = &Data(handle)->Buffers[0];
    // Length counts frames here, at 4 bytes each for 16-bit stereo.
    const int length = b->Length * 4;
    void* part1 = nullptr;
    void* part2 = nullptr;
    int bytes1 = 0, bytes2 = 0;
    // A region may run over the end as long as it is no longer than the buffer: 1000 bytes from
    // length - 400 are 400 at the end and 600 at the start. Negative offsets or sizes, an offset
    // past the end and a size above the whole length are refused.
    const struct {
        int offset, bytes, result;
    } regions[] = {{0, length, 0}, {length - 400, 1000, 0}, {-4, 8, -1}, {0, -8, -1}, {length + 4, 8, -1},
                   {0, length + 4, -1}};
    for (const auto& r : regions)
        EXPECT_EQ(SoundBuffer_LockRegion(b, r.offset, r.bytes, &part1, &bytes1, &part2, &bytes2), r.result)
            << r.offset << " " << r.bytes;
    DeleteGraphOrSoundHandle(handle, 0);
    g_SoundSystem.SoftwareMixing = 0;
}
