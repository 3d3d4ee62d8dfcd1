// MCI's sequencer: opening MIDI files, sample-timed playback through the test mix, and the
// notifications (successful, superseded, aborted) as a window receives them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "MidiTestSupport.h"
#include "PlatformTest.h"
#include "PlatformWin32.h"
#include "user32/WindowTestSupport.h"

namespace {

// Drives the MCI sequencer through mciSendCommandW with MIDI files written to disk, and pulls its
// sound by hand through Mix, so the tests measure time in mixed frames. A test writes a file,
// opens it for a device id, plays it with a fixture window as the callback, mixes some frames,
// then reads which MM_MCINOTIFY flags the window procedure recorded. The log in messages_ is
// shared with the base fixture and emptied by Notifications, so each check covers only what came
// since the previous one.
class MciTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        // A folder of the test's own: test programs running side by side write the same names.
        std::string pattern = (std::filesystem::temp_directory_path() / "vqmci.XXXXXX").string();
        // mkdtemp replaces the six X's in place, so it needs a writable buffer. folder_ is set
        // only once this succeeds and otherwise stays empty, which TearDown tests before removing
        // anything.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
    }
    std::u16string WriteFile(const std::vector<uint8_t>& bytes, const char* name)
    {
        const std::string path = folder_ + "/" + name;
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the returned path can reach MCI.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // Each char becomes one UTF-16 unit, which keeps the path correct as long as it is ASCII.
        return std::u16string(path.begin(), path.end());
    }
    void TearDown() override
    {
        if (!folder_.empty()) std::filesystem::remove_all(folder_);
        WindowTest::TearDown();
    }
    // Returns 0 when the open fails. The error code is stored on success too, so a caller can
    // check for 0 there.
    MCIDEVICEID OpenFile(const std::u16string& path, MCIERROR* error = nullptr)
    {
        MCI_OPEN_PARMSW open{};
        open.lpstrDeviceType = u"Sequencer";
        open.lpstrElementName = path.c_str();
        const MCIERROR e = mciSendCommandW(0, MCI_OPEN, MCI_OPEN_TYPE | MCI_OPEN_ELEMENT, reinterpret_cast<DWORD_PTR>(&open));
        if (error) *error = e;
        return e == 0 ? open.wDeviceID : 0;
    }
    std::vector<float> Mix(int frames)
    {
        std::vector<float> out(static_cast<size_t>(frames) * 2, 0.0f);
        // Mixes interleaved stereo in blocks of at most 441 frames, 10 ms at 44100 Hz: Mix(1000)
        // asks for 441, 441 and 118 frames.
        for (int done = 0; done < frames; done += 441) PlatformTest::MixMciMidi(out.data() + done * 2, std::min(441, frames - done));
        return out;
    }
    std::vector<WPARAM> Notifications()
    {
        // Pumping first lets posted notifications reach the window procedure, which is what puts
        // them into messages_.
        Pump();
        std::vector<WPARAM> flags;
        for (const Recorded& r : messages_)
            if (r.message == MM_MCINOTIFY) flags.push_back(r.wParam);
        messages_.clear();
        return flags;
    }
    DWORD Mode(MCIDEVICEID id)
    {
        MCI_STATUS_PARMS status{};
        status.dwItem = MCI_STATUS_MODE;
        // 0 is not an MCI mode, so a failed query also fails the caller's comparison.
        if (mciSendCommandW(id, MCI_STATUS, MCI_STATUS_ITEM, reinterpret_cast<DWORD_PTR>(&status)) != 0) return 0;
        return static_cast<DWORD>(status.dwReturn);
    }
    std::string folder_;
};

} // namespace

TEST_F(MciTest, PlaysSampleTimedAndNotifiesAtTheEnd)
{
    HWND window = Open();
    ASSERT_NE(window, nullptr);
    const MCIDEVICEID id = OpenFile(WriteFile(miditest::TwoNoteFile(), "two.mid"));
    ASSERT_NE(id, 0u);
    MCI_STATUS_PARMS length{};
    length.dwItem = MCI_STATUS_LENGTH;
    ASSERT_EQ(mciSendCommandW(id, MCI_STATUS, MCI_STATUS_ITEM, reinterpret_cast<DWORD_PTR>(&length)), 0u);
    // The length is in milliseconds; at 44100 Hz it is 44100 frames, so the Mix(50000) below runs
    // past the end.
    EXPECT_EQ(length.dwReturn, 1000u);
    EXPECT_EQ(Mode(id), static_cast<DWORD>(MCI_MODE_STOP));
    EXPECT_TRUE(Mix(1000) == std::vector<float>(2000, 0.0f)) << "nothing sounds before play";

    MCI_PLAY_PARMS play{};
    play.dwCallback = reinterpret_cast<DWORD_PTR>(window);
    // play is zeroed, so MCI_FROM starts at position 0.
    ASSERT_EQ(mciSendCommandW(id, MCI_PLAY, MCI_NOTIFY | MCI_FROM, reinterpret_cast<DWORD_PTR>(&play)), 0u);
    EXPECT_EQ(Mode(id), static_cast<DWORD>(MCI_MODE_PLAY));
    const std::vector<float> out = Mix(50000);
    const long left = miditest::Onset(out, 0);
    const long right = miditest::Onset(out, 1);
    EXPECT_GE(left, 0);
    EXPECT_LT(left, 441) << "the first note at frame 0";
    EXPECT_GE(right, 22050) << "the second note at frame 22050, not before";
    EXPECT_LT(right, 22050 + 441);
    // Searching from frame 44100 looks only at what follows the file's 1000 ms.
    EXPECT_EQ(miditest::Onset(out, 0, 44100, 1e-9f), -1) << "silence after the end";
    EXPECT_EQ(Notifications(), std::vector<WPARAM>{MCI_NOTIFY_SUCCESSFUL});
    EXPECT_EQ(Mode(id), static_cast<DWORD>(MCI_MODE_STOP));
    EXPECT_EQ(mciSendCommandW(id, MCI_CLOSE, 0, 0), 0u);
    EXPECT_EQ(Notifications(), std::vector<WPARAM>{}) << "nothing pending at the close";
}

TEST_F(MciTest, SupersededAndAbortedNotifications)
{
    HWND window = Open();
    const MCIDEVICEID id = OpenFile(WriteFile(miditest::TwoNoteFile(), "two.mid"));
    ASSERT_NE(id, 0u);
    MCI_PLAY_PARMS play{};
    play.dwCallback = reinterpret_cast<DWORD_PTR>(window);
    ASSERT_EQ(mciSendCommandW(id, MCI_PLAY, MCI_NOTIFY | MCI_FROM, reinterpret_cast<DWORD_PTR>(&play)), 0u);
    Mix(1000);
    play.dwFrom = 500;
    ASSERT_EQ(mciSendCommandW(id, MCI_PLAY, MCI_NOTIFY | MCI_FROM, reinterpret_cast<DWORD_PTR>(&play)), 0u);
    // Only the first play's notification has come; the second play's is still pending, and the
    // stop below aborts it.
    EXPECT_EQ(Notifications(), std::vector<WPARAM>{MCI_NOTIFY_SUPERSEDED});
    const std::vector<float> out = Mix(1000);
    // The sounding left note is cut within a few blocks of the synthesiser; the right one starts.
    float peak[2] = {0, 0};
    // Even indexes are left and odd ones right. Starting at 2 * 256 skips the first 256 frames, in
    // which the cut note may still fade.
    for (size_t i = 2 * 256; i < out.size(); ++i) peak[i % 2] = std::max(peak[i % 2], std::fabs(out[i]));
    EXPECT_GT(peak[1], 0.02f) << "from 500 ms: the right note";
    EXPECT_LT(peak[0], peak[1] * 0.05f) << "the left note is over, its sound cut";
    ASSERT_EQ(mciSendCommandW(id, MCI_STOP, 0, 0), 0u);
    EXPECT_EQ(Notifications(), std::vector<WPARAM>{MCI_NOTIFY_ABORTED});
    // Without MCI_FROM the 500 in dwFrom is not used; this play only leaves a notification pending
    // for the close to abort.
    ASSERT_EQ(mciSendCommandW(id, MCI_PLAY, MCI_NOTIFY, reinterpret_cast<DWORD_PTR>(&play)), 0u);
    ASSERT_EQ(mciSendCommandW(id, MCI_CLOSE, 0, 0), 0u);
    EXPECT_EQ(Notifications(), std::vector<WPARAM>{MCI_NOTIFY_ABORTED});
    EXPECT_EQ(mciSendCommandW(id, MCI_PLAY, 0, 0), static_cast<MCIERROR>(MCIERR_INVALID_DEVICE_ID)) << "closed";
    EXPECT_TRUE(Mix(100) == std::vector<float>(200, 0.0f));
}

TEST_F(MciTest, BadOpensAndCommands)
{
    MCIERROR e = 0;
    EXPECT_EQ(OpenFile(u"/nonexistent/x.mid", &e), 0u);
    EXPECT_EQ(e, static_cast<MCIERROR>(MCIERR_FILE_NOT_FOUND));
    // A hundred x's carry no MIDI header, so the file is found but refused for its content.
    EXPECT_EQ(OpenFile(WriteFile(std::vector<uint8_t>(100, 'x'), "bad.mid"), &e), 0u);
    EXPECT_EQ(e, static_cast<MCIERROR>(MCIERR_INVALID_FILE));
    std::vector<uint8_t> cut = miditest::TwoNoteFile();
    cut.resize(cut.size() - 12);  // the track's length now points past the end
    const MCIDEVICEID id = OpenFile(WriteFile(cut, "cut.mid"), &e);
    EXPECT_EQ(e, 0u) << "a cut track ends where the file does";
    MCI_OPEN_PARMSW open{};
    open.lpstrDeviceType = u"sequencer2";
    open.lpstrElementName = u"x.mid";
    // No x.mid was written, yet the error names the device: the type is judged before the file.
    EXPECT_EQ(mciSendCommandW(0, MCI_OPEN, MCI_OPEN_TYPE | MCI_OPEN_ELEMENT, reinterpret_cast<DWORD_PTR>(&open)),
              static_cast<MCIERROR>(MCIERR_INVALID_DEVICE_NAME));
    EXPECT_EQ(mciSendCommandW(0, MCI_OPEN, MCI_OPEN_TYPE, 0), static_cast<MCIERROR>(MCIERR_MISSING_PARAMETER));
    MCI_PLAY_PARMS play{};
    // 5000 ms lies beyond even the uncut file's 1000 ms.
    play.dwFrom = 5000;
    EXPECT_EQ(mciSendCommandW(id, MCI_PLAY, MCI_FROM, reinterpret_cast<DWORD_PTR>(&play)), static_cast<MCIERROR>(MCIERR_OUTOFRANGE));
    EXPECT_EQ(mciSendCommandW(id, MCI_PLAY, MCI_FROM, 0), static_cast<MCIERROR>(MCIERR_MISSING_PARAMETER));
    // The id is still open here, so it is the command that is refused, not the device.
    EXPECT_EQ(mciSendCommandW(id, 0x9999, 0, 0), static_cast<MCIERROR>(MCIERR_UNRECOGNIZED_COMMAND));
    EXPECT_EQ(mciSendCommandW(id, MCI_CLOSE, 0, 0), 0u);
    EXPECT_EQ(mciSendCommandW(id, MCI_CLOSE, 0, 0), static_cast<MCIERROR>(MCIERR_INVALID_DEVICE_ID));
}
