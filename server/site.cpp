/*
 * Builds the HTML pages of a small web site from the request path. sitePage matches the fixed
 * paths first, then splits what is left into segments: three that begin with "download" lead to
 * downloadPage, two lead to coursePage, and the rest get the 404 page. Page bodies are put into a
 * common frame by page() and turned into a Reply by html(). Nothing is remembered between calls:
 * course data comes from the ContentStore passed in, and the help texts are constant tables.
 */
#include "server/site.h"

#include <QStringList>

namespace {

// One help entry. The id becomes the HTML anchor of its section, so changing it breaks links such
// as errors#net3. The strings are read as Latin-1, so a character outside ASCII typed in a UTF-8
// source would come out garbled.
struct Topic {
    const char *id;
    const char *title;
    const char *text;
};

// The network error numbers the program shows (QNetworkReply::NetworkError) and what helps.
const Topic kNetworkTopics[] = {
    {"net1", "Connection refused (1)", "The server refused the connection. Check that no firewall blocks the program and try again later."},
    {"net2", "Connection closed (2)", "The server closed the connection early. A proxy or an unstable connection is the usual cause."},
    {"net3", "Host not found (3)", "The server name could not be resolved. Check your internet connection and DNS settings."},
    {"net4", "Time-out (4)", "The server did not answer in time. The connection may be slow or congested."},
    {"net5", "Cancelled (5)", "The request was cancelled before it finished."},
    {"net6", "Secure connection failed (6)", "The server's certificate could not be verified. Check the date and time of your computer; an intercepting proxy or antivirus can also cause this."},
    {"net7", "Temporary network failure (7)", "The network went away for a moment. Try again."},
    {"net8", "Network session failed (8)", "The network session could not be started."},
    {"net99", "Unknown network error (99)", "An unknown network error happened. Try again later."},
    {"net101", "Proxy refused (101)", "The proxy server refused the connection. Check the proxy settings."},
    {"net102", "Proxy closed (102)", "The proxy server closed the connection early."},
    {"net103", "Proxy not found (103)", "The proxy server could not be found."},
    {"net104", "Proxy time-out (104)", "The proxy server did not answer in time."},
    {"net105", "Proxy authentication (105)", "The proxy server needs a user name and password."},
    {"net199", "Unknown proxy error (199)", "The proxy server reported an error."},
    {"net201", "Access denied (201)", "The server denied access. Contact support."},
    {"net202", "Operation not permitted (202)", "The server does not permit this operation."},
    {"net203", "Not found (203)", "The server does not have this content."},
    {"net204", "Authentication required (204)", "The server asked for credentials."},
    {"net205", "Resend needed (205)", "The request had to be sent again."},
    {"net206", "Conflict (206)", "The request conflicts with the server's state."},
    {"net207", "Gone (207)", "The content is no longer available."},
    {"net299", "Unknown content error (299)", "The server reported an unknown content error."},
    {"net301", "Unknown protocol (301)", "The address uses an unknown protocol."},
    {"net302", "Invalid operation (302)", "The protocol does not support this operation."},
    {"net399", "Protocol failure (399)", "The server's answer could not be understood."},
    {"net401", "Server error (401)", "The server had an internal error. Try again later."},
    {"net402", "Not implemented (402)", "The server does not implement this request."},
    {"net403", "Service unavailable (403)", "The server is temporarily unavailable."},
    {"net499", "Unknown server error (499)", "The server reported an unknown error."},
};

// Shown on the errors page ahead of the network topics. Both tables share one page, so their ids
// must not overlap.
const Topic kFileTopics[] = {
    {"fopen", "The lesson file cannot be opened", "Check that the course folder exists and that you may write to it, or choose another storage location for the course."},
    {"fread", "The lesson file cannot be read", "The disk or the file may be damaged. Remove the file and download it again."},
    {"fwrite", "The lesson file cannot be written", "The disk may be full, removed or write-protected."},
    {"fspace", "Not enough free space", "Free space on the drive that holds the course folder, or move the course to another drive."},
    {"fparse", "The lesson file cannot be played", "The file is damaged. Remove it and download it again."},
};

const Topic kSettingsTopics[] = {
    {"aud-err", "Sound errors", "Choose another audio device or sample rate in the settings, check that the device is connected, and try again."},
    {"video", "Video output", "If the picture flickers or stays black, switch the graphics interface or turn off the GPU renderer."},
    {"low", "Low-complexity lessons", "On older computers the low-complexity variant of a lesson plays smoothly; turn it on here."},
    {"downloads", "Night downloads", "Set the hours in which lessons are downloaded ahead of time."},
};

const Topic kDownloadTopics[] = {
    {"window", "Download hours", "Queued lessons download only between the hours set in the settings."},
    {"e498", "Download refused (498)", "The server refused this download. Contact support."},
    {"e499", "Download refused (499)", "Your download allowance for this course is used up. Contact support."},
    {"errors", "Other errors", "Press \"Reset Errors\" to try failed downloads again."},
};

// Replaces the characters <, >, & and the double quote, but not the single quote; attributes
// filled with its result need double quotes around them.
QString escape(const QString &text) { return text.toHtmlEscaped(); }

// The title is escaped here, so callers pass it raw; the body is inserted as it is, so callers
// escape the texts they put into it. Both values go into one arg() call, which replaces in a
// single pass: a "%2" inside a title stays text instead of being taken for the body's place.
QString page(const QString &title, const QString &body)
{
    return QStringLiteral(
               "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>%1 - Veltorin</title>"
               "<style>body{font-family:sans-serif;max-width:48em;margin:2em auto;color:#333}"
               "h1{color:#409}section{border-top:1px dotted #999;padding:.5em 0}a{color:#61D}</style>"
               "</head><body><p><a href=\"/\">Veltorin</a> &middot; <a href=\"/player/\">Player</a> &middot; "
               "<a href=\"/player/help/\">Help</a></p><h1>%1</h1>\n%2\n</body></html>\n")
        .arg(escape(title), body);
}

// Takes the table by reference so that its length is deduced; a new row appears on the page
// without a count to update. Sections keep the order of the table.
template <size_t N>
QString topics(const Topic (&list)[N])
{
    QString out;
    for (const Topic &t : list) {
        out += QStringLiteral("<section id=\"%1\"><h2>%2</h2><p>%3</p></section>\n")
                   .arg(QLatin1String(t.id), escape(QLatin1String(t.title)), escape(QLatin1String(t.text)));
    }
    return out;
}

// toStdString() encodes as UTF-8, which is what the content type announces.
Reply html(int status, const QString &text)
{
    Reply r;
    r.status = status;
    r.contentType = "text/html; charset=utf-8";
    r.body = text.toStdString();
    return r;
}

// Malformed ids, unknown courses and unknown paths all get this same answer.
Reply notFound() { return html(404, page(QStringLiteral("Not found"), QStringLiteral("<p>There is no such page.</p>"))); }

// Expects exactly two parts, the lid and the cid in hex; sitePage checks the count, and at() must
// not be called beyond it.
Reply coursePage(const QStringList &parts, const ContentStore &content)
{
    // Checked before decoding because QByteArray::fromHex skips characters that are not hex
    // digits, so a mistyped id would otherwise turn into different bytes rather than fail.
    if (!ContentStore::isHex(parts.at(0), 24) || !ContentStore::isHex(parts.at(1), 24))
        return notFound();
    const auto course = content.find(QByteArray::fromHex(parts.at(0).toLatin1()), QByteArray::fromHex(parts.at(1).toLatin1()));
    if (!course)
        return notFound();
    // The course name goes into the title raw, since page() escapes it there, and is escaped
    // separately for the body.
    return html(200, page(QStringLiteral("Support: ") + course->name(),
                          QStringLiteral("<p>Questions about <b>%1</b>? Write to the course team and quote the course "
                                         "code <code>%2/%3</code>.</p><p>%4</p>")
                              .arg(escape(course->name()), course->lidHex, course->cidHex,
                                   course->info.value(QStringLiteral("desc")).toString())));
}

// Lists the lesson links of every course that has the given lid and whose access value equals the
// second part. Expects two parts, the path without its leading "download".
Reply downloadPage(const QStringList &parts, const ContentStore &content, const SiteNames &names)
{
    if (!ContentStore::isHex(parts.at(0), 24))
        return notFound();
    QString body;
    for (const auto &course : content.withLid(QByteArray::fromHex(parts.at(0).toLatin1()))) {
        // A wrong access value skips the course silently, so the visitor gets the same 404 as for
        // an unknown lid.
        if (course->access != parts.at(1))
            continue;
        // Added before the lessons are looked at, so a matching course without a downloadable
        // lesson still yields a page, with an empty list.
        body += QStringLiteral("<section id=\"%1\"><h2>%2</h2><ul>\n").arg(course->cidHex, escape(course->name()));
        for (const QJsonValue &v : course->data) {
            const QJsonObject e = v.toObject();
            const QString type = e.value(QStringLiteral("type")).toString();
            const QJsonArray size = e.value(QStringLiteral("size")).toArray();
            // Keeps video and audio entries with a non-zero stat and a positive first size.
            // Missing fields need no check of their own: an absent stat reads as 0, and at(0) on
            // an empty array gives an undefined value that reads as 0. Sizes are read as doubles
            // because toInt() returns 0 for a number beyond the int range, such as 3000000000.
            if ((type != QLatin1String("vid") && type != QLatin1String("aud")) || e.value(QStringLiteral("stat")).toInt() == 0
                || size.at(0).toDouble() <= 0)
                continue;
            // The address without its ending, shared by both variants: the normal file adds
            // ".velt" and the low-complexity one "L.velt".
            const QString base = QStringLiteral("https://dl0.%1/%2/%3/%4/%5")
                                     .arg(names.domain, course->lidHex, course->access, course->cidHex,
                                          e.value(QStringLiteral("_id")).toString().toLower());
            // The ampersands of the query are written as entities because the address stands
            // inside HTML; the browser requests them as plain ones.
            body += QStringLiteral("<li>%1: <a href=\"%2.velt?bytes=0&amp;r=0&amp;f=3&amp;v=24\">normal</a>")
                        .arg(escape(e.value(QStringLiteral("name")).toString()), base);
            // A missing or zero second size means no low-complexity link.
            if (size.at(1).toDouble() > 0)
                body += QStringLiteral(", <a href=\"%1L.velt?bytes=0&amp;r=0&amp;f=3&amp;v=24\">low complexity</a>").arg(base);
            body += QStringLiteral("</li>\n");
        }
        body += QStringLiteral("</ul></section>\n");
    }
    // Empty only when no course matched both the lid and the access value.
    if (body.isEmpty())
        return notFound();
    return html(200, page(QStringLiteral("Lesson downloads"), body));
}

} // namespace

// Paths are compared exactly, with case, and have to come without a query. The fixed pages must
// stay ahead of the splitting below: "/player/help" also has two segments and would be taken for a
// course, ending in a 404.
Reply sitePage(const QString &path, const ContentStore &content, const SiteNames &names)
{
    if (path == QLatin1String("/"))
        return html(200, page(QStringLiteral("Veltorin"),
                              QStringLiteral("<p>A player for online video courses: lessons that play while they "
                                             "download, night-time downloads and timed exams.</p>"
                                             "<p><a href=\"/player/#p1\">Download the player</a></p>")));
    // Both spellings get the page itself, without a redirect. Its links are absolute, so they lead
    // to the same place from either one.
    if (path == QLatin1String("/player/") || path == QLatin1String("/player"))
        return html(200, page(QStringLiteral("The player"),
                              QStringLiteral("<section id=\"p1\"><h2>Windows (64-bit)</h2><p>The newest version of the "
                                             "player for Windows.</p></section><p><a href=\"/player/help/\">Help pages</a></p>")));
    if (path == QLatin1String("/player/help/") || path == QLatin1String("/player/help"))
        return html(200, page(QStringLiteral("Help"),
                              QStringLiteral("<ul><li><a href=\"errors\">Errors</a></li><li><a href=\"setting\">Settings</a>"
                                             "</li><li><a href=\"downloads\">Downloads</a></li></ul>")));
    if (path == QLatin1String("/player/help/errors"))
        return html(200, page(QStringLiteral("Errors"), topics(kFileTopics) + topics(kNetworkTopics)));
    // The help index and the program's settings page both link to the form without the "s", so
    // that one has to keep working.
    if (path == QLatin1String("/player/help/settings") || path == QLatin1String("/player/help/setting"))
        return html(200, page(QStringLiteral("Settings"), topics(kSettingsTopics)));
    if (path == QLatin1String("/player/help/downloads"))
        return html(200, page(QStringLiteral("Downloads"), topics(kDownloadTopics)));

    // Dropping the leading slash avoids an empty first part, and a single trailing slash is
    // forgiven: "/download/x/y/" splits into download, x, y and an empty part, which is removed,
    // leaving three.
    QStringList parts = path.mid(1).split(QLatin1Char('/'));
    if (!parts.isEmpty() && parts.last().isEmpty())
        parts.removeLast();
    // The size is tested first, which keeps at(0) within the list even when no parts are left.
    if (parts.size() == 3 && parts.at(0) == QLatin1String("download"))
        return downloadPage(parts.mid(1), content, names);
    if (parts.size() == 2)
        return coursePage(parts, content);
    return notFound();
}
