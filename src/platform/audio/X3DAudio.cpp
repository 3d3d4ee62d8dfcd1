// X3DAudio: the 3-D calculation for one emitter and one listener, for stereo output: distance
// curves, an equal-power azimuth pan, the listener's cone and Doppler.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "PlatformXAudio2.h"

namespace {

// Turns the positions, orientations and velocities of a listener and an emitter into output
// levels, filter and reverb coefficients and a Doppler factor. Initialisation packs the speaker
// setup into the caller's opaque handle, and each calculation copies it back out, so no state is
// kept between calls. Distance and angle are worked out first and always reported; the flags then
// choose which other results are written. Curves supply values by distance and the listener's cone
// scales volume and reverb by angle.
struct Instance {
    UINT channelMask;
    float speedOfSound;
    UINT channels;
};
static_assert(sizeof(Instance) <= X3DAUDIO_HANDLE_BYTESIZE);

struct Vec {
    float x, y, z;
};
Vec Of(const X3DAUDIO_VECTOR& v) { return {v.x, v.y, v.z}; }
Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec operator*(Vec a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float Dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec Cross(Vec a, Vec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

// Piecewise linear over the normalised distance; past the last point its value holds.
float Curve(const X3DAUDIO_DISTANCE_CURVE* curve, float distance, float fallback)
{
    // A missing or empty curve yields the caller's fallback, which differs by use.
    if (curve == nullptr || curve->pPoints == nullptr || curve->PointCount == 0) return fallback;
    const X3DAUDIO_DISTANCE_CURVE_POINT* p = curve->pPoints;
    if (distance <= p[0].Distance) return p[0].DSPSetting;
    for (UINT i = 1; i < curve->PointCount; ++i) {
        // Points must be in ascending distance, since the first one at or beyond the distance ends
        // the search. Between (0, 1) and (1, 0), a distance of 0.25 gives 0.75.
        if (distance <= p[i].Distance) {
            const float span = p[i].Distance - p[i - 1].Distance;
            const float t = span > 0.0f ? (distance - p[i - 1].Distance) / span : 1.0f;
            return p[i - 1].DSPSetting + (p[i].DSPSetting - p[i - 1].DSPSetting) * t;
        }
    }
    return p[curve->PointCount - 1].DSPSetting;
}

// Linear between the cone's inner and outer values by the angle off its front.
float ConeValue(const X3DAUDIO_CONE* cone, float angle, float inner, float outer)
{
    if (cone == nullptr) return 1.0f;
    // Cone angles are full widths while the angle is measured from the axis, hence the halves.
    // With an inner angle of 90 degrees and an outer of 180, 67.5 degrees off the front lies
    // midway between the two values.
    if (angle <= cone->InnerAngle * 0.5f) return inner;
    if (angle >= cone->OuterAngle * 0.5f) return outer;
    const float span = (cone->OuterAngle - cone->InnerAngle) * 0.5f;
    const float t = span > 0.0f ? (angle - cone->InnerAngle * 0.5f) / span : 1.0f;
    return inner + (outer - inner) * t;
}

} // namespace

HRESULT X3DAudioInitialize(UINT speakerChannelMask, float speedOfSound, X3DAUDIO_HANDLE instance)
{
    // Written as a negated comparison so that a NaN speed is refused too.
    if (instance == nullptr || speakerChannelMask == 0 || !(speedOfSound >= 1.0e-7f)) return E_INVALIDARG;
    Instance made{speakerChannelMask, speedOfSound, UINT(__builtin_popcount(speakerChannelMask))};
    std::memset(instance, 0, X3DAUDIO_HANDLE_BYTESIZE);
    std::memcpy(instance, &made, sizeof(made));
    return S_OK;
}

void X3DAudioCalculate(const X3DAUDIO_HANDLE instance, const X3DAUDIO_LISTENER* listener,
                       const X3DAUDIO_EMITTER* emitter, UINT flags, X3DAUDIO_DSP_SETTINGS* settings)
{
    if (instance == nullptr || listener == nullptr || emitter == nullptr || settings == nullptr) return;
    Instance self;
    std::memcpy(&self, instance, sizeof(self));
    const Vec toEmitter = Of(emitter->Position) - Of(listener->Position);
    const float distance = std::sqrt(Dot(toEmitter, toEmitter));
    // When both positions coincide the direction is zero, which centres the pan, instead of
    // dividing by zero.
    const Vec direction = distance > 1.0e-7f ? toEmitter * (1.0f / distance) : Vec{0, 0, 0};
    const float scaler = emitter->CurveDistanceScaler > 0.0f ? emitter->CurveDistanceScaler : 1.0f;
    // Curves are read in scaler units: a distance of 10 with a scaler of 5 is 2, where the default
    // volume is one half.
    const float normalised = distance / scaler;

    const Vec front = Of(listener->OrientFront);
    // Top cross front points right in left-handed axes: (0,1,0) and (0,0,1) give (1,0,0). Both
    // vectors are expected to be unit length and perpendicular, as nothing normalises them here.
    const Vec right = Cross(Of(listener->OrientTop), front);
    // Rounding can push the dot product just past 1, where acos would return NaN, so it is
    // clamped. The result is in radians, 0 to pi.
    const float angle = distance > 1.0e-7f ? std::acos(std::clamp(Dot(front, direction), -1.0f, 1.0f)) : 0.0f;
    settings->EmitterToListenerAngle = angle;
    settings->EmitterToListenerDistance = distance;

    if (flags & X3DAUDIO_CALCULATE_MATRIX && settings->pMatrixCoefficients != nullptr) {
        // Default curve: the inverse of the distance, full inside one scaler unit.
        float volume = Curve(emitter->pVolumeCurve, normalised, 1.0f / std::max(normalised, 1.0f));
        volume *= ConeValue(listener->pCone, angle, listener->pCone ? listener->pCone->InnerVolume : 1.0f,
                            listener->pCone ? listener->pCone->OuterVolume : 1.0f);
        // Inside the inner radius the source spreads towards both sides.
        float side = std::clamp(Dot(right, direction), -1.0f, 1.0f);
        if (emitter->InnerRadius > 0.0f && distance < emitter->InnerRadius) side *= distance / emitter->InnerRadius;
        // Maps side -1..1 to 0..pi/2. A centred source gets pi/4, about 0.707 on each side, and
        // the squares of both levels always add up to the squared volume.
        const float theta = (side + 1.0f) * 0.25f * X3DAUDIO_PI;
        const float left = std::cos(theta) * volume;
        const float rightLevel = std::sin(theta) * volume;
        const UINT sources = settings->SrcChannelCount;
        const UINT destinations = settings->DstChannelCount;
        // Clears the whole matrix first, so destinations not written below stay silent.
        std::fill_n(settings->pMatrixCoefficients, size_t(sources) * destinations, 0.0f);
        for (UINT s = 0; s < sources; ++s) {
            if (destinations == 1) {
                settings->pMatrixCoefficients[s] = volume;
                continue;
            }
            // One row per destination, each as wide as the source count; every source channel gets
            // the same pair of levels.
            settings->pMatrixCoefficients[0 * sources + s] = left;
            settings->pMatrixCoefficients[1 * sources + s] = rightLevel;
            // Row 3 is the low-frequency channel, so at least four destinations are needed.
            // Without its own curve it takes the full volume, unpanned.
            if (destinations > 3 && (flags & X3DAUDIO_CALCULATE_REDIRECT_TO_LFE))
                settings->pMatrixCoefficients[3 * sources + s] = Curve(emitter->pLFECurve, normalised, volume);
        }
    }
    if (flags & X3DAUDIO_CALCULATE_LPF_DIRECT) settings->LPFDirectCoefficient = Curve(emitter->pLPFDirectCurve, normalised, 1.0f);
    if (flags & X3DAUDIO_CALCULATE_LPF_REVERB) settings->LPFReverbCoefficient = Curve(emitter->pLPFReverbCurve, normalised, 1.0f);
    if (flags & X3DAUDIO_CALCULATE_REVERB) {
        float reverb = Curve(emitter->pReverbCurve, normalised, 1.0f);
        if (listener->pCone != nullptr)
            reverb *= ConeValue(listener->pCone, angle, listener->pCone->InnerReverb, listener->pCone->OuterReverb);
        settings->ReverbLevel = reverb;
    }
    if (flags & X3DAUDIO_CALCULATE_DOPPLER) {
        // Velocities along the line from the emitter to the listener, limited below the speed
        // of sound.
        const Vec towardsListener = direction * -1.0f;
        const float c = self.speedOfSound;
        const float scale = emitter->DopplerScaler;
        // Only the upper side is limited, which keeps the divisor c - e at half the speed of sound
        // or more.
        const float e = std::min(Dot(Of(emitter->Velocity), towardsListener) * scale, c * 0.5f);
        const float l = std::min(Dot(Of(listener->Velocity), towardsListener) * scale, c * 0.5f);
        settings->EmitterVelocityComponent = e;
        settings->ListenerVelocityComponent = l;
        // With c = 340, an emitter approaching at 34 gives 340 / 306, about 1.11; a listener
        // approaching at 34 has l = -34 and gives 1.1. The clamp allows an octave either way, and
        // coinciding positions give no shift.
        settings->DopplerFactor = distance > 1.0e-7f ? std::clamp((c - l) / (c - e), 0.5f, 2.0f) : 1.0f;
    }
}
