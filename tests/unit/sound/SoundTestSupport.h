// Sound files built in memory for the conversion tests, and a conversion state over them.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "file/VqFile.h"
#include "memory/VqMemory.h"
#include "sound/VqSoundConvert.h"

namespace soundtest {

using Bytes = std::vector<unsigned char>;

// 16-bit samples as the bytes of a little-endian stream.
inline Bytes AsBytes(const std::vector<int16_t>& v)
{
    Bytes b(v.size() * 2);
    std::memcpy(b.data(), v.data(), b.size());
    return b;
}

inline void PutU16(Bytes& b, uint32_t v)
{
    b.push_back(static_cast<unsigned char>(v));
    b.push_back(static_cast<unsigned char>(v >> 8));
}
inline void PutU32(Bytes& b, uint32_t v)
{
    PutU16(b, v & 0xFFFF);
    PutU16(b, v >> 16);
}
inline void PutChunk(Bytes& b, const char* id, const Bytes& body, int64_t declaredSize = -1)
{
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>(id[i]));
    PutU32(b, declaredSize < 0 ? static_cast<uint32_t>(body.size()) : static_cast<uint32_t>(declaredSize));
    b.insert(b.end(), body.begin(), body.end());
    if (body.size() & 1) b.push_back(0);
}
// The 16-byte fmt body (extra bytes appended by the caller when wanted).
inline Bytes FmtBody(int tag, int channels, int rate, int bits, int blockAlign = -1, int64_t bytesPerSecond = -1)
{
    Bytes b;
    const int align = blockAlign < 0 ? channels * bits / 8 : blockAlign;
    PutU16(b, tag);
    PutU16(b, channels);
    PutU32(b, rate);
    PutU32(b, bytesPerSecond < 0 ? static_cast<uint32_t>(rate * align) : static_cast<uint32_t>(bytesPerSecond));
    PutU16(b, align);
    PutU16(b, bits);
    return b;
}
// RIFF WAVE around the given chunks (already serialised).
inline Bytes Riff(const Bytes& chunks)
{
    Bytes b{'R', 'I', 'F', 'F'};
    PutU32(b, static_cast<uint32_t>(chunks.size() + 4));
    b.insert(b.end(), {'W', 'A', 'V', 'E'});
    b.insert(b.end(), chunks.begin(), chunks.end());
    return b;
}
// Mono Microsoft ADPCM in blocks of 9 bytes (6 samples) with the seven standard coefficient sets,
// at 8000 Hz unless told otherwise.
inline Bytes MsAdpcmWave(const Bytes& block, const char* before = nullptr, int rate = 8000)
{
    Bytes fmt = FmtBody(2, 1, rate, 4, 9, int64_t{rate} * 9 / 6);
    PutU16(fmt, 32);
    PutU16(fmt, 6);
    PutU16(fmt, 7);
    const int coefficients[7][2] = {{256, 0}, {512, -256}, {0, 0}, {192, 64}, {240, 0}, {460, -208}, {392, -232}};
    for (const auto& c : coefficients) {
        PutU16(fmt, static_cast<uint16_t>(c[0]));
        PutU16(fmt, static_cast<uint16_t>(c[1]));
    }
    Bytes chunks;
    if (before) PutChunk(chunks, before, Bytes{1, 2, 3, 4, 5});
    PutChunk(chunks, "fmt ", fmt);
    PutChunk(chunks, "data", block);
    return Riff(chunks);
}

inline Bytes PcmWave(int channels, int rate, const std::vector<int16_t>& samples)
{
    Bytes chunks;
    PutChunk(chunks, "fmt ", FmtBody(1, channels, rate, 16));
    Bytes data(samples.size() * 2);
    std::memcpy(data.data(), samples.data(), data.size());
    PutChunk(chunks, "data", data);
    return Riff(chunks);
}

// A conversion state over a byte block held by the fixture.
struct MemorySound {
    Bytes Data;
    ViRez::MEMORY_STREAM* Memory = nullptr;
    ViRez::READ_STREAM Stream{};
    ViRez::SOUND_CONVERT_STATE State{};

    explicit MemorySound(Bytes data) : Data(std::move(data))
    {
        Memory = ViRez::File_OpenMemoryStream(Data.data(), Data.size());
        Stream.Ops = *ViRez::File_GetMemoryStreamOps();
        Stream.Data = Memory;
    }
    ~MemorySound()
    {
        if (State.Initialized) ViRez::SoundConvert_Release(&State);
        if (Memory) ViRez::File_MemoryStream_Close(Memory);
    }
    int Setup(int offBits = 0, int oggBytes = 2, int choice = 0)
    {
        return ViRez::SoundConvert_Setup(&State, &Stream, offBits, oggBytes, choice);
    }
    // Everything left through SoundConvert_Read, in reads of the given size.
    Bytes ReadAll(int piece = 1000)
    {
        Bytes out;
        std::vector<unsigned char> buffer(static_cast<size_t>(piece));
        for (;;) {
            const int n = ViRez::SoundConvert_Read(&State, buffer.data(), piece);
            if (n <= 0) break;
            out.insert(out.end(), buffer.begin(), buffer.begin() + n);
        }
        return out;
    }
    Bytes DecodeAll(WAVEFORMATEX* format = nullptr)
    {
        WAVEFORMATEX f{};
        void* pcm = nullptr;
        int size = 0;
        if (ViRez::SoundConvert_DecodeAll(&State, &f, &pcm, &size) != 0) return {};
        Bytes out(static_cast<unsigned char*>(pcm), static_cast<unsigned char*>(pcm) + size);
        ViRez::Memory_Free(pcm);
        if (format) *format = f;
        return out;
    }
};

} // namespace soundtest
