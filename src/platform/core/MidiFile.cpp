// Standard MIDI files: read whole from disk; header, tracks, running status, tempo changes,
// merged into one list of channel messages timed in output samples.
#include "core/MidiSequencer.h"

#include <algorithm>
#include <cstring>

#include "PlatformKernel32.h"

namespace platform {

namespace {

// A cursor over one chunk's bytes. p never passes end: Byte checks before it moves, and code that
// steps p itself asks Has first, whose cast to an unsigned size relies on that.
struct Reader {
    const uint8_t* p;
    const uint8_t* end;
    bool Has(size_t n) const { return static_cast<size_t>(end - p) >= n; }
    bool Byte(uint8_t* v)
    {
        if (p >= end) return false;
        *v = *p++;
        return true;
    }
    // A variable-length number of at most four bytes.
    bool Number(uint32_t* v)
    {
        *v = 0;
        // Seven bits a byte, high group first, the top bit meaning that more follow: 0x81 0x48
        // gives 1 * 128 + 72 = 200. A fourth byte that still has the top bit set fails the read.
        for (int i = 0; i < 4; ++i) {
            uint8_t b;
            if (!Byte(&b)) return false;
            *v = (*v << 7) | (b & 0x7F);
            if (!(b & 0x80)) return true;
        }
        return false;
    }
};

// Neither helper checks bounds; the caller must have made sure of four or two bytes.
uint32_t Be32(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3]; }
uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

struct TickEvent {
    uint64_t Tick;
    uint32_t Order;  // keeps the file's order among equal ticks
    uint8_t Status, Data1, Data2;
};
struct Tempo {
    uint64_t Tick;
    uint32_t MicrosecondsPerQuarter;
};

// One track's events (channel messages and tempo changes); its length in ticks out.
void ReadTrack(Reader r, std::vector<TickEvent>* events, std::vector<Tempo>* tempos, uint64_t* length)
{
    uint64_t tick = 0;
    // The last channel status, 0 until there is one; a data byte in a status's place reuses it.
    uint8_t running = 0;
    for (;;) {
        uint32_t delta;
        uint8_t status;
        // Running out of bytes ends the track but keeps the events read so far.
        if (!r.Number(&delta) || !r.Byte(&status)) break;
        tick += delta;
        if (status == 0xFF) {
            uint8_t type;
            uint32_t size;
            if (!r.Byte(&type) || !r.Number(&size) || !r.Has(size)) break;
            // Three bytes, high first: 07 A1 20 is 500000 microseconds per quarter.
            if (type == 0x51 && size == 3) tempos->push_back({tick, (uint32_t(r.p[0]) << 16) | (r.p[1] << 8) | r.p[2]});
            r.p += size;
            // Left only after its delta was added, so silence before the end mark counts in the
            // track's length.
            if (type == 0x2F) break;
            continue;
        }
        if (status == 0xF0 || status == 0xF7) {
            uint32_t size;
            if (!r.Number(&size) || !r.Has(size)) break;
            r.p += size;
            continue;
        }
        uint8_t data1;
        if (status < 0x80) {
            if (running == 0) break;  // data without a status: the track is damaged here
            // The byte taken for a status was already the first data byte, so no other is read for
            // it.
            data1 = status;
            status = running;
        } else if (status >= 0xF0) {
            break;  // system messages have no place in a file
        } else {
            running = status;
            if (!r.Byte(&data1)) break;
        }
        uint8_t data2 = 0;
        const uint8_t kind = status & 0xF0;
        // Program change (0xC0) and channel pressure (0xD0) carry one data byte; reading a second
        // would swallow the next delta.
        if (kind != 0xC0 && kind != 0xD0 && !r.Byte(&data2)) break;
        events->push_back({tick, static_cast<uint32_t>(events->size()), status, static_cast<uint8_t>(data1 & 0x7F),
                           static_cast<uint8_t>(data2 & 0x7F)});
    }
    *length = tick;
}

} // namespace

bool Midi_ReadFile(const char16_t* path, std::vector<uint8_t>* bytes)
{
    bytes->clear();
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    uint8_t buffer[65536];
    DWORD got = 0;
    bool ok = true;
    // A successful read of 0 bytes is the end of the file, so an empty file returns true with no
    // bytes.
    while ((ok = ReadFile(file, buffer, sizeof buffer, &got, nullptr) != FALSE) && got > 0) {
        bytes->insert(bytes->end(), buffer, buffer + got);
        if (bytes->size() > MIDI_MAX_FILE_BYTES) {
            ok = false;
            break;
        }
    }
    CloseHandle(file);
    return ok;
}

// The song is cleared first and filled only after the last check, so it is empty whenever this
// returns false.
bool Midi_ParseFile(const uint8_t* data, size_t size, MidiSong* song)
{
    *song = MidiSong{};
    if (data == nullptr || size < 14 || std::memcmp(data, "MThd", 4) != 0) return false;
    const uint32_t headerSize = Be32(data + 4);
    // size is at least 14 here, so the subtraction can't wrap, and the first chunk's offset stays
    // within the data.
    if (headerSize < 6 || headerSize > size - 8) return false;
    const uint16_t format = Be16(data + 8);
    const uint16_t division = Be16(data + 12);
    if (format > 2 || division == 0) return false;

    std::vector<TickEvent> events;
    std::vector<Tempo> tempos;
    uint64_t lengthTicks = 0;
    size_t at = 8 + static_cast<size_t>(headerSize);
    while (size - at >= 8) {
        const uint32_t chunkSize = Be32(data + at + 4);
        const size_t body = at + 8;
        // Cutting the body to what is left lets a truncated last track still play, and keeps at
        // from passing size, on which the loop's unsigned subtraction depends.
        const size_t bodySize = std::min<size_t>(chunkSize, size - body);
        if (std::memcmp(data + at, "MTrk", 4) == 0) {
            uint64_t length = 0;
            ReadTrack(Reader{data + body, data + body + bodySize}, &events, &tempos, &length);
            lengthTicks = std::max(lengthTicks, length);
        }
        at = body + bodySize;
    }
    // Stable, so events at the same tick stay in file order, earlier tracks first.
    std::stable_sort(events.begin(), events.end(), [](const TickEvent& a, const TickEvent& b) { return a.Tick < b.Tick; });
    std::stable_sort(tempos.begin(), tempos.end(), [](const Tempo& a, const Tempo& b) { return a.Tick < b.Tick; });

    // Ticks to samples through the tempo map (SMPTE time: a fixed number of ticks per second).
    double samplesPerTick;
    const bool smpte = (division & 0x8000) != 0;
    if (smpte) {
        // The high byte is the negated frame rate: 0xE728 gives 256 - 231 = 25 frames of 40 ticks,
        // 1000 ticks a second.
        const int framesPerSecond = 256 - (division >> 8);
        const int ticksPerFrame = division & 0xFF;
        if (framesPerSecond <= 0 || ticksPerFrame == 0) return false;
        samplesPerTick = double(MIDI_RATE) / (double(framesPerSecond) * ticksPerFrame);
    } else {
        // Until the first tempo event a quarter lasts 500000 microseconds; with a division of 480
        // a tick is 1/960 second.
        samplesPerTick = 500000.0 * MIDI_RATE / (1e6 * division);
    }
    size_t nextTempo = 0;
    uint64_t baseTick = 0;
    double baseSample = 0;
    // Moves the tempo position forward only, so ticks must come in ascending order. With division
    // 480 and a tempo of 250000 at tick 480, tick 960 falls at 0.5 + 0.25 = 0.75 seconds.
    auto toSample = [&](uint64_t tick) {
        while (!smpte && nextTempo < tempos.size() && tempos[nextTempo].Tick <= tick) {
            baseSample += double(tempos[nextTempo].Tick - baseTick) * samplesPerTick;
            baseTick = tempos[nextTempo].Tick;
            samplesPerTick = double(tempos[nextTempo].MicrosecondsPerQuarter) * MIDI_RATE / (1e6 * division);
            ++nextTempo;
        }
        const double sample = baseSample + double(tick - baseTick) * samplesPerTick;
        // Rounds to the nearest sample; the limit keeps the value within 64 bits, beyond which the
        // cast is undefined.
        return sample < 1.8e19 ? static_cast<uint64_t>(sample + 0.5) : UINT64_MAX / 2;
    };
    song->Events.reserve(events.size());
    for (const TickEvent& e : events) song->Events.push_back({toSample(e.Tick), e.Status, e.Data1, e.Data2});
    // Must come after the events: the longest track's length is no earlier than any event's tick.
    song->EndSample = toSample(lengthTicks);
    return true;
}

} // namespace platform
