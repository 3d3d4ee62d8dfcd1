// MSACM32, the audio compression manager: conversion streams from a compressed wave format to
// PCM over the layer's codecs (PCM itself, IMA ADPCM, Microsoft ADPCM, MPEG Layer 3). The library
// reaches these through GetProcAddress on "msacm32.dll".
#pragma once

#include "PlatformMmreg.h"
#include "PlatformWinmm.h"

struct HACMDRIVER__;
typedef HACMDRIVER__* HACMDRIVER;
struct HACMSTREAM__;
typedef HACMSTREAM__* HACMSTREAM;
typedef HACMSTREAM* LPHACMSTREAM;
struct HACMOBJ__;
typedef HACMOBJ__* HACMOBJ;
typedef struct wavefilter_tag WAVEFILTER, *LPWAVEFILTER;

#define MMSYSERR_NOERROR 0u
#define MMSYSERR_ERROR 1u
#define MMSYSERR_INVALHANDLE 5u
#define MMSYSERR_NOMEM 7u
#define MMSYSERR_NOTSUPPORTED 8u
#define MMSYSERR_INVALFLAG 10u
#ifndef MMSYSERR_INVALPARAM
#define MMSYSERR_INVALPARAM 11u
#endif
#define ACMERR_BASE 512u
#define ACMERR_NOTPOSSIBLE (ACMERR_BASE + 0)
#define ACMERR_BUSY (ACMERR_BASE + 1)
#define ACMERR_UNPREPARED (ACMERR_BASE + 2)

#define ACM_METRIC_MAX_SIZE_FORMAT 50

#define ACM_FORMATSUGGESTF_WFORMATTAG 0x00010000u
#define ACM_FORMATSUGGESTF_NCHANNELS 0x00020000u
#define ACM_FORMATSUGGESTF_NSAMPLESPERSEC 0x00040000u
#define ACM_FORMATSUGGESTF_WBITSPERSAMPLE 0x00080000u

#define ACM_STREAMOPENF_QUERY 0x00000001u
#define ACM_STREAMOPENF_ASYNC 0x00000002u
#define ACM_STREAMOPENF_NONREALTIME 0x00000004u

#define ACM_STREAMSIZEF_SOURCE 0x00000000u
#define ACM_STREAMSIZEF_DESTINATION 0x00000001u

#define ACM_STREAMCONVERTF_BLOCKALIGN 0x00000004u
#define ACM_STREAMCONVERTF_START 0x00000010u
#define ACM_STREAMCONVERTF_END 0x00000020u

#define ACMSTREAMHEADER_STATUSF_DONE 0x00010000u
#define ACMSTREAMHEADER_STATUSF_PREPARED 0x00020000u
#define ACMSTREAMHEADER_STATUSF_INQUEUE 0x00100000u

typedef struct tACMSTREAMHEADER {
    DWORD cbStruct;
    DWORD fdwStatus;
    DWORD_PTR dwUser;
    BYTE* pbSrc;
    DWORD cbSrcLength;
    DWORD cbSrcLengthUsed;
    DWORD_PTR dwSrcUser;
    BYTE* pbDst;
    DWORD cbDstLength;
    DWORD cbDstLengthUsed;
    DWORD_PTR dwDstUser;
    DWORD dwReservedDriver[15];
} ACMSTREAMHEADER, *LPACMSTREAMHEADER;

// Fills dst (dstSize bytes) with a format src converts to: with WFORMATTAG set and a PCM tag in
// dst, PCM of src's channels and rate (16 bits for the compressed codecs). ACMERR_NOTPOSSIBLE
// when no codec takes src.
MMRESULT acmFormatSuggest(HACMDRIVER driver, LPWAVEFORMATEX src, LPWAVEFORMATEX dst, DWORD dstSize, DWORD flags);
// Opens a conversion stream from src to dst; ACMERR_NOTPOSSIBLE when no codec does it. With
// ACM_STREAMOPENF_QUERY only answers.
MMRESULT acmStreamOpen(LPHACMSTREAM stream, HACMDRIVER driver, LPWAVEFORMATEX src, LPWAVEFORMATEX dst,
                       LPWAVEFILTER filter, DWORD_PTR callback, DWORD_PTR instance, DWORD flags);
MMRESULT acmStreamClose(HACMSTREAM stream, DWORD flags);
// ACM_METRIC_MAX_SIZE_FORMAT: the largest format record of any codec (a DWORD).
MMRESULT acmMetrics(HACMOBJ object, UINT metric, LPVOID value);
MMRESULT acmStreamPrepareHeader(HACMSTREAM stream, LPACMSTREAMHEADER header, DWORD flags);
MMRESULT acmStreamUnprepareHeader(HACMSTREAM stream, LPACMSTREAMHEADER header, DWORD flags);
// Converts from pbSrc/cbSrcLength into pbDst/cbDstLength, setting the used lengths. With
// ACM_STREAMCONVERTF_BLOCKALIGN only whole source blocks are taken.
MMRESULT acmStreamConvert(HACMSTREAM stream, LPACMSTREAMHEADER header, DWORD flags);
// The output bytes for input bytes (ACM_STREAMSIZEF_SOURCE) or the other way round.
MMRESULT acmStreamSize(HACMSTREAM stream, DWORD input, LPDWORD output, DWORD flags);
