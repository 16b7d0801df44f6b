#pragma once
#include <QString>

// Every error code the program shows, in one list. Codes below 600 are the catalogue the
// error view knows by name; from 600 up they are playback failures whose detail is FFmpeg's
// negative error number. HTTP statuses above 500 from the lesson servers are reported as
// they come, so the 5xx names here are the ones the error view has a message for.
namespace Error {

enum Code : int {
    None = 0, // stopped on request, never reported
    UpdateAvailable = 1,
    Network = 3,
    AudioOutput = 4,
    ExamRequired = 5,
    FileOpen = 11,
    FileRead = 12,
    FileWrite = 13,
    DiskFull = 14,
    FileParse = 15,
    Offline = 18,
    CourseTooLarge = 19, // a refresh answer (or a stored course) over the limits of core/refresh.h
    ExamUnusable = 20,   // an exam whose questions the program cannot use (ExamItem::unusable)
    CourseMissing = 21,  // a queued lesson's course is no longer in the library: its folder is unknown
    UpdateRequired = 550,
    CourseUnknown = 561,
    LessonUnknown = 580,
    LessonNeedsUpdate = 581,
    LessonIncomplete = 582,
    DownloadExpired = 583,
    DownloadLimited = 584,

    FirstPlayback = 600,
    FormatAlloc = 600,
    IoAlloc = 601,
    OpenInput = 602,
    StreamInfo = 603,

    VideoNoDecoder = 610,
    VideoContext = 611,
    VideoParams = 612,
    VideoOpen = 613,
    VGraphAlloc = 614,
    VInAlloc = 615,
    VInInit = 616,
    VTurnAlloc = 617,   // the turn of a rotated picture (transpose, hflip/vflip)
    VTurnInit = 618,
    VLinkTurn = 619,
    VConvertAlloc = 620, // the GPU path's conversion of formats its shader does not take
    VConvertInit = 621,
    VLinkConvert = 622,
    VOutAlloc = 623,
    VOutInit = 624,
    VScaleAlloc = 625,
    VScaleInit = 626,
    VFormatInit = 627,
    VLinkInScale = 628,
    VLinkScaleFormat = 629,
    VLinkFormatOut = 630,
    VLinkInOut = 631,
    VGraphConfig = 632,

    AudioNoDecoder = 640,
    AudioContext = 641,
    AudioParams = 642,
    AudioOpen = 643,
    AGraphAlloc = 644,
    AInAlloc = 645,
    AInInit = 646,
    ATempoAlloc = 647,
    ATempoInit = 648,
    AVolumeAlloc = 649,
    AVolumeInit = 650,
    AFormatAlloc = 651,
    AFormatInit = 652,
    AOutAlloc = 653,
    AOutInit = 654,
    ALinkInTempo = 655,
    ALinkTempoVolume = 656,
    ALinkVolumeFormat = 657,
    ALinkFormatOut = 658,
    AGraphConfig = 659,

    CmdWidth = 702,
    CmdHeight = 703,
    CmdTempo = 704,
    CmdVolume = 705,
    ReadFrame = 706,
    VideoFeed = 713,
    VFormatAlloc = 716,
};

// The night download queue's entry state for a code that ends one of its lessons: the codes of
// this list under the small numbers the queue's entries and its night reports have always
// carried (1 to 4); a lesson server's status stays itself.
constexpr int queueState(int code)
{
    switch (code) {
    case DiskFull:
        return 1;
    case FileOpen:
        return 2;
    case FileWrite:
        return 3;
    case CourseMissing:
        return 4;
    default:
        return code;
    }
}

// Buttons of the error view, by bit of a catalogue row's mask.
enum Button : int {
    KeepBar = 1, // no button: keeps the bar for a row whose only button is help
    Support = 2,
    Retry = 4,
    Redownload = 8,
    GoToExam = 16,
    RetryCourse = 32,
};

// What the error view shows for a code: the message key (translated in the error view's
// context, with %1/%2 filled as the code's arguments say), the buttons, the help button's
// key and anchor, and whether the yellow (notice) icon is used.
struct Entry
{
    Code code;
    const char *message;  // untranslated key; null for codes shown by a generic row
    int mask;
    const char *help;     // help button key, null when the row has none
    const char *anchor;   // help page anchor; "%1" is filled as the message's first argument
    bool notice;
};

// The catalogue row of a code below 600, or null for a code without one.
const Entry *catalogue(int code);

} // namespace Error
