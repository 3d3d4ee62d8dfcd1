// DirectMusic over the layer's MIDI sequencer: the loader makes segments from standard MIDI
// files (in memory or on disk) and caches them; a performance, started with InitAudio (which
// makes its DirectSound object), plays segments with their repeats through MIDI players into
// the sound output's mix (handed over in core/SequencerMix.h); the DirectMusic object lists the
// one output port.
#include "dmusic/DirectMusic.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "PlatformTest.h"
#include "PlatformWin32.h"
#include "core/ComClasses.h"
#include "core/MidiSequencer.h"
#include "core/SequencerMix.h"

namespace platform::dmusic {

namespace {

// The port's own identity ({5A1A5C6E-8F3B-4C57-9D41-0F6C2B7E91A3}: the layer's synthesiser).
constexpr GUID kPortGuid = {0x5A1A5C6E, 0x8F3B, 0x4C57, {0x9D, 0x41, 0x0F, 0x6C, 0x2B, 0x7E, 0x91, 0xA3}};
// Held as a char16_t array so that sizeof counts the terminator too: EnumPort copies sizeof bytes,
// and the name arrives terminated without a separate step.
constexpr char16_t kPortDescription[] = u"Software Synthesizer (FluidSynth, General MIDI)";
// Upper limit, inclusive, for the value of one global parameter kept by SetGlobalParam: 4096 bytes
// are stored, 4097 are refused with E_INVALIDARG.
constexpr DWORD kMaxGlobalParamBytes = 4096;

// Raised and lowered by the constructor and destructor of Object, so it covers each kind of object
// built on that template: segments, segment states, DirectMusic objects, performances and loaders.
// Objects held only by a loader's cache or a performance's state list count as well.
std::atomic<int> g_liveObjects{0};

// The playing state of every performance and the lists below; the mix takes it for each pass.
std::mutex g_lock;

class Segment;
class Performance;
std::vector<Segment*> g_segments;          // live segments, to recognise arguments without reading them
std::vector<Performance*> g_performances;  // live performances, likewise

template <class T> bool Contains(const std::vector<T*>& list, const T* p)
{
    // Compares addresses only, so a pointer to an object that is already gone can be looked up
    // without being read.
    return std::find(list.begin(), list.end(), p) != list.end();
}

// Whether an argument is one of the listed objects, found by address alone: the argument may be
// any pointer a caller hands in, and is never read.
template <class T> bool ContainsObject(const std::vector<T*>& list, const IUnknown* p)
{
    return std::any_of(list.begin(), list.end(), [&](T* x) { return static_cast<const IUnknown*>(x) == p; });
}

// A method this layer does not offer: the out pointer (when given) is cleared.
template <class T> HRESULT NotOffered(T** out)
{
    if (out != nullptr) *out = nullptr;
    return E_NOTIMPL;
}

// Reference counting shared by the objects.
template <class Interface> class Object : public Interface {
public:
    // A new object starts with one reference, which belongs to whoever made it. The factories
    // below depend on this: they ask for an interface, which adds the caller's reference, and then
    // drop the first one.
    Object() { ++g_liveObjects; }
    virtual ~Object() { --g_liveObjects; }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }

protected:
    // S_OK with a reference when iid is one of the object's interfaces (IUnknown always).
    HRESULT Answer(REFIID iid, void** object, std::initializer_list<const IID*> iids)
    {
        // The out pointer is cleared before the interface is looked for, so a caller that gets
        // E_NOINTERFACE sees null. Every accepted iid is answered with the same Interface pointer,
        // so an override may list only Interface itself and interfaces it derives from; an
        // interface from another branch would need its own cast.
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        bool match = IsEqualIID(iid, IID_IUnknown);
        for (const IID* known : iids) match = match || IsEqualIID(iid, *known);
        if (!match) return E_NOINTERFACE;
        AddRef();
        *object = static_cast<Interface*>(this);
        return S_OK;
    }

private:
    std::atomic<ULONG> references_{1};
};

// ---- Segments -------------------------------------------------------------------------------

class Segment final : public Object<IDirectMusicSegment8> {
public:
    explicit Segment(std::shared_ptr<const MidiSong> song) : song_(std::move(song))
    {
        // From here on the segment can be found by the address lookups in Download's callers,
        // PlaySegmentEx and StopEx. The constructor takes g_lock itself, so a segment must be made
        // while the lock is not held: std::mutex is not recursive.
        std::lock_guard<std::mutex> guard(g_lock);
        g_segments.push_back(this);
    }
    ~Segment() override
    {
        // The destructor takes g_lock, so code that might drop the last reference to a segment
        // must not hold the lock at that moment.
        std::lock_guard<std::mutex> guard(g_lock);
        std::erase(g_segments, this);
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        return Answer(iid, object, {&IID_IDirectMusicSegment, &IID_IDirectMusicSegment8});
    }
    HRESULT STDMETHODCALLTYPE GetLength(MUSIC_TIME*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetLength(MUSIC_TIME) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetRepeats(DWORD* repeats) override
    {
        if (repeats == nullptr) return E_POINTER;
        *repeats = repeats_.load();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetRepeats(DWORD repeats) override
    {
        // Takes effect at the next play: PlaySegmentEx reads the count once and the segment state
        // keeps its own copy, so a playing that is under way goes on with the old number. A count
        // of 2 means three passes through the song, the first and two repeats.
        repeats_ = repeats;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDefaultResolution(DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetDefaultResolution(DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTrack(REFGUID, DWORD, DWORD, IDirectMusicTrack**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTrackGroup(IDirectMusicTrack*, DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE InsertTrack(IDirectMusicTrack*, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RemoveTrack(IDirectMusicTrack*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE InitPlay(IDirectMusicSegmentState**, IDirectMusicPerformance*, DWORD) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetGraph(IDirectMusicGraph**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetGraph(IDirectMusicGraph*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE AddNotificationType(REFGUID) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RemoveNotificationType(REFGUID) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetParam(REFGUID, DWORD, DWORD, MUSIC_TIME, MUSIC_TIME*, void*) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetParam(REFGUID type, DWORD, DWORD, MUSIC_TIME, void* param) override
    {
        // A MIDI file's segment plays General MIDI instruments whatever this parameter says.
        if (IsEqualGUID(type, GUID_StandardMIDIFile)) return S_OK;
        // The two parameters are another way to the Download and Unload methods; param is itself
        // the performance's pointer, not the address of one. A null param therefore comes back as
        // E_POINTER from those methods.
        if (IsEqualGUID(type, GUID_Download)) return Download(static_cast<IUnknown*>(param));
        if (IsEqualGUID(type, GUID_Unload)) return Unload(static_cast<IUnknown*>(param));
        return DMUS_E_TYPE_UNSUPPORTED;
    }
    HRESULT STDMETHODCALLTYPE Clone(MUSIC_TIME, MUSIC_TIME, IDirectMusicSegment**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetStartPoint(MUSIC_TIME) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetStartPoint(MUSIC_TIME*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetLoopPoints(MUSIC_TIME, MUSIC_TIME) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetLoopPoints(MUSIC_TIME*, MUSIC_TIME*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetPChannelsUsed(DWORD, DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetTrackConfig(REFGUID, DWORD, DWORD, DWORD, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetAudioPathConfig(IUnknown**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Compose(MUSIC_TIME, IDirectMusicSegment*, IDirectMusicSegment*,
                                      IDirectMusicSegment**) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Download(IUnknown* path) override;
    HRESULT STDMETHODCALLTYPE Unload(IUnknown* path) override;

    // Hands out the shared pointer, so a segment state can hold the song by a count of its own.
    // The song is const from the segment's construction on, which lets several states read it at
    // the same time.
    const std::shared_ptr<const MidiSong>& Song() const { return song_; }
    // Under g_lock.
    bool IsDownloadedTo(const Performance* performance) const { return Contains(downloaded_, performance); }
    void MarkDownloaded(Performance* performance)
    {
        // A performance is entered once however often it is downloaded to. Downloads are not
        // counted: two calls to Download followed by one Unload leave the segment not downloaded.
        if (!Contains(downloaded_, performance)) downloaded_.push_back(performance);
    }
    void Forget(const Performance* performance) { std::erase(downloaded_, performance); }

private:
    const std::shared_ptr<const MidiSong> song_;
    std::atomic<DWORD> repeats_{0};
    // Plain addresses without references, used for comparison. The destructor of Performance calls
    // Forget on every live segment; without that, a later performance placed at the same address
    // would count as downloaded to.
    std::vector<Performance*> downloaded_;  // under g_lock
};

// ---- Segment states -------------------------------------------------------------------------

// One playing of a segment on a performance: its own player, its repeats still to come.
class SegmentState final : public Object<IDirectMusicSegmentState8> {
public:
    // Everything that decides how this playing runs is copied here: repeats and audibility do not
    // follow later calls on the segment. Unloading a segment while it plays therefore does not
    // silence it.
    SegmentState(Segment* segment, DWORD repeats, bool audible, bool secondary)
        : segment_(segment), song_(segment->Song()), repeats_(repeats), repeatsLeft_(repeats), audible_(audible),
          secondary_(secondary)
    {
        segment_->AddRef();
    }
    // Releasing the segment may destroy it, and its destructor takes g_lock, so a state whose last
    // reference goes must be released without the lock.
    ~SegmentState() override { segment_->Release(); }

    bool Start()
    {
        // Called once, before the state is put in the performance's list, so the mix never meets a
        // player that is still being opened. When Open fails nothing has been started, and the
        // caller drops the state.
        if (!player_.Open(song_.get())) return false;
        player_.Play(0, song_->EndSample);
        return true;
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        return Answer(iid, object, {&IID_IDirectMusicSegmentState, &IID_IDirectMusicSegmentState8});
    }
    HRESULT STDMETHODCALLTYPE GetRepeats(DWORD* repeats) override
    {
        if (repeats == nullptr) return E_POINTER;
        *repeats = repeats_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetSegment(IDirectMusicSegment** segment) override
    {
        if (segment == nullptr) return E_POINTER;
        // The caller receives a reference of its own and has to release it; the state's own
        // reference stays until the state is destroyed.
        segment_->AddRef();
        *segment = segment_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetStartTime(MUSIC_TIME*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetSeek(MUSIC_TIME*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetStartPoint(MUSIC_TIME* start) override
    {
        // Playing starts at the top of the song, as Start and each repeat in Mix pass 0 to the
        // player, so the start point is 0 for every state.
        if (start == nullptr) return E_POINTER;
        *start = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetTrackConfig(REFGUID, DWORD, DWORD, DWORD, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetObjectInPath(DWORD, DWORD, DWORD, REFGUID, DWORD, REFIID, void** made) override
    {
        return NotOffered(made);
    }

    // Under g_lock.
    const Segment* Of() const { return segment_; }
    bool Secondary() const { return secondary_; }
    bool Playing() const { return player_.Playing(); }
    void Halt() { player_.Halt(); }
    // Adds the state's frames; at each end a repeat starts again from the top in the same pass.
    void Mix(float* out, int frames, float gain)
    {
        // Counts the frames of this pass already filled. The buffer holds two floats per frame,
        // hence the offset of 2 * done. Say a pass asks for 1024 frames and Render returns 100
        // because the song ends there: with a repeat left, the player restarts and the next Render
        // writes 924 frames from out + 200, so no gap is heard between the passes.
        int done = 0;
        while (done < frames && player_.Playing()) {
            // A state whose instruments were not downloaded is rendered with gain 0 and not
            // skipped: it is silent, but its position moves on, its repeats are used up and
            // IsPlaying answers as for an audible one.
            done += player_.Render(out + 2 * done, frames - done, audible_ ? gain : 0.0f);
            if (!player_.AtEnd()) continue;
            // A piece without length ends at once, whatever its repeats.
            if (repeatsLeft_ == 0 || song_->EndSample == 0) break;
            // Counts down the repeats still to come, so repeats of 2 restart the song twice and
            // the third end leaves the loop. The infinite value is never decremented, since one
            // step down would turn it into an ordinary, finite count.
            if (repeatsLeft_ != DMUS_SEG_REPEAT_INFINITE) --repeatsLeft_;
            player_.Play(0, song_->EndSample);
        }
    }

private:
    Segment* const segment_;
    const std::shared_ptr<const MidiSong> song_;
    const DWORD repeats_;
    // Changed by Mix alone, which runs under g_lock; repeats_ keeps the original number for
    // GetRepeats.
    DWORD repeatsLeft_;
    const bool audible_;  // its instruments were downloaded to the performance
    const bool secondary_;
    // It is opened on a bare pointer to the song. Being declared after song_, it is destroyed
    // before it, so the song outlasts the player; keep this order of the members.
    MidiPlayer player_;
};

// ---- The DirectMusic object -----------------------------------------------------------------

class DirectMusicObject final : public Object<IDirectMusic8> {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        return Answer(iid, object, {&IID_IDirectMusic, &IID_IDirectMusic8});
    }
    HRESULT STDMETHODCALLTYPE EnumPort(DWORD index, LPDMUS_PORTCAPS caps) override
    {
        if (caps == nullptr) return E_POINTER;
        // The caller must fill in dwSize before the call; a structure of another size is refused
        // before anything is written to it.
        if (caps->dwSize != sizeof(DMUS_PORTCAPS)) return E_INVALIDARG;
        // There is one port, at index 0. S_FALSE for a higher index is what ends a caller's loop
        // over the ports, and it leaves the structure as it was.
        if (index > 0) return S_FALSE;
        *caps = DMUS_PORTCAPS{};
        // The assignment above cleared the whole structure, dwSize included, so the size has to be
        // put back.
        caps->dwSize = sizeof(DMUS_PORTCAPS);
        caps->dwFlags = DMUS_PC_SOFTWARESYNTH | DMUS_PC_DIRECTSOUND | DMUS_PC_SHAREABLE | DMUS_PC_AUDIOPATH;
        caps->guidPort = kPortGuid;
        caps->dwClass = DMUS_PC_OUTPUTCLASS;
        caps->dwType = DMUS_PORT_USER_MODE_SYNTH;
        caps->dwMaxChannelGroups = 1000;
        caps->dwMaxVoices = 256;
        caps->dwMaxAudioChannels = 2;
        caps->dwEffectFlags = DMUS_EFFECT_REVERB | DMUS_EFFECT_CHORUS;
        // The copy below uses the size of the source, so this check at compile time is what keeps
        // a longer description from running over the field.
        static_assert(sizeof(kPortDescription) <= sizeof(caps->wszDescription));
        std::memcpy(caps->wszDescription, kPortDescription, sizeof(kPortDescription));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE CreateMusicBuffer(DMUS_BUFFERDESC*, IDirectMusicBuffer** buffer, LPUNKNOWN) override
    {
        return NotOffered(buffer);
    }
    HRESULT STDMETHODCALLTYPE CreatePort(REFCLSID, DMUS_PORTPARAMS*, IDirectMusicPort** port, LPUNKNOWN) override
    {
        return NotOffered(port);
    }
    HRESULT STDMETHODCALLTYPE EnumMasterClock(DWORD, DMUS_CLOCKINFO*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetMasterClock(GUID*, IReferenceClock** clock) override { return NotOffered(clock); }
    HRESULT STDMETHODCALLTYPE SetMasterClock(REFGUID) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Activate(BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetDefaultPort(GUID* port) override
    {
        if (port == nullptr) return E_POINTER;
        *port = kPortGuid;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetDirectSound(LPDIRECTSOUND, HWND) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetExternalMasterClock(IReferenceClock*) override { return E_NOTIMPL; }
};

// ---- The performance ------------------------------------------------------------------------

void MixPerformances(float* out, int frames);

// A performance moves between two conditions, before and after InitAudio, told by initialised_.
// Playing, stopping and asking what plays need it initialised, while global parameters can be set
// and read in either condition. Its states are rendered through MixPerformances, which finds it in
// g_performances, so the object has no registration of its own with the mix.
class Performance final : public Object<IDirectMusicPerformance8> {
public:
    Performance()
    {
        std::lock_guard<std::mutex> guard(g_lock);
        g_performances.push_back(this);
    }
    ~Performance() override
    {
        // CloseDown comes before the lock is taken because it takes g_lock itself and releases
        // states, which may destroy segments that need the lock too. The segments' notes of this
        // performance are removed afterwards, in the same locked stretch that takes it off the
        // list, so neither the mix nor Download can find it from then on.
        CloseDown();
        std::lock_guard<std::mutex> guard(g_lock);
        std::erase(g_performances, this);
        for (Segment* segment : g_segments) segment->Forget(this);
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        return Answer(iid, object, {&IID_IDirectMusicPerformance, &IID_IDirectMusicPerformance8});
    }
    HRESULT STDMETHODCALLTYPE Init(IDirectMusic** music, LPDIRECTSOUND, HWND) override { return NotOffered(music); }
    HRESULT STDMETHODCALLTYPE PlaySegment(IDirectMusicSegment* segment, DWORD flags, LONGLONG startTime,
                                          IDirectMusicSegmentState** state) override
    {
        // A segment is passed on as a plain source object, with no transition, no state to replace
        // and no audio path, so both ways of playing share one set of rules.
        return PlaySegmentEx(segment, nullptr, nullptr, flags, startTime, state, nullptr, nullptr);
    }
    HRESULT STDMETHODCALLTYPE Stop(IDirectMusicSegment* segment, IDirectMusicSegmentState* state, MUSIC_TIME,
                                   DWORD) override
    {
        if (!initialised_) return DMUS_E_NOT_INIT;
        // The two arguments narrow the choice together: with both given, a state must be that
        // state and belong to that segment, and with both null every state is stopped. The time
        // and flags are not looked at, so the stop takes effect at once and not at a musical
        // boundary.
        StopWhere([&](const SegmentState* s) {
            return (segment == nullptr || s->Of() == segment) && (state == nullptr || s == state);
        });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetSegmentState(IDirectMusicSegmentState** state, MUSIC_TIME) override
    {
        return NotOffered(state);
    }
    HRESULT STDMETHODCALLTYPE SetPrepareTime(DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetPrepareTime(DWORD* milliseconds) override
    {
        if (milliseconds == nullptr) return E_POINTER;
        *milliseconds = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetBumperLength(DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetBumperLength(DWORD* milliseconds) override
    {
        if (milliseconds == nullptr) return E_POINTER;
        *milliseconds = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SendPMsg(DMUS_PMSG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE MusicToReferenceTime(MUSIC_TIME, REFERENCE_TIME*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ReferenceToMusicTime(REFERENCE_TIME, MUSIC_TIME*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE IsPlaying(IDirectMusicSegment* segment, IDirectMusicSegmentState* state) override
    {
        if (!initialised_) return DMUS_E_NOT_INIT;
        if (segment == nullptr && state == nullptr) return E_POINTER;
        std::lock_guard<std::mutex> guard(g_lock);
        // A state that has reached its end stays in the list until the next StopWhere, so being
        // listed is not enough and Playing is asked as well. With both arguments given, one state
        // has to satisfy both.
        for (const SegmentState* s : states_)
            if ((segment == nullptr || s->Of() == segment) && (state == nullptr || s == state) && s->Playing())
                return S_OK;
        return S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE GetTime(REFERENCE_TIME*, MUSIC_TIME*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE AllocPMsg(ULONG, DMUS_PMSG** message) override { return NotOffered(message); }
    HRESULT STDMETHODCALLTYPE FreePMsg(DMUS_PMSG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetGraph(IDirectMusicGraph** graph) override { return NotOffered(graph); }
    HRESULT STDMETHODCALLTYPE SetGraph(IDirectMusicGraph*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetNotificationHandle(HANDLE, REFERENCE_TIME) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetNotificationPMsg(DMUS_NOTIFICATION_PMSG** message) override
    {
        return NotOffered(message);
    }
    HRESULT STDMETHODCALLTYPE AddNotificationType(REFGUID) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RemoveNotificationType(REFGUID) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE AddPort(IDirectMusicPort*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RemovePort(IDirectMusicPort*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE AssignPChannelBlock(DWORD, IDirectMusicPort*, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE AssignPChannel(DWORD, IDirectMusicPort*, DWORD, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE PChannelInfo(DWORD, IDirectMusicPort**, DWORD*, DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DownloadInstrument(IDirectMusicInstrument*, DWORD, IDirectMusicDownloadedInstrument**,
                                                 DMUS_NOTERANGE*, DWORD, IDirectMusicPort**, DWORD*, DWORD*) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Invalidate(MUSIC_TIME, DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetParam(REFGUID, DWORD, DWORD, MUSIC_TIME, MUSIC_TIME*, void*) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetParam(REFGUID, DWORD, DWORD, MUSIC_TIME, void*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetGlobalParam(REFGUID type, void* param, DWORD size) override;
    HRESULT STDMETHODCALLTYPE SetGlobalParam(REFGUID type, void* param, DWORD size) override;
    HRESULT STDMETHODCALLTYPE GetLatencyTime(REFERENCE_TIME*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetQueueTime(REFERENCE_TIME*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE AdjustTime(REFERENCE_TIME) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CloseDown() override;
    HRESULT STDMETHODCALLTYPE GetResolvedTime(REFERENCE_TIME, REFERENCE_TIME*, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE MIDIToMusic(BYTE, DMUS_CHORD_KEY*, BYTE, BYTE, WORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE MusicToMIDI(WORD, DMUS_CHORD_KEY*, BYTE, BYTE, BYTE*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE TimeToRhythm(MUSIC_TIME, DMUS_TIMESIGNATURE*, WORD*, BYTE*, BYTE*, short*) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE RhythmToTime(WORD, BYTE, BYTE, short, DMUS_TIMESIGNATURE*, MUSIC_TIME*) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE InitAudio(IDirectMusic** music, IDirectSound** sound, HWND window, DWORD defaultPathType,
                                        DWORD pchannelCount, DWORD flags, DMUS_AUDIOPARAMS* params) override;
    HRESULT STDMETHODCALLTYPE PlaySegmentEx(IUnknown* source, WCHAR* segmentName, IUnknown* transition, DWORD flags,
                                            LONGLONG startTime, IDirectMusicSegmentState** state, IUnknown* from,
                                            IUnknown* audioPath) override;
    HRESULT STDMETHODCALLTYPE StopEx(IUnknown* object, LONGLONG, DWORD) override
    {
        if (!initialised_) return DMUS_E_NOT_INIT;
        // Unlike Stop, this takes an untyped object, so it is first checked against the live
        // segments and this performance's states. A live segment that is not playing here is still
        // known and gives S_OK; anything else gives E_INVALIDARG and stops nothing. Null stands
        // for everything.
        bool known = object == nullptr;
        {
            // The lock is held for the lookup only and given up before StopWhere, which locks the
            // same mutex again; holding it across that call would deadlock.
            std::lock_guard<std::mutex> guard(g_lock);
            known = known || ContainsObject(g_segments, object) || ContainsObject(states_, object);
        }
        if (!known) return E_INVALIDARG;
        StopWhere([&](const SegmentState* s) {
            return object == nullptr || static_cast<const IUnknown*>(s->Of()) == object ||
                   static_cast<const IUnknown*>(s) == object;
        });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ClonePMsg(DMUS_PMSG*, DMUS_PMSG** copy) override { return NotOffered(copy); }
    HRESULT STDMETHODCALLTYPE CreateAudioPath(IUnknown*, BOOL, IDirectMusicAudioPath** path) override
    {
        return NotOffered(path);
    }
    HRESULT STDMETHODCALLTYPE CreateStandardAudioPath(DWORD, DWORD, BOOL, IDirectMusicAudioPath** path) override
    {
        return NotOffered(path);
    }
    HRESULT STDMETHODCALLTYPE SetDefaultAudioPath(IDirectMusicAudioPath*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetDefaultAudioPath(IDirectMusicAudioPath** path) override { return NotOffered(path); }
    HRESULT STDMETHODCALLTYPE GetParamEx(REFGUID, DWORD, DWORD, DWORD, MUSIC_TIME, MUSIC_TIME*, void*) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetParamEx(REFGUID, DWORD, DWORD, DWORD, MUSIC_TIME, void*) override { return E_NOTIMPL; }

    // Under g_lock: every state's frames, at the master volume.
    void Mix(float* out, int frames)
    {
        // MixPerformances visits each live performance, also those before InitAudio or after
        // CloseDown, so this test is what keeps them out of the mix.
        if (!initialised_) return;
        for (SegmentState* state : states_)
            if (state->Playing()) state->Mix(out, frames, gain_);
    }

private:
    // Halts and lets go of the states `match` takes, and of those that ended.
    template <class Match> void StopWhere(Match match)
    {
        // States are gathered here under the lock and released after it. `match` runs with g_lock
        // held, so it may compare addresses and read a state but must not call anything that takes
        // the lock.
        std::vector<SegmentState*> gone;
        {
            std::lock_guard<std::mutex> guard(g_lock);
            for (SegmentState* s : states_) {
                // A state stays only when it is not matched and still plays. This is also how
                // finished states are cleared away: a call whose `match` takes nothing still drops
                // them.
                if (!match(s) && s->Playing()) continue;
                s->Halt();
                gone.push_back(s);
            }
            // Removes exactly the states gathered above, by looking them up in `gone` and not by
            // testing them again, so each one taken out of the list is released once.
            std::erase_if(states_, [&](SegmentState* s) { return Contains(gone, s); });
        }
        // Outside the lock: the last reference to a segment takes the lock in its destructor.
        for (SegmentState* s : gone) s->Release();
    }

    std::atomic<bool> initialised_{false};
    // One reference, taken in InitAudio and given back in CloseDown; the same goes for music_.
    // Null outside that span.
    IDirectSound* sound_ = nullptr;
    IDirectMusic8* music_ = nullptr;
    std::vector<SegmentState*> states_;  // under g_lock, one reference each
    LONG volume_ = 0;                    // hundredths of a decibel
    // Derived from volume_ by SetGlobalParam and kept ready so that the mix need not compute a
    // power at each pass. Whoever changes one must change the other; 0 and 1.0 belong together.
    float gain_ = 1.0f;                  // read by the mix under g_lock
    // When set, PlaySegmentEx marks a segment as downloaded just before playing it, so it is heard
    // without a call to Download.
    BOOL autoDownload_ = FALSE;
    struct GlobalParam {
        GUID Type;
        std::vector<BYTE> Value;
    };
    std::vector<GlobalParam> params_;  // the other global parameters, kept for GetGlobalParam
};

HRESULT Segment::Download(IUnknown* path)
{
    if (path == nullptr) return E_POINTER;
    std::lock_guard<std::mutex> guard(g_lock);
    // The argument is matched by address with the live performances, after each of them is
    // converted to IUnknown, so that like is compared with like. An object that is not a
    // performance, such as a segment, is answered with E_INVALIDARG.
    Performance* performance = nullptr;
    for (Performance* p : g_performances)
        if (static_cast<IUnknown*>(static_cast<IDirectMusicPerformance8*>(p)) == path) performance = p;
    if (performance == nullptr) return E_INVALIDARG;
    MarkDownloaded(performance);
    return S_OK;
}

HRESULT Segment::Unload(IUnknown* path)
{
    if (path == nullptr) return E_POINTER;
    std::lock_guard<std::mutex> guard(g_lock);
    // Succeeds for any live performance, even when the segment was never downloaded to it, as
    // Forget then finds nothing to remove.
    for (Performance* p : g_performances) {
        if (static_cast<IUnknown*>(static_cast<IDirectMusicPerformance8*>(p)) != path) continue;
        Forget(p);
        return S_OK;
    }
    return E_INVALIDARG;
}

HRESULT Performance::InitAudio(IDirectMusic** music, IDirectSound** sound, HWND window, DWORD defaultPathType, DWORD,
                               DWORD, DMUS_AUDIOPARAMS* params)
{
    // A second call is refused until CloseDown has run, so the references in sound_ and music_ are
    // not overwritten while they are held.
    if (initialised_) return DMUS_E_ALREADY_INITED;
    // Accepts 0, the shared stereo path, or a value in the range from DMUS_APATH_DYNAMIC_3D to
    // DMUS_APATH_DYNAMIC_STEREO. The type is checked but not stored.
    if (defaultPathType != 0 && defaultPathType != DMUS_APATH_SHARED_STEREOPLUSREVERB &&
        (defaultPathType < DMUS_APATH_DYNAMIC_3D || defaultPathType > DMUS_APATH_DYNAMIC_STEREO))
        return E_INVALIDARG;
    if (params != nullptr && params->dwSize != sizeof(DMUS_AUDIOPARAMS)) return E_INVALIDARG;

    // The DirectSound object: the caller's, or one made here, as any client makes it.
    IDirectSound* made = sound != nullptr ? *sound : nullptr;
    // The `sound` argument works in both directions. A non-null *sound is used as it is and gains
    // a reference for this performance, without being initialised again. If `sound` or *sound is
    // null, an object is made here and set up with the caller's window.
    if (made != nullptr) {
        made->AddRef();
    } else {
        const ComFactory factory = FindComClass(CLSID_DirectSound);
        if (factory == nullptr) return REGDB_E_CLASSNOTREG;
        HRESULT result = factory(nullptr, IID_IDirectSound, reinterpret_cast<void**>(&made));
        if (SUCCEEDED(result)) result = made->Initialize(nullptr);
        if (SUCCEEDED(result)) result = made->SetCooperativeLevel(window, DSSCL_PRIORITY);
        // Covers a failure in any of the three steps. `made` is still null if the factory gave no
        // object, hence the test before the release.
        if (FAILED(result)) {
            if (made != nullptr) made->Release();
            return result;
        }
    }
    // From here each failure gives back what was obtained so far, and the members and the caller's
    // pointers are set only once nothing more can fail. A failed InitAudio thus leaves the
    // performance as it was and can be tried again.
    auto* directMusic = new (std::nothrow) DirectMusicObject();
    if (directMusic == nullptr) {
        made->Release();
        return E_OUTOFMEMORY;
    }
    if (!SequencerMix_Add(&MixPerformances)) {
        directMusic->Release();
        made->Release();
        return E_FAIL;
    }
    sound_ = made;
    music_ = directMusic;
    // Hands the object back only if it was made here. The extra reference is the caller's; the
    // first one stays with sound_ until CloseDown.
    if (sound != nullptr && *sound == nullptr) {
        sound_->AddRef();
        *sound = sound_;
    }
    if (music != nullptr) {
        music_->AddRef();
        *music = music_;
    }
    if (params != nullptr) {
        // What the performance runs at: every feature asked for, the mixer's rate.
        params->dwValidData = DMUS_AUDIOPARAMS_FEATURES | DMUS_AUDIOPARAMS_VOICES | DMUS_AUDIOPARAMS_SAMPLERATE;
        // The caller's request is cut down to the known feature bits, while voices and sample rate
        // are overwritten whatever was asked for.
        params->dwFeatures &= DMUS_AUDIOF_ALL;
        params->dwVoices = 256;
        params->dwSampleRate = MIDI_RATE;
    }
    // Set last and under g_lock: the mix function is already registered at this point, and a pass
    // running now skips this performance until the flag is true.
    std::lock_guard<std::mutex> guard(g_lock);
    initialised_ = true;
    return S_OK;
}

HRESULT Performance::PlaySegmentEx(IUnknown* source, WCHAR*, IUnknown*, DWORD flags, LONGLONG,
                                   IDirectMusicSegmentState** state, IUnknown* from, IUnknown*)
{
    // Cleared before any check, so every failure below leaves the caller with a null state.
    if (state != nullptr) *state = nullptr;
    if (!initialised_) return DMUS_E_NOT_INIT;
    if (source == nullptr) return E_POINTER;
    Segment* segment = nullptr;
    bool audible = false;
    DWORD repeats = 0;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        for (Segment* s : g_segments)
            if (static_cast<IUnknown*>(static_cast<IDirectMusicSegment8*>(s)) == source) segment = s;
        if (segment == nullptr) return E_INVALIDARG;
        // Has to come before IsDownloadedTo, which otherwise would still answer no for a segment
        // played for the first time, and the state would be silent for its whole run.
        if (autoDownload_) segment->MarkDownloaded(this);
        audible = segment->IsDownloadedTo(this);
        segment->GetRepeats(&repeats);
        // Without this reference the segment could be destroyed between the end of the locked
        // stretch and the SegmentState constructor, which takes its own; StopWhere in between may
        // release the state that held the last one.
        segment->AddRef();  // held while the state is made outside the lock
    }
    // What this one replaces stops first (its synthesiser is then the spare the new one takes):
    // the state or segment named as `from`, and a primary segment ends the primary one playing.
    const bool secondary = (flags & DMUS_SEGF_SECONDARY) != 0;
    // Example: primary A and secondary B are playing. Playing C as primary ends A and leaves B;
    // playing D as secondary with `from` set to B ends B and leaves A; as secondary without `from`
    // it ends nothing that still plays. The stop is not undone if making or starting the new state
    // fails afterwards.
    StopWhere([&](const SegmentState* s) {
        return (from != nullptr &&
                (static_cast<const IUnknown*>(s) == from || static_cast<const IUnknown*>(s->Of()) == from)) ||
               (!secondary && !s->Secondary());
    });
    auto* made = new (std::nothrow) SegmentState(segment, repeats, audible, secondary);
    // The state holds its own reference by now, or was not made at all, so the temporary one is
    // dropped in both cases.
    segment->Release();
    if (made == nullptr) return E_OUTOFMEMORY;
    if (!made->Start()) {  // no synthesiser: the General MIDI font is missing
        made->Release();
        return E_FAIL;
    }
    {
        std::lock_guard<std::mutex> guard(g_lock);
        // The list takes over the reference the state was made with, and StopWhere later releases
        // it. From this moment the mix renders the state.
        states_.push_back(made);
    }
    if (state != nullptr) {
        made->AddRef();
        *state = made;
    }
    return S_OK;
}

HRESULT Performance::GetGlobalParam(REFGUID type, void* param, DWORD size)
{
    if (param == nullptr) return E_POINTER;
    if (IsEqualGUID(type, GUID_PerfMasterVolume) || IsEqualGUID(type, GUID_PerfAutoDownload)) {
        // Both built-in parameters are passed as one LONG, so a larger buffer is accepted and only
        // its first bytes are written.
        if (size < sizeof(LONG)) return E_INVALIDARG;
        const LONG value = IsEqualGUID(type, GUID_PerfMasterVolume) ? volume_ : autoDownload_;
        std::memcpy(param, &value, sizeof value);
        return S_OK;
    }
    std::lock_guard<std::mutex> guard(g_lock);
    for (const GlobalParam& p : params_) {
        if (!IsEqualGUID(p.Type, type)) continue;
        // The stored size is not reported to the caller: a buffer that is too small gets
        // E_INVALIDARG and stays untouched, and a larger one is filled only as far as the value
        // reaches.
        if (size < p.Value.size()) return E_INVALIDARG;
        std::memcpy(param, p.Value.data(), p.Value.size());
        return S_OK;
    }
    return DMUS_E_NOT_FOUND;
}

HRESULT Performance::SetGlobalParam(REFGUID type, void* param, DWORD size)
{
    if (param == nullptr) return E_POINTER;
    if (IsEqualGUID(type, GUID_PerfMasterVolume) || IsEqualGUID(type, GUID_PerfAutoDownload)) {
        if (size < sizeof(LONG)) return E_INVALIDARG;
        LONG value;
        // Copied bytewise because param is an untyped pointer that need not be aligned for a LONG.
        std::memcpy(&value, param, sizeof value);
        std::lock_guard<std::mutex> guard(g_lock);
        if (IsEqualGUID(type, GUID_PerfAutoDownload)) {
            // Any value other than 0 is stored as 1, so GetGlobalParam returns 1 after a 5 was
            // set.
            autoDownload_ = value != 0;
        } else {
            volume_ = std::clamp<LONG>(value, DMUS_VOLUME_MIN, DMUS_VOLUME_MAX);
            // Hundredths of a decibel become a linear amplitude factor: 10 to the power of dB /
            // 20, which is volume / 2000. A volume of 0 gives 1.0, -600 gives about 0.5 and -2000
            // gives 0.1. It is computed from the clamped volume, so the gain stays within the same
            // limits.
            gain_ = std::pow(10.0f, float(volume_) / 2000.0f);
        }
        return S_OK;
    }
    if (size == 0 || size > kMaxGlobalParamBytes) return E_INVALIDARG;
    const BYTE* bytes = static_cast<const BYTE*>(param);
    std::lock_guard<std::mutex> guard(g_lock);
    // Removing before adding leaves at most one entry for each type, so GetGlobalParam may stop at
    // the first match. The value is copied, and the caller's buffer is free to go after the call.
    std::erase_if(params_, [&](const GlobalParam& p) { return IsEqualGUID(p.Type, type); });
    params_.push_back(GlobalParam{type, std::vector<BYTE>(bytes, bytes + size)});
    return S_OK;
}

HRESULT Performance::CloseDown()
{
    // The states go first. Setting the flag under g_lock then waits for a mix pass that is under
    // way, and later passes skip the performance, so the sound object is released only after that.
    // Volume, automatic download and the stored parameters are kept and apply again after another
    // InitAudio. A repeated call finds null pointers and does nothing more.
    StopWhere([](const SegmentState*) { return true; });
    {
        std::lock_guard<std::mutex> guard(g_lock);
        initialised_ = false;
    }
    if (music_ != nullptr) music_->Release();
    if (sound_ != nullptr) sound_->Release();
    music_ = nullptr;
    sound_ = nullptr;
    return S_OK;
}

void MixPerformances(float* out, int frames)
{
    // This is the function InitAudio registers with the sequencer mix. It holds g_lock for the
    // whole pass, so a state cannot be halted or taken off its list halfway through being
    // rendered, and callers of Stop or PlaySegment wait for the pass to end.
    if (out == nullptr || frames <= 0) return;
    std::lock_guard<std::mutex> guard(g_lock);
    for (Performance* performance : g_performances) performance->Mix(out, frames);
}

// ---- The loader -----------------------------------------------------------------------------

// The text of a fixed-size name field, up to its terminator or its end.
std::u16string FieldText(const WCHAR* field, size_t units)
{
    // The length is tested before the unit is read, so a field filled to its last unit without a
    // terminator yields all of its units and nothing after it is touched.
    size_t n = 0;
    while (n < units && field[n] != 0) ++n;
    return std::u16string(field, n);
}

// Loading runs through GetObject in each case: LoadObjectFromFile only builds a descriptor and
// calls it. lock_ protects the cache and the search directory, and it is separate from g_lock; the
// methods never hold lock_ while a segment is made or released, so the two locks are not nested.
class Loader final : public Object<IDirectMusicLoader8> {
public:
    // Gives back the cache's references. Segments that a caller or a playing state still holds
    // live on without the loader; the class argument has no influence on what is cleared.
    ~Loader() override { ClearCache(GUID{}); }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        return Answer(iid, object, {&IID_IDirectMusicLoader, &IID_IDirectMusicLoader8});
    }
    HRESULT STDMETHODCALLTYPE GetObject(LPDMUS_OBJECTDESC desc, REFIID iid, LPVOID* object) override;
    HRESULT STDMETHODCALLTYPE SetObject(LPDMUS_OBJECTDESC) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetSearchDirectory(REFGUID, WCHAR* path, BOOL) override
    {
        if (path == nullptr) return E_POINTER;
        std::lock_guard<std::mutex> guard(lock_);
        // One directory serves all object classes, and a new call replaces it. It is used in
        // GetObject for names given without DMUS_OBJ_FULLPATH.
        directory_ = FieldText(path, MAX_PATH);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ScanDirectory(REFGUID, WCHAR*, WCHAR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CacheObject(IDirectMusicObject*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ReleaseObject(IDirectMusicObject* object) override
    {
        return ReleaseObjectByUnknown(reinterpret_cast<IUnknown*>(object));
    }
    HRESULT STDMETHODCALLTYPE ClearCache(REFGUID) override
    {
        std::vector<IUnknown*> cached;
        {
            std::lock_guard<std::mutex> guard(lock_);
            // The list is emptied by a swap under the lock, and the releases follow outside it,
            // where they may run segment destructors. The class is not looked at: every cached
            // object is let go.
            cached.swap(cache_);
        }
        for (IUnknown* object : cached) object->Release();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE EnableCache(REFGUID classId, BOOL enable) override
    {
        // The flag is cleared before the cache is emptied. Turning caching off for any class turns
        // it off for the whole loader; turning it on again affects later loads only.
        cacheOn_ = enable != FALSE;
        if (!cacheOn_) ClearCache(classId);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE EnumObject(REFGUID, DWORD, LPDMUS_OBJECTDESC) override { return E_NOTIMPL; }
    void STDMETHODCALLTYPE CollectGarbage() override {}
    HRESULT STDMETHODCALLTYPE ReleaseObjectByUnknown(IUnknown* object) override
    {
        if (object == nullptr) return E_POINTER;
        {
            std::lock_guard<std::mutex> guard(lock_);
            // Looks for the pointer by address, so an object that is not in the cache is answered
            // with S_FALSE and never called. When found, only the cache's reference is released;
            // the caller's own stays its responsibility.
            auto found = std::find(cache_.begin(), cache_.end(), object);
            if (found == cache_.end()) return S_FALSE;
            cache_.erase(found);
        }
        object->Release();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE LoadObjectFromFile(REFGUID classId, REFIID iid, WCHAR* path, void** object) override
    {
        if (object != nullptr) *object = nullptr;
        if (path == nullptr) return E_POINTER;
        DMUS_OBJECTDESC desc{};
        desc.dwSize = sizeof desc;
        // The path counts as complete, so the search directory is not put in front of it.
        desc.dwValidData = DMUS_OBJ_CLASS | DMUS_OBJ_FULLPATH;
        desc.guidClass = classId;
        const std::u16string text = FieldText(path, MAX_PATH);
        // The length must stay below the field's size, because the copy that follows moves the
        // terminator too. A path with no terminator within MAX_PATH units is read no further than
        // that.
        if (text.size() >= DMUS_MAX_FILENAME) return E_INVALIDARG;
        std::memcpy(desc.wszFileName, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
        return GetObject(&desc, iid, object);
    }

private:
    std::mutex lock_;
    // Keeps loaded segments alive after their callers release them, until ClearCache,
    // ReleaseObject, EnableCache with FALSE or the end of the loader.
    std::vector<IUnknown*> cache_;  // one reference each
    std::atomic<bool> cacheOn_{true};
    std::u16string directory_;
};

HRESULT Loader::GetObject(LPDMUS_OBJECTDESC desc, REFIID iid, LPVOID* object)
{
    if (object == nullptr || desc == nullptr) return E_POINTER;
    *object = nullptr;
    if (desc->dwSize != sizeof(DMUS_OBJECTDESC)) return E_INVALIDARG;
    if (!(desc->dwValidData & DMUS_OBJ_CLASS)) return DMUS_E_LOADER_NOCLASSID;
    if (!IsEqualGUID(desc->guidClass, CLSID_DirectMusicSegment)) return DMUS_E_LOADER_FORMATNOTSUPPORTED;

    // Holds the file's contents for the file branch and stays empty for the memory branch. It is
    // declared out here because `data` points into it until parsing is done.
    std::vector<uint8_t> bytes;
    const uint8_t* data = nullptr;
    size_t size = 0;
    // Memory wins when a descriptor carries both memory and a file name. The caller's bytes are
    // not copied first; they are read during this call by the parser.
    if (desc->dwValidData & DMUS_OBJ_MEMORY) {
        if (desc->pbMemData == nullptr || desc->llMemLength <= 0) return E_INVALIDARG;
        // Compared as a signed 64-bit number before the conversion to size_t, so a huge length is
        // refused and not cut to a smaller one.
        if (desc->llMemLength > LONGLONG(MIDI_MAX_FILE_BYTES)) return DMUS_E_UNSUPPORTED_STREAM;
        data = desc->pbMemData;
        size = static_cast<size_t>(desc->llMemLength);
    } else if (desc->dwValidData & (DMUS_OBJ_FILENAME | DMUS_OBJ_FULLPATH)) {
        std::u16string path = FieldText(desc->wszFileName, DMUS_MAX_FILENAME);
        if (!(desc->dwValidData & DMUS_OBJ_FULLPATH)) {
            std::lock_guard<std::mutex> guard(lock_);
            // With the directory Music and the name a.mid the file read is Music\a.mid. When no
            // directory was set, the name is used as given.
            if (!directory_.empty()) path = directory_ + u"\\" + path;
        }
        if (path.empty() || !Midi_ReadFile(path.c_str(), &bytes)) return DMUS_E_LOADER_FAILEDOPEN;
        data = bytes.data();
        size = bytes.size();
    } else {
        return DMUS_E_LOADER_NOFILENAME;
    }

    auto song = std::make_shared<MidiSong>();
    if (!Midi_ParseFile(data, size, song.get())) return DMUS_E_UNSUPPORTED_STREAM;
    auto* segment = new (std::nothrow) Segment(std::move(song));
    if (segment == nullptr) return E_OUTOFMEMORY;
    const HRESULT result = segment->QueryInterface(iid, object);
    // Two references exist after a successful query, the first from the construction and one for
    // the caller. With caching on, the first passes to the cache; otherwise the release at the end
    // drops it and leaves the caller's alone. After a failed query that same release destroys the
    // segment.
    if (SUCCEEDED(result) && cacheOn_) {
        std::lock_guard<std::mutex> guard(lock_);
        cache_.push_back(static_cast<IDirectMusicSegment8*>(segment));
        return result;  // the cache keeps the reference it was made with
    }
    segment->Release();
    return result;
}

bool Disabled(const char* library) { return PlatformTest::IsModuleDisabled(library); }

// Shared by the classes that can be built without arguments. A disabled library is reported as an
// unregistered class before aggregation is considered. The object starts with one reference, the
// query makes it two, and the release leaves the caller's one; if the query fails, the release
// brings the count to zero and the object is destroyed.
template <class T> HRESULT Make(const char* library, IUnknown* outer, REFIID iid, void** object)
{
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (Disabled(library)) return REGDB_E_CLASSNOTREG;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    T* made = new (std::nothrow) T();
    if (made == nullptr) return E_OUTOFMEMORY;
    const HRESULT result = made->QueryInterface(iid, object);
    made->Release();
    return result;
}

}  // namespace

HRESULT CreateLoader(IUnknown* outer, REFIID iid, void** object)
{
    return Make<Loader>("dmloader.dll", outer, iid, object);
}

HRESULT CreatePerformance(IUnknown* outer, REFIID iid, void** object)
{
    return Make<Performance>("dmime.dll", outer, iid, object);
}

HRESULT CreateSegment(IUnknown* outer, REFIID iid, void** object)
{
    // Follows the same steps as Make, written out because a Segment needs a song for its
    // constructor.
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (Disabled("dmime.dll")) return REGDB_E_CLASSNOTREG;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    // A segment made through COM holds nothing: it plays as a piece without length.
    auto* made = new (std::nothrow) Segment(std::make_shared<MidiSong>());
    if (made == nullptr) return E_OUTOFMEMORY;
    const HRESULT result = made->QueryInterface(iid, object);
    made->Release();
    return result;
}

HRESULT CreateDirectMusic(IUnknown* outer, REFIID iid, void** object)
{
    return Make<DirectMusicObject>("dmusic.dll", outer, iid, object);
}

}  // namespace platform::dmusic

// Counts over the whole process and is read without g_lock, so the number is a snapshot that other
// threads may be changing.
int PlatformTest::LiveDirectMusicObjectCount() { return platform::dmusic::g_liveObjects.load(); }
