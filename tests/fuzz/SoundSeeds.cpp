// Writes the seed corpora of the sound, sound-load and MCI fuzz targets (tests/fuzz/corpus/sound,
// sound_load, mci) from the files the sound tests build:
//   sound_fuzz_seeds tests/fuzz/corpus
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "EncoderTestSupport.h"
#include "MidiTestSupport.h"
#include "OggTestSupport.h"
#include "SoundTestSupport.h"

using namespace soundtest;

namespace {

// Puts the selector byte in front of the file's bytes, because both sound targets take their first
// input byte as the selector and treat the rest as the sound file. An existing seed of the same
// name is overwritten.
void Put(const std::string& folder, const std::string& name, uint8_t selector, const std::vector<unsigned char>& file)
{
    std::ofstream out(folder + "/" + name, std::ios::binary);
    out.put(static_cast<char>(selector));
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s CORPUS_FOLDER (writes its sound/, sound_load/ and mci/ seeds)\n", argv[0]);
        return 2;
    }
    const std::string sound = std::string(argv[1]) + "/sound", mci = std::string(argv[1]) + "/mci";
    // The folders have to exist before the first seed is written, since std::ofstream creates
    // files but not directories. Folders left from an earlier run are accepted.
    std::filesystem::create_directories(sound);
    std::filesystem::create_directories(mci);
    const std::vector<int16_t> samples = Sine(2, 8000, 2000);
    Put(sound, "wave_pcm", 0, PcmWave(2, 8000, samples));
    Bytes chunks;
    // The LIST chunk stands before "fmt ", so a reader has to step over a chunk it does not need
    // to find the format. The 400 data bytes make 100 32-bit samples.
    PutChunk(chunks, "LIST", Bytes{'I', 'N', 'F', 'O'});
    PutChunk(chunks, "fmt ", FmtBody(3, 1, 8000, 32));
    PutChunk(chunks, "data", Bytes(400, 0x3F));
    Put(sound, "wave_float", 0, Riff(chunks));
    Put(sound, "ima_adpcm", 1, SndWrite(SF_FORMAT_IMA_ADPCM, 2, 22050, Sine(2, 22050, 3000)));
    Put(sound, "ms_adpcm", 1, SndWrite(SF_FORMAT_MS_ADPCM, 1, 22050, Sine(1, 22050, 3000)));
    const Bytes ogg = EncodeOgg(1, 22050, 4000);
    Put(sound, "ogg", 2, ogg);
    // The selector is 0x32, or 50: 50 % 6 is still 2, so Ogg alone is picked, while bit 4 asks for
    // 1-byte output and bit 5 sets choice to 1.
    Put(sound, "ogg_8bit_choice1", 2 | 0x10 | 0x20, ogg);
    const Bytes mp3 = Mp3Encode(1, 22050, 32, Sine(1, 22050, 5000));
    Put(sound, "mp3", 3, mp3);
    // An ID3v2.4 tag whose flag 0x10 announces a footer: 10 header bytes, 20 of body and 10 of
    // footer give the 40 bytes before the first MP3 frame.
    Bytes tagged{'I', 'D', '3', 4, 0, 0x10, 0, 0, 0, 20};
    tagged.resize(40, 0);
    tagged.insert(tagged.end(), mp3.begin(), mp3.end());
    Put(sound, "mp3_id3", 3, tagged);
    Put(sound, "mp3_graph", 4, mp3);
    // Selector 5 reaches the target's default case: no decoder is off, and the sound is decoded
    // whole before the piecewise reads.
    Put(sound, "all_wave", 5, PcmWave(1, 8000, Sine(1, 8000, 500)));
    Put(sound, "all_ogg", 5, ogg);
    Put(sound, "all_mp3", 5, mp3);
    // Sound loading: the selector's value modulo 3 picks the stream mode (whole, stream from
    // memory, stream from the file), its third bit MP3 through DirectShow.
    const std::string load = std::string(argv[1]) + "/sound_load";
    std::filesystem::create_directories(load);
    Put(load, "wave", 0, PcmWave(2, 8000, samples));
    Put(load, "wave_stream_file", 2, PcmWave(1, 8000, Sine(1, 8000, 1600)));
    Put(load, "ima_adpcm_stream", 1, SndWrite(SF_FORMAT_IMA_ADPCM, 2, 22050, Sine(2, 22050, 3000)));
    Put(load, "ms_adpcm", 0, SndWrite(SF_FORMAT_MS_ADPCM, 1, 22050, Sine(1, 22050, 3000)));
    Put(load, "ogg", 0, ogg);
    Put(load, "ogg_stream", 1, ogg);
    // Keeps the first nine tenths, so the stream breaks off before its end.
    Put(load, "ogg_cut", 0, Bytes(ogg.begin(), ogg.begin() + static_cast<long>(ogg.size() * 9 / 10)));
    Put(load, "mp3", 0, mp3);
    Put(load, "mp3_graph", 3, mp3);
    Bytes turn = Mp3Encode(2, 16000, 32, Sine(2, 16000, 3200));
    const Bytes mono = Mp3Encode(1, 22050, 32, Sine(1, 22050, 4410));
    // Joins 16000 Hz stereo to 22050 Hz mono, so both rate and channel count change in mid-stream.
    turn.insert(turn.end(), mono.begin(), mono.end());
    Put(load, "mp3_stereo_then_mono", 0, turn);
    Put(load, "mp3_stereo_then_mono_graph", 3, turn);
    // 5 % 3 is 2, streaming from the file, and 5 / 3 is 1, which is odd and so turns the codec
    // manager's MP3 decoder off.
    Put(load, "mp3_stereo_then_mono_graph_stream", 5, turn);
    std::vector<uint8_t> midi = miditest::TwoNoteFile();
    // Written without Put, as these seeds carry no selector in front. The temporary stream closes
    // at the end of the statement.
    std::ofstream(mci + "/two_notes", std::ios::binary).write(reinterpret_cast<const char*>(midi.data()), static_cast<std::streamsize>(midi.size()));
    midi.push_back(1);  // odd last byte: also opened and played
    std::ofstream(mci + "/two_notes_played", std::ios::binary).write(reinterpret_cast<const char*>(midi.data()), static_cast<std::streamsize>(midi.size()));
    return 0;
}
