// Files written by outside encoders for the codec-manager tests: WAVE through libsndfile, MP3
// through LAME, and a plain libmpg123 decode to compare with.
#pragma once

#include <cmath>
#include <cstring>
#include <vector>

#include <lame/lame.h>
#include <mpg123.h>
#include <sndfile.h>

namespace soundtest {

// Channel c carries (c + 1) times hz, so at the default 440 the left side is 440 Hz and the right
// 880 Hz, and swapped channels can be told apart. The second term depends on the frame index alone
// and is the same in both. The amplitudes add up to 15000 at most, which fits an int16_t without
// clipping.
inline std::vector<int16_t> Sine(int channels, int rate, int frames, double hz = 440.0)
{
    std::vector<int16_t> v(static_cast<size_t>(channels) * frames);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            v[static_cast<size_t>(i) * channels + c] =
                static_cast<int16_t>(12000 * std::sin(2 * M_PI * hz * (c + 1) * i / rate) + 3000 * std::sin(i * 0.37));
    return v;
}

// libsndfile over a growing memory block.
struct SndMemory {
    // Its size is also the file length that the callbacks report.
    std::vector<unsigned char> data;
    // One byte cursor shared by reading, writing, seeking and telling, as with an ordinary file.
    sf_count_t position = 0;
};
// The lambdas capture nothing, so they convert to the plain function pointers libsndfile takes.
// Their state comes in through u, which must be the SndMemory given to sf_open_virtual.
inline SF_VIRTUAL_IO SndMemoryIo()
{
    SF_VIRTUAL_IO io;
    io.get_filelen = [](void* u) -> sf_count_t { return static_cast<sf_count_t>(static_cast<SndMemory*>(u)->data.size()); };
    io.seek = [](sf_count_t offset, int whence, void* u) -> sf_count_t {
        SndMemory* m = static_cast<SndMemory*>(u);
        // A whence other than SEEK_SET and SEEK_CUR counts from the end. The result isn't clamped:
        // past the end a read yields 0 bytes and a write grows the block.
        m->position = whence == SEEK_SET ? offset : whence == SEEK_CUR ? m->position + offset : static_cast<sf_count_t>(m->data.size()) + offset;
        return m->position;
    };
    io.read = [](void* p, sf_count_t n, void* u) -> sf_count_t {
        SndMemory* m = static_cast<SndMemory*>(u);
        const sf_count_t left = static_cast<sf_count_t>(m->data.size()) - m->position;
        // Cuts the request to what is left, and to 0 at or past the end. With 100 bytes, position
        // 90 and n 32, it takes 10.
        const sf_count_t take = n < left ? n : (left > 0 ? left : 0);
        std::memcpy(p, m->data.data() + m->position, static_cast<size_t>(take));
        m->position += take;
        return take;
    };
    io.write = [](const void* p, sf_count_t n, void* u) -> sf_count_t {
        SndMemory* m = static_cast<SndMemory*>(u);
        // Grows the block just when the write passes its end. Writing over the header after a seek
        // back to 0 therefore keeps the data behind it.
        if (m->data.size() < static_cast<size_t>(m->position + n)) m->data.resize(static_cast<size_t>(m->position + n));
        std::memcpy(m->data.data() + m->position, p, static_cast<size_t>(n));
        m->position += n;
        return n;
    };
    io.tell = [](void* u) -> sf_count_t { return static_cast<SndMemory*>(u)->position; };
    return io;
}

// A WAVE file of the given subtype (SF_FORMAT_IMA_ADPCM ...) holding the samples.
inline std::vector<unsigned char> SndWrite(int subtype, int channels, int rate, const std::vector<int16_t>& samples)
{
    SndMemory memory;
    SF_VIRTUAL_IO io = SndMemoryIo();
    SF_INFO info{};
    info.channels = channels;
    info.samplerate = rate;
    info.format = SF_FORMAT_WAV | subtype;
    SNDFILE* f = sf_open_virtual(&io, SFM_WRITE, &info, &memory);
    if (f == nullptr) return {};
    // The count is in single samples over all channels, not frames.
    sf_write_short(f, samples.data(), static_cast<sf_count_t>(samples.size()));
    // Closing brings the header up to date through the callbacks, so memory must still exist here
    // and is returned after this call.
    sf_close(f);
    return memory.data;
}

// What libsndfile decodes a file to, as 16-bit samples.
inline std::vector<int16_t> SndRead(const std::vector<unsigned char>& file)
{
    SndMemory memory;
    memory.data = file;
    SF_VIRTUAL_IO io = SndMemoryIo();
    // libsndfile wants the format field zero when it opens a file for reading; it fills in the
    // rest itself.
    SF_INFO info{};
    SNDFILE* f = sf_open_virtual(&io, SFM_READ, &info, &memory);
    if (f == nullptr) return {};
    std::vector<int16_t> out(static_cast<size_t>(info.frames * info.channels));
    // The return value is the number of samples really read, so a short read trims the vector.
    out.resize(static_cast<size_t>(sf_read_short(f, out.data(), static_cast<sf_count_t>(out.size()))));
    sf_close(f);
    return out;
}

// MP3 by LAME at a constant bitrate; info frame as LAME writes it by default.
inline std::vector<unsigned char> Mp3Encode(int channels, int rate, int kbps, const std::vector<int16_t>& samples)
{
    lame_t lame = lame_init();
    lame_set_num_channels(lame, channels);
    lame_set_in_samplerate(lame, rate);
    // Left unset, the output rate is LAME's own choice and may be lower at small bitrates, which
    // would resample the signal.
    lame_set_out_samplerate(lame, rate);
    lame_set_brate(lame, kbps);
    lame_set_mode(lame, channels == 1 ? MONO : JOINT_STEREO);
    lame_set_quality(lame, 7);
    lame_init_params(lame);
    // Samples per channel: 88200 stereo samples are 44100 frames.
    const int frames = static_cast<int>(samples.size()) / channels;
    // LAME's worst case for one encode call is 1.25 bytes per frame plus 7200; the rest leaves
    // room for the flush. 44100 frames give 78709 bytes.
    std::vector<unsigned char> out(static_cast<size_t>(frames) * 5 / 4 + 7200 + 16384);
    int n;
    // The interleaved call reads two samples per frame, so mono needs the call with separate
    // channel pointers, both set to the same data.
    if (channels == 1)
        n = lame_encode_buffer(lame, samples.data(), samples.data(), frames, out.data(), static_cast<int>(out.size()));
    else
        n = lame_encode_buffer_interleaved(lame, const_cast<short*>(samples.data()), frames, out.data(), static_cast<int>(out.size()));
    // The encoder holds back samples until it has whole frames. The flush appends them after the
    // first n bytes; without it the end of the sound would be missing.
    n += lame_encode_flush(lame, out.data() + n, static_cast<int>(out.size()) - n);
    out.resize(static_cast<size_t>(n));
    lame_close(lame);
    return out;
}

// A plain libmpg123 decode to 16-bit PCM, gapless trimming off and information frames decoded.
inline std::vector<unsigned char> Mpg123Decode(const std::vector<unsigned char>& file)
{
    mpg123_init();
    mpg123_handle* h = mpg123_new(nullptr, nullptr);
    mpg123_param(h, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0);
    mpg123_param(h, MPG123_ADD_FLAGS, MPG123_IGNORE_INFOFRAME | MPG123_QUIET, 0);
    // Empties the list of accepted formats, so that the three rates added below, in 16-bit mono or
    // stereo, are what the decoder may deliver.
    mpg123_format_none(h);
    mpg123_format(h, 44100, MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    mpg123_format(h, 22050, MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    mpg123_format(h, 16000, MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    mpg123_open_feed(h);
    // The whole file goes in at once, so a later request for more data means the end.
    mpg123_feed(h, file.data(), file.size());
    std::vector<unsigned char> out;
    unsigned char buffer[16384];
    for (;;) {
        size_t done = 0;
        const int r = mpg123_read(h, buffer, sizeof buffer, &done);
        // Appended before the result is looked at, because the last call can return data together
        // with a code that ends the loop.
        out.insert(out.end(), buffer, buffer + done);
        // A new format is an announcement, not an error; the first read normally reports it before
        // samples come.
        if (r == MPG123_NEW_FORMAT || (r == MPG123_OK)) continue;
        break;
    }
    mpg123_delete(h);
    return out;
}

} // namespace soundtest
