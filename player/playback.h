#pragma once
#include <QSize>
#include <QString>

#include <atomic>

#include "player/demuxer.h"
#include "player/lessoninput.h"
#include "player/outputlookup.h"
#include "player/playablelimit.h"
#include "player/playcontrols.h"
#include "player/positionreport.h"
#include "player/seekring.h"
#include "player/streamdecoders.h"

struct AVFrame;
struct AVStream;
struct PlayRequest;
class Config;
class Engine;
class Downloader;
class Player;

// The lesson a play job plays: its input, its demuxer with the packet queues, the two stream
// decoders with their graphs, the position it reports and the limit its download sets, and the
// loop that runs between them and the player. It speaks through the Engine's signals. Runs in the engine thread; the user-interface thread only
// reads the values marked so and cancels the input.
class Playback : private LessonInput::Listener, private StreamHost
{
public:
    Playback(Engine *decoder, const Config *config, PlayControls *controls);
    Playback(const Playback &) = delete;
    Playback &operator=(const Playback &) = delete;

    // UI thread, once: the player frames go to, and the Downloader (its own thread).
    void start(Player *player);
    // Deletes the Downloader (the Engine's destructor, after the engine thread has ended).
    void shutdown();
    Downloader *downloader() const { return m_input.downloader(); }
    // Any thread: ends every wait of the running job.
    void cancel() { m_input.cancel(); }

    // Engine thread, in a job's order. begin resets for a job queued with the stop count.
    void begin(unsigned stopCount);
    bool stopping() const;
    // The lesson file, its download and the wait for its first bytes (errors 11-14 and the
    // download's).
    void openFile(const PlayRequest &request);
    // The demuxer, the decoders and their graphs; starts the player (errors 600-659).
    void openMedia();
    // The size Started reports: the picture as seen, or 0 x 0 without pictures.
    QSize shownSize() const;
    bool hasSound() const { return m_sound.isOpen(); }
    // Starts at the resume second unless it is not playable yet or too near the end.
    void resumeAt(int second);
    // Until the end of the input has been shown and heard, an error or a stop.
    void run();
    // The job ends: the transfer stops, the file closes.
    void closeFile();
    // A seek cut short by the end of the job closes its ring, unless an error view took its place.
    void endSeekRing(bool errorShown);
    void closeMedia();

    // Written by the engine thread, read by the UI thread (position, seek limit).
    int position() const { return m_position.second(); }
    int duration() const { return m_duration.load(); }
    int playableLimit() const { return m_limit.value(); }
    bool opened() const { return m_opened.load(); }

private:
    void openPictures(AVStream *stream);
    void openSound(AVStream *stream);
    // The job's loop (playloop.cpp).
    void demuxLoop();
    void performSeek();
    // Decodes queued packets while the player has room for them; false when nothing was.
    bool decodeQueued();
    // Whether a decoder with room has no packet left, so the demuxer must read on.
    bool wantPackets();
    // What was read is decoded and heard before the input waits for more.
    void playOut();
    // Whether packets, or these frames of the player, are still to be played out (and nothing
    // holds or ends the play-out).
    bool leftToPlay(int frames);
    // At the end of the input: the frames the decoders still hold, then the player is told.
    void drainDecoders();
    // Waits until everything decoded was shown and heard; false when a seek came first.
    bool waitDrained();
    void sendCommands();
    int updatePlayableLimit() { return m_opened.load() ? m_limit.update(m_duration.load()) : m_limit.value(); }

    // The stream decoders' host.
    void pushFrame(AVFrame *frame) override;
    void soundAt(int second) override { m_position.soundAt(second); }
    void pictureAt(double seconds) override;
    void seekProgressed() override;
    void seekLanded() override { m_seekRing.end(); }
    bool interrupted() const override { return stopping() || m_controls->seekPending.load(); }
    double speed() const override { return m_controls->speed.load(); }
    Player &player() override { return *m_player; }
    // The input's listener (from inside its reads).
    void inputLoading(double fraction, const QString &text) override;
    void inputWaiting() override { updatePlayableLimit(); }
    bool inputSeekPending() const override { return m_controls->seekPending.load(); }
    bool inputUnplayed() override;
    bool inputPresenting() override;
    void inputHolds(bool on) override;
    // The player stands still for the bytes with every picture read shown: what was read has
    // played out as far as it can.
    bool heldForBytes();

    // The facade whose signals the job sends, the settings and the controls: set at
    // construction, used by the engine thread; all outlive it.
    Engine *const m_decoder;
    const Config *const m_config;
    PlayControls *const m_controls;
    // Set by start (UI thread) before the engine thread runs; lives as long as the Engine.
    Player *m_player = nullptr;

    // Written by the engine thread, read by the UI thread.
    std::atomic<int> m_duration{-1};
    std::atomic<bool> m_opened{false};

    // The input is cancelled from any thread; the rest is the engine thread's only (the
    // Downloader inside the input has its own thread).
    LessonInput m_input;
    Demuxer m_demuxer;
    SoundDecoder m_sound;
    PictureDecoder m_picture;
    // The second reported and the playable limit: written by the engine thread, read by the
    // UI thread.
    PositionReport m_position;
    PlayableLimit m_limit;

    // Started as the job opens its file, taken when it opens the sound.
    OutputLookup m_outputLookup;

    // Engine thread only.
    unsigned m_jobStopCount = 0; // the stop count the running job was queued with
    SeekRing m_seekRing;
};
