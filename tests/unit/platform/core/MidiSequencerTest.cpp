// The MIDI players' synthesiser library is loaded by the first player that opens, not when the
// program starts, and plays once loaded.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "MidiTestSupport.h"
#include "core/MidiSequencer.h"

TEST(MidiSequencerTest, TheSynthesiserLibraryIsLoadedByTheFirstPlayerAndPlays)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // In a fresh process: nothing before the first player has mapped it.
    EXPECT_EXIT(
        {
            if (dlopen(VQ_FLUIDSYNTH_SONAME, RTLD_LAZY | RTLD_NOLOAD) != nullptr) std::exit(2);
            const std::vector<uint8_t> file = miditest::TwoNoteFile();
            platform::MidiSong song;
            if (!platform::Midi_ParseFile(file.data(), file.size(), &song)) std::exit(3);
            {
                platform::MidiPlayer player;
                if (!player.Open(&song)) std::exit(4);
                if (dlopen(VQ_FLUIDSYNTH_SONAME, RTLD_LAZY | RTLD_NOLOAD) == nullptr) std::exit(5);
                // The first half beat sounds on the left.
                std::vector<float> out(2 * 11025, 0.0f);
                player.Play(0, song.EndSample);
                if (player.Render(out.data(), 11025, 1.0f) != 11025) std::exit(6);
                float peak = 0;
                for (size_t i = 0; i < out.size(); i += 2) peak = std::max(peak, std::fabs(out[i]));
                if (peak < 0.01f) std::exit(7);
            }
            // A second player takes the spare synthesiser.
            platform::MidiPlayer again;
            std::exit(again.Open(&song) ? 0 : 8);
        },
        testing::ExitedWithCode(0), "");
}
