#pragma once
#include <QFile>
#include <QString>

#include <atomic>
#include <cstdint>
#include <optional>

#include "player/ex.h"

struct PlayRequest;
class Config;
class Downloader;

// The lesson file of a play job and its transfer: the file on disk, the Downloader that
// completes it (and fetches its tail), and the reads the demuxer makes through the custom
// I/O context. A read blocks until its bytes are there or the input is cancelled (from any
// thread), or a seek is waiting; it never decodes. It is the only one that touches the file
// (the Downloader writes to it under its file lock).
class LessonInput
{
public:
    // What the input asks of the play job that reads it (engine thread, from inside reads).
    class Listener
    {
    public:
        // A wait for data: fraction in [0, 1) of it and the last download error; 1.0 when it ends.
        virtual void inputLoading(double fraction, const QString &text) = 0;
        // Called every poll of a wait, so what becomes playable is reported meanwhile.
        virtual void inputWaiting() = 0;
        // A seek is waiting to be performed: reads return AVERROR(EAGAIN) instead of waiting.
        virtual bool inputSeekPending() const = 0;
        // Something already read is still to be heard or seen: a read near the downloaded end
        // gives what is there and leaves the top-up wait until that has played out.
        virtual bool inputUnplayed() = 0;
        // Decoded sound or pictures are still being presented.
        virtual bool inputPresenting() = 0;
        // The lesson's bytes are being waited for (on) or came (off): the sound read ahead of
        // its pictures waits with them meanwhile.
        virtual void inputHolds(bool on) = 0;

    protected:
        ~Listener() = default;
    };

    // Size of the custom I/O buffer; reading closer than this to the downloaded end buffers first.
    static constexpr int kIoBufferSize = 131072;

    LessonInput(const Config *config, Listener *listener);
    ~LessonInput();
    LessonInput(const LessonInput &) = delete;
    LessonInput &operator=(const LessonInput &) = delete;

    // Once, on the user-interface thread: creates the Downloader (its own thread).
    void start();
    // Deletes the Downloader (the Engine's destructor, after the thread has ended).
    void shutdown();
    Downloader *downloader() const { return m_downloader; }

    // Any thread: ends every wait of the running job (reads return end of file).
    void cancel();
    bool cancelled() const { return m_cancelled.load(); }

    // Engine thread, per play job. begin clears the cancel mark; the caller renews it when a
    // stop came meanwhile.
    void begin();
    // Opens the lesson file (error 11) and starts its download when incomplete (error 14).
    void open(const PlayRequest &request);
    // Until the demuxer can be opened: the first bytes are on disk (errors of the download).
    void waitReady();
    // The demuxer is open: reads now serve the file and buffer near its downloaded end.
    void setDemuxing(bool demuxing) { m_demuxing = demuxing; }
    // The job's first picture (its first sound, without pictures) went to the player. Until
    // then a read near the downloaded end waits for its own bytes only, like the header's:
    // the first picture comes as soon as its packets are there, not after a top-up of the
    // lesson's next seconds.
    void setFirstOut();
    // The lesson's stated duration (AV_TIME_BASE units), which sizes the top-up.
    void setMediaDuration(int64_t duration) { m_mediaDuration = duration; }
    // While a seek is performed its reads belong to it: they are not cut short for it (an
    // error answer sticks to the I/O context, and the generic seek of a file without an index
    // retries it for ever), and nothing plays out first.
    void setSeeking(bool seeking) { m_seeking = seeking; }
    // End of the job: stops the transfer, closes the file (one it created and never wrote to
    // is removed).
    void close();

    // A read near the downloaded end asked for the top-up wait to follow once what was read
    // has played out; taking it clears it.
    bool takeTopUp();
    // The buffering wait: until the top-up has arrived, the input is cancelled or a seek waits.
    // Throws the download's error.
    void waitTopUp();
    // Rethrows a failure a read kept for the play job; forgetError drops it (a seek).
    void rethrowError();
    void forgetError() { m_error.reset(); }

    qint64 bytesPresent() const;
    qint64 expectedLength() const { return m_expectedLength; }
    bool complete() const { return bytesPresent() >= m_expectedLength; }

    // Callbacks of the custom I/O context; opaque is the LessonInput.
    static int readPacket(void *opaque, uint8_t *buffer, int size);
    static int64_t seekPacket(void *opaque, int64_t offset, int whence);

private:
    int read(uint8_t *buffer, int size);
    // read() while the input opens: serves the tail, waits for the bytes themselves only;
    // kReadOn means "read the file now".
    static constexpr int kReadOn = 1 << 30;
    int readWhileOpening(uint8_t *buffer, int size);
    // Until at least one byte at the read position is on disk (or the whole file is):
    // kReadOn, or what the read returns instead (cancelled, a seek waiting).
    int waitReadable();
    int readFile(uint8_t *buffer, int size);
    // How much more of the file a buffering wait asks for, by time at the lesson's bitrate.
    qint64 topUpBytes() const;
    // Whether a read is cut short for a seek still to be performed.
    bool seekCutsReads() const { return !m_seeking && m_listener->inputSeekPending(); }

    // The settings (pcache, read live by the engine thread); outlive the input.
    const Config *const m_config;
    // The play job; called on the engine thread only; outlives the input.
    Listener *const m_listener;
    // Created by start (UI thread), then used by the engine thread; lives until shutdown.
    Downloader *m_downloader = nullptr;
    // Set by cancel (any thread), cleared by begin (engine thread).
    std::atomic<bool> m_cancelled{false};

    // Engine thread only (the Downloader writes to it under its file lock).
    QFile m_file;
    // Engine thread only: the running job's input.
    bool m_createdFile = false;
    bool m_demuxing = false;
    bool m_firstOut = false;
    bool m_seeking = false;
    bool m_topUpWanted = false;
    qint64 m_readPosition = 0;
    qint64 m_expectedLength = 0;
    int64_t m_mediaDuration = 0;
    std::optional<EX> m_error; // a failure inside a read, for the play job
};
