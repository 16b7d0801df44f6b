#pragma once
#include <QObject>
#include <QString>

#include <functional>

class QJsonArray;
class QNetworkAccessManager;
class QUrl;

// Where the download server keeps a picture: DlUrl + "img/" + name, the name taken as it
// stands and encoded as QUrl encodes any path (space as %20, "+" kept, "%" as %25), so a
// server that matches the raw path finds the file by its own name.
QUrl pictureUrl(const QString &name);

// Fetches the pictures a course names into its data folder, once: a picture whose file
// exists is never fetched again, so a file only appears there once it is complete.
class PictureFetcher : public QObject
{
    Q_OBJECT
public:
    explicit PictureFetcher(QNetworkAccessManager *network, QObject *parent = nullptr);

    // The course folder whose data/ sub-folder receives the pictures.
    void setCourseFolder(const QString &folder) { m_folder = folder; }

    // Makes sure data/<name> exists; done runs exactly once: when the file is there, after a
    // failed download, or at once for an empty or unsafe name or an existing file.
    void fetchImage(const QString &name, std::function<void()> done = {});
    // Every picture named in a content array (nested items first), in parallel.
    void fetchItemImages(const QJsonArray &data);

private:
    QNetworkAccessManager *m_network;
    QString m_folder;
};
