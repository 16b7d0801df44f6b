#pragma once
#include <QString>

// The engine's error object: thrown inside the engine, caught once by the play job and
// turned into the Decoder's Error signal. Code 0 means "stopped on request" and is never
// reported.
class EX
{
public:
    explicit EX(int code, int detail = 0, const QString &text = QString()) : code(code), detail(detail), text(text) {}

    int code;
    int detail;   // FFmpeg result, QFileDevice::FileError, QAudio::Error or MiB, by code
    QString text; // empty except for the free-space error
};

// Codes raised by the engine (the error view owns their messages). HTTP statuses above 500
// from the lesson servers are reported as they are.
enum EngineError : int {
    ErrStopped = 0,
    ErrAudioOutput = 4,
    ErrFileOpen = 11,
    ErrFileRead = 12,
    ErrFileWrite = 13,
    ErrFileSpace = 14,

    ErrFormatAlloc = 600,
    ErrIoAlloc = 601,
    ErrOpenInput = 602,
    ErrStreamInfo = 603,

    ErrVideoNoDecoder = 610,
    ErrVideoContext = 611,
    ErrVideoParams = 612,
    ErrVideoOpen = 613,
    ErrVGraphAlloc = 614,
    ErrVInAlloc = 615,
    ErrVInInit = 616,
    ErrVOutAlloc = 623,
    ErrVOutInit = 624,
    ErrVScaleAlloc = 625,
    ErrVScaleInit = 626,
    ErrVFormatInit = 627,
    ErrVLinkInScale = 628,
    ErrVLinkScaleFormat = 629,
    ErrVLinkFormatOut = 630,
    ErrVLinkInOut = 631,
    ErrVGraphConfig = 632,

    ErrAudioNoDecoder = 640,
    ErrAudioContext = 641,
    ErrAudioParams = 642,
    ErrAudioOpen = 643,
    ErrAGraphAlloc = 644,
    ErrAInAlloc = 645,
    ErrAInInit = 646,
    ErrATempoAlloc = 647,
    ErrATempoInit = 648,
    ErrAVolumeAlloc = 649,
    ErrAVolumeInit = 650,
    ErrAFormatAlloc = 651,
    ErrAFormatInit = 652,
    ErrAOutAlloc = 653,
    ErrAOutInit = 654,
    ErrALinkInTempo = 655,
    ErrALinkTempoVolume = 656,
    ErrALinkVolumeFormat = 657,
    ErrALinkFormatOut = 658,
    ErrAGraphConfig = 659,

    ErrCmdWidth = 702,
    ErrCmdHeight = 703,
    ErrCmdTempo = 704,
    ErrCmdVolume = 705,
    ErrReadFrame = 706,
    ErrVideoFeed = 713,
    ErrVFormatAlloc = 716,
};
