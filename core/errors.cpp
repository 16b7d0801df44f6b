/*
 * Ties an error code to its message key, button mask and help link in a constant table, and finds
 * a row by code. The keys are stored untranslated, so a caller translates the row's text and fills
 * in %1 and %2 after the lookup. Nothing here changes at run time, so no setup has to come first.
 */
#include "core/errors.h"

#include <QtGlobal>

namespace Error {
namespace {
// The keys are translated by the error view (its context "MError").
const Entry kCatalogue[] = {
    {UpdateAvailable, QT_TRANSLATE_NOOP("MError", "App UpNew."), KeepBar, QT_TRANSLATE_NOOP("MError", "App DL"), "../#p%1", true},
    {Network, QT_TRANSLATE_NOOP("MError", "App Net %1."), KeepBar, QT_TRANSLATE_NOOP("MError", "Net Help"), "errors#net%1", false},
    {AudioOutput, QT_TRANSLATE_NOOP("MError", "App Aduio %1."), KeepBar, QT_TRANSLATE_NOOP("MError", "Err Help"), "settings#aud-err", false},
    {ExamRequired, QT_TRANSLATE_NOOP("MError", "App Exam."), GoToExam, nullptr, nullptr, false},
    {FileOpen, QT_TRANSLATE_NOOP("MError", "File Open %1."), KeepBar | Retry, QT_TRANSLATE_NOOP("MError", "Err Help"), "errors#fopen", false},
    {FileRead, QT_TRANSLATE_NOOP("MError", "File Read %1."), KeepBar | Retry, QT_TRANSLATE_NOOP("MError", "Err Help"), "errors#fread", false},
    {FileWrite, QT_TRANSLATE_NOOP("MError", "File Write %1."), KeepBar | Retry, QT_TRANSLATE_NOOP("MError", "Err Help"), "errors#fwrite", false},
    {DiskFull, QT_TRANSLATE_NOOP("MError", "File Space %1 < %2."), KeepBar | Retry, QT_TRANSLATE_NOOP("MError", "Err Help"), "errors#fspace", false},
    {FileParse, QT_TRANSLATE_NOOP("MError", "File Parse."), KeepBar | Retry | Redownload, QT_TRANSLATE_NOOP("MError", "Err Help"), "errors#fparse", false},
    {Offline, QT_TRANSLATE_NOOP("MError", "Lcn Offline %1."), RetryCourse, QT_TRANSLATE_NOOP("MError", "Net Help"), "errors#net%1", true},
    {CourseTooLarge, QT_TRANSLATE_NOOP("MError", "Lcn TooLarge."), Support, nullptr, nullptr, false},
    {ExamUnusable, QT_TRANSLATE_NOOP("MError", "Exam Unusable."), Support, nullptr, nullptr, false},
    {UpdateRequired, QT_TRANSLATE_NOOP("MError", "App UpReq."), KeepBar, QT_TRANSLATE_NOOP("MError", "App DL"), "../#p%1", false},
    {LessonUnknown, QT_TRANSLATE_NOOP("MError", "DL Unknown."), 0, nullptr, nullptr, false},
    {LessonNeedsUpdate, QT_TRANSLATE_NOOP("MError", "DL UpReq."), KeepBar, QT_TRANSLATE_NOOP("MError", "App DL"), "../#p%1", false},
    {LessonIncomplete, QT_TRANSLATE_NOOP("MError", "DL Incomplete."), 0, nullptr, nullptr, false},
    {DownloadExpired, QT_TRANSLATE_NOOP("MError", "DL Expired."), Support, nullptr, nullptr, false},
    {DownloadLimited, QT_TRANSLATE_NOOP("MError", "DL Limited."), Support, nullptr, nullptr, false},
};
} // namespace

// The pointer leads into the static table, so it stays valid for the whole run and must not be
// deleted. None, CourseUnknown and the playback codes from 600 up have no row, so test for null
// before reading a field.
const Entry *catalogue(int code)
{
    // Codes are compared rather than used as an index because they have gaps (5, then 11). If two
    // rows shared a code, the first would win.
    for (const Entry &entry : kCatalogue)
        if (entry.code == code)
            return &entry;
    return nullptr;
}

} // namespace Error
