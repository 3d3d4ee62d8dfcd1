// The Ogg Vorbis decoder of the conversion core, over vorbisfile reading the state's stream.
#include <cmath>
#include <cstring>

#include <vorbis/vorbisfile.h>

#include "memory/VqMemory.h"
#include "sound/VqSoundConvert.h"

namespace ViRez {

// vorbisfile's callbacks over a READ_STREAM (the state's own copy); the stream stays the caller's.
size_t SoundConvert_Ogg_ReadCallback(void* buffer, size_t size, size_t count, void* source);
int SoundConvert_Ogg_SeekCallback(void* source, ogg_int64_t offset, int origin);
long SoundConvert_Ogg_TellCallback(void* source);
int SoundConvert_Ogg_Close(void* source);

namespace {

// The complete packets of a file's last page when the file ends inside that page (a file cut
// short): vorbisfile reads whole pages only, so these are decoded here, after its last page,
// with its decoder state. One block: this record, the packets' offsets, then their bytes.
struct OggTail {
    int Count;         // packets
    int Next;          // the next packet to decode
    int64_t Frames;    // what they decode to
    int64_t Skip;      // frames still to be dropped after a seek into the tail
    int Offsets[256];  // packet i: bytes Offsets[i] .. Offsets[i + 1] of Bytes
    unsigned char Bytes[1];
};

// Decoder area of an Ogg Vorbis state.
struct SOUND_CONVERT_OGG {
    int Opened;
    OggVorbis_File File;
    int BytesPerSample;
    OggTail* Tail;       // null unless the file ends inside a page that holds complete packets
    int64_t PageFrames;  // what vorbisfile's whole pages decode to
};
static_assert(sizeof(SOUND_CONVERT_OGG) <= SOUND_CONVERT_DECODER_AREA_SIZE);

constexpr int kBlockSize = 4096;
// The longest Ogg page: header, 255 lacing values and 255 x 255 bytes of body.
constexpr int64_t kMaxPage = 27 + 255 + 255 * 255;

SOUND_CONVERT_OGG* Area(SOUND_CONVERT_STATE* state) { return reinterpret_cast<SOUND_CONVERT_OGG*>(state->DecoderArea); }

const ov_callbacks kCallbacks = {SoundConvert_Ogg_ReadCallback, SoundConvert_Ogg_SeekCallback, SoundConvert_Ogg_Close,
                                 SoundConvert_Ogg_TellCallback};

}  // namespace

size_t SoundConvert_Ogg_ReadCallback(void* buffer, size_t size, size_t count, void* source)
{
    if (source == nullptr) return static_cast<size_t>(-1);
    const READ_STREAM* stream = static_cast<const READ_STREAM*>(source);
    return stream->Ops.Read(buffer, size, count, stream->Data);
}

int SoundConvert_Ogg_SeekCallback(void* source, ogg_int64_t offset, int origin)
{
    if (source == nullptr) return -1;
    const READ_STREAM* stream = static_cast<const READ_STREAM*>(source);
    return stream->Ops.Seek(stream->Data, offset, origin);
}

long SoundConvert_Ogg_TellCallback(void* source)
{
    if (source == nullptr) return -1;
    const READ_STREAM* stream = static_cast<const READ_STREAM*>(source);
    return static_cast<long>(stream->Ops.Tell(stream->Data));
}

int SoundConvert_Ogg_Close(void*) { return 0; }

namespace {

// Finds the page the stream ends in, when it ends inside one, and copies its complete packets
// (a packet continued from the page before is left out). Null when the stream ends on a page
// boundary or the last page holds no complete packet. The stream's position is kept.
OggTail* OggReadTail(READ_STREAM* stream, long serial)
{
    const int64_t here = stream->Ops.Tell(stream->Data);
    stream->Ops.Seek(stream->Data, 0, 2);
    const int64_t length = stream->Ops.Tell(stream->Data);
    const int64_t from = length > 2 * kMaxPage ? length - 2 * kMaxPage : 0;
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    char* window = ogg_sync_buffer(&sync, static_cast<long>(length - from));
    size_t got = 0;
    if (window != nullptr && stream->Ops.Seek(stream->Data, from, 0) == 0)
        got = stream->Ops.Read(window, 1, static_cast<size_t>(length - from), stream->Data);
    stream->Ops.Seek(stream->Data, here, 0);
    OggTail* tail = nullptr;
    if (window != nullptr && got > 0) {
        ogg_sync_wrote(&sync, static_cast<long>(got));
        // Whole pages (and bytes that are no page) are passed over; what is left is the start
        // of a page that the stream cuts.
        ogg_page page;
        long step;
        int64_t at = 0;
        while ((step = ogg_sync_pageseek(&sync, &page)) != 0) at += step < 0 ? -step : step;
        const unsigned char* p = reinterpret_cast<const unsigned char*>(window) + at;
        const int64_t left = static_cast<int64_t>(got) - at;
        if (left >= 27 && std::memcmp(p, "OggS", 4) == 0 && left >= 27 + p[26] &&
            static_cast<long>(p[14] | p[15] << 8 | p[16] << 16 | static_cast<uint32_t>(p[17]) << 24) == serial) {
            const int segments = p[26];
            const unsigned char* lacing = p + 27;
            const int64_t bodyBytes = left - 27 - segments;
            // Packets that end inside the bytes there are.
            int count = 0, ends[256], starts[256];
            int64_t offset = 0, start = 0;
            bool skipFirst = (p[5] & 1) != 0;
            for (int i = 0; i < segments; ++i) {
                offset += lacing[i];
                if (lacing[i] == 255) continue;
                if (offset > bodyBytes) break;
                if (skipFirst) skipFirst = false;
                else if (offset > start) {
                    starts[count] = static_cast<int>(start);
                    ends[count++] = static_cast<int>(offset);
                }
                start = offset;
            }
            if (count > 0) {
                const size_t bytes = static_cast<size_t>(ends[count - 1] - starts[0]);
                tail = static_cast<OggTail*>(VQ_ALLOC(sizeof(OggTail) + bytes));
                if (tail != nullptr) {
                    std::memset(tail, 0, sizeof(OggTail));
                    tail->Count = count;
                    std::memcpy(tail->Bytes, p + 27 + segments + starts[0], bytes);
                    for (int i = 0; i < count; ++i) tail->Offsets[i] = starts[i] - starts[0];
                    tail->Offsets[count] = ends[count - 1] - starts[0];
                }
            }
        }
    }
    ogg_sync_clear(&sync);
    return tail;
}

// vorbisfile's decode states (its own numbering): opened, link chosen, decoder ready.
constexpr int kVorbisfileOpened = 2, kVorbisfileInitSet = 4;

// Makes vorbisfile's decoder ready for a packet of the current link; false when it cannot be.
bool OggReadyDecoder(OggVorbis_File* file)
{
    if (file->ready_state >= kVorbisfileOpened && file->ready_state < kVorbisfileInitSet) {
        // No packet decoded since the last seek (or all the sound is in the tail): set the
        // decoder up as vorbisfile does before its first packet; ov_clear and its next seek
        // clear it again.
        if (vorbis_synthesis_init(&file->vd, ov_info(file, -1)) != 0) return false;
        vorbis_block_init(&file->vd, &file->vb);
        file->ready_state = kVorbisfileInitSet;
    }
    return file->ready_state == kVorbisfileInitSet;
}

// Hands the decoder the tail's next packet; false when none is left.
bool OggFeedTail(SOUND_CONVERT_OGG* ogg)
{
    OggTail* tail = ogg->Tail;
    if (!OggReadyDecoder(&ogg->File)) return false;
    while (tail->Next < tail->Count) {
        const int i = tail->Next++;
        ogg_packet packet{};
        packet.packet = tail->Bytes + tail->Offsets[i];
        packet.bytes = tail->Offsets[i + 1] - tail->Offsets[i];
        packet.packetno = ogg->File.vd.sequence + 1;
        packet.granulepos = -1;
        if (vorbis_synthesis(&ogg->File.vb, &packet) == 0 &&
            vorbis_synthesis_blockin(&ogg->File.vd, &ogg->File.vb) == 0)
            return true;
    }
    return false;
}

// Stands the decoder at the end of vorbisfile's pages, ready for the tail's first packet.
void OggRewindTail(SOUND_CONVERT_OGG* ogg)
{
    ov_pcm_seek(&ogg->File, ogg->PageFrames);
    ogg->Tail->Next = 0;
    ogg->Tail->Skip = 0;
    if (!OggReadyDecoder(&ogg->File)) return;
    float** pcm = nullptr;
    int n;
    while ((n = vorbis_synthesis_pcmout(&ogg->File.vd, &pcm)) > 0) vorbis_synthesis_read(&ogg->File.vd, n);
}

// Decodes the tail into the block buffer, as ov_read would (interleaved, little-endian, signed
// 16-bit or unsigned 8-bit); the frames given (0 at its end). Null buffer: counts only.
int64_t OggDecodeTail(SOUND_CONVERT_OGG* ogg, unsigned char* buffer, int channels)
{
    const int frameBytes = channels * ogg->BytesPerSample;
    for (;;) {
        float** pcm = nullptr;
        int n = vorbis_synthesis_pcmout(&ogg->File.vd, &pcm);
        if (n <= 0) {
            if (!OggFeedTail(ogg)) return 0;
            continue;
        }
        if (ogg->Tail->Skip > 0) {
            const int drop = ogg->Tail->Skip < n ? static_cast<int>(ogg->Tail->Skip) : n;
            vorbis_synthesis_read(&ogg->File.vd, drop);
            ogg->Tail->Skip -= drop;
            continue;
        }
        if (buffer == nullptr) {
            vorbis_synthesis_read(&ogg->File.vd, n);
            return n;
        }
        if (n > kBlockSize / frameBytes) n = kBlockSize / frameBytes;
        unsigned char* out = buffer;
        for (int f = 0; f < n; ++f)
            for (int c = 0; c < channels; ++c) {
                const float v = pcm[c][f];
                if (ogg->BytesPerSample == 1) {
                    int x = static_cast<int>(std::floor(v * 128.f + .5f));
                    x = x < -128 ? -128 : x > 127 ? 127 : x;
                    *out++ = static_cast<unsigned char>(x + 128);
                } else {
                    int x = static_cast<int>(std::floor(v * 32768.f + .5f));
                    x = x < -32768 ? -32768 : x > 32767 ? 32767 : x;
                    *out++ = static_cast<unsigned char>(x & 0xFF);
                    *out++ = static_cast<unsigned char>((x >> 8) & 0xFF);
                }
            }
        vorbis_synthesis_read(&ogg->File.vd, n);
        return n;
    }
}

// Looks for a cut last page and, when it holds complete packets, counts what they decode to.
void OggTakeTail(SOUND_CONVERT_OGG* ogg, READ_STREAM* stream)
{
    ogg->Tail = OggReadTail(stream, ov_serialnumber(&ogg->File, -1));
    if (ogg->Tail == nullptr) return;
    int64_t frames = 0, n;
    OggRewindTail(ogg);
    while ((n = OggDecodeTail(ogg, nullptr, 0)) > 0) frames += n;
    ogg->Tail->Frames = frames;
    ov_pcm_seek(&ogg->File, 0);
    ogg->Tail->Next = 0;
    ogg->Tail->Skip = 0;
    if (frames == 0) {
        VQ_FREE(ogg->Tail);
        ogg->Tail = nullptr;
    }
}

}  // namespace

int SoundConvert_Ogg_Open(SOUND_CONVERT_STATE* state)
{
    SOUND_CONVERT_OGG* ogg = Area(state);
    ogg->Opened = 0;
    ogg->Tail = nullptr;
    void* source = &state->Stream;
    if (state->VorbisfileChoice == 1) {
        if (ov_test_callbacks(source, &ogg->File, nullptr, 0, kCallbacks) != 0) return -1;
        if (ov_test_open(&ogg->File) != 0) {
            ov_clear(&ogg->File);
            return -1;
        }
    } else if (ov_open_callbacks(source, &ogg->File, nullptr, 0, kCallbacks) != 0) {
        return -1;
    }
    ogg->Opened = 1;
    ogg->Tail = nullptr;
    const vorbis_info* info = ov_info(&ogg->File, -1);
    const int bytesPerSample = state->OggBytesPerSample == 1 ? 1 : 2;
    ogg->BytesPerSample = bytesPerSample;
    ogg->PageFrames = ov_pcm_total(&ogg->File, -1);
    // A file cut inside a page still gives the complete packets of that page.
    if (info != nullptr && info->channels > 0 && info->rate > 0 && ogg->PageFrames >= 0 && ov_seekable(&ogg->File))
        OggTakeTail(ogg, &state->Stream);
    const int64_t frames = ogg->PageFrames + (ogg->Tail != nullptr ? ogg->Tail->Frames : 0);
    // A stream without an audio packet opens with no data. Mend: one without information, with
    // no length (vorbisfile's error for a stream it cannot measure), or one whose PCM would not
    // fit the 32-bit totals is refused: its size would come out negative or cut.
    if (info == nullptr || info->channels <= 0 || info->rate <= 0 || frames < 0 ||
        static_cast<int64_t>(frames) * info->channels * bytesPerSample > 0x7FFFFFFF) {
        SoundConvert_Ogg_Release(state);
        return -1;
    }
    std::memset(&state->Format, 0, sizeof state->Format);
    state->Format.wFormatTag = WAVE_FORMAT_PCM;
    state->Format.nChannels = static_cast<WORD>(info->channels);
    state->Format.nSamplesPerSec = static_cast<DWORD>(info->rate);
    state->Format.wBitsPerSample = static_cast<WORD>(bytesPerSample * 8);
    state->Format.nBlockAlign = static_cast<WORD>(bytesPerSample * info->channels);
    state->Format.nAvgBytesPerSec = static_cast<DWORD>(info->rate) * state->Format.nBlockAlign;
    state->Format.cbSize = 0;
    state->BlockSize = kBlockSize;
    state->DataSize = static_cast<int64_t>(frames) * info->channels * bytesPerSample;
    state->DecoderType = SOUND_CONVERT_DECODER_OGG;
    return 0;
}

int SoundConvert_Ogg_DecodeBlock(SOUND_CONVERT_STATE* state)
{
    SOUND_CONVERT_OGG* ogg = Area(state);
    for (;;) {
        int section = 0;
        const long got = ov_read(&ogg->File, reinterpret_cast<char*>(state->BlockBuffer), kBlockSize, 0,
                                 ogg->BytesPerSample, ogg->BytesPerSample == 1 ? 0 : 1, &section);
        if (got > 0) {
            state->BlockFill = static_cast<int>(got);
            return 0;
        }
        // After vorbisfile's last whole page, the packets of a cut last page.
        if (got == 0 && ogg->Tail != nullptr) {
            const int64_t frames = OggDecodeTail(ogg, state->BlockBuffer, state->Format.nChannels);
            if (frames <= 0) return -1;
            state->BlockFill = static_cast<int>(frames) * state->Format.nBlockAlign;
            return 0;
        }
        // A hole in the data reads on; the end or a decoding error ends the data.
        if (got != OV_HOLE) return -1;
    }
}

int SoundConvert_Ogg_Seek(SOUND_CONVERT_STATE* state, int sample)
{
    SOUND_CONVERT_OGG* ogg = Area(state);
    if (ogg->Tail != nullptr) {
        // Every seek starts the tail over; one into it decodes (and drops) up to the sample.
        if (sample > ogg->PageFrames) {
            OggRewindTail(ogg);
            ogg->Tail->Skip = sample - ogg->PageFrames;
        } else {
            ov_pcm_seek(&ogg->File, sample);
            ogg->Tail->Next = 0;
            ogg->Tail->Skip = 0;
        }
    } else {
        ov_pcm_seek(&ogg->File, sample);
    }
    state->BlockFill = 0;
    state->BlockOffset = 0;
    state->Position = static_cast<int64_t>(sample) * state->Format.nBlockAlign;
    return 0;
}

int64_t SoundConvert_Ogg_GetTotalBytes(SOUND_CONVERT_STATE* state)
{
    SOUND_CONVERT_OGG* ogg = Area(state);
    const ogg_int64_t frames = ov_pcm_total(&ogg->File, -1);
    if (frames < 0) return -1;
    const vorbis_info* info = ov_info(&ogg->File, -1);
    const int64_t tail = ogg->Tail != nullptr ? ogg->Tail->Frames : 0;
    return (static_cast<int64_t>(frames) + tail) * info->channels * ogg->BytesPerSample;
}

int SoundConvert_Ogg_Release(SOUND_CONVERT_STATE* state)
{
    SOUND_CONVERT_OGG* ogg = Area(state);
    if (ogg->Opened) {
        ov_clear(&ogg->File);
        ogg->Opened = 0;
    }
    if (ogg->Tail != nullptr) {
        VQ_FREE(ogg->Tail);
        ogg->Tail = nullptr;
    }
    return 0;
}

}  // namespace ViRez
