// The lesson a play job plays: opening its file and media, the resume, and the job's end.
#include "player/playback.h"

#include "core/config.h"
#include "core/playrequest.h"
#include "player/engine.h"
#include "player/ffmpeg.h"
#include "player/player.h"

#include <QThread>

namespace {
// Poll period while waiting for the player to show and play out everything decoded.
constexpr int kDrainPollMs = 10;
} // namespace

Playback::Playback(Engine *decoder, const Config *config, PlayControls *controls)
    : m_decoder(decoder)
    , m_config(config)
    , m_controls(controls)
    , m_input(config, this)
    , m_position(decoder)
    , m_limit(decoder, &m_input, &m_demuxer)
    , m_seekRing([decoder](double fraction) { emit decoder->Loading(fraction, QString()); })
{
}

void Playback::start(Player *player)
{
    m_player = player;
    m_input.start();
}

void Playback::shutdown()
{
    m_input.shutdown();
}

bool Playback::stopping() const
{
    // A stop counts for the job when it came after the job was queued, even if it landed
    // while the job was starting.
    return m_controls->stopRequested.load() || m_controls->stopCount.load() != m_jobStopCount;
}

void Playback::begin(unsigned stopCount)
{
    m_controls->seekPending = false;
    // A stop that came after this job was queued still applies to it: stopping() compares the
    // counts, so a stop landing between these lines is not undone by the reset.
    m_jobStopCount = stopCount;
    m_controls->stopRequested = false;
    m_input.begin();
    if (stopping())
        m_input.cancel();
    m_sound.reset();
    m_picture.reset();
    m_seekRing.reset();
    m_duration = -1;
    m_limit.reset();
    m_position.reset();
}

void Playback::openFile(const PlayRequest &request)
{
    m_outputLookup.start(m_player, m_config);
    m_input.open(request);
    m_input.waitReady();
}

void Playback::openMedia()
{
    m_demuxer.open(&m_input);
    m_input.setMediaDuration(m_demuxer.format()->duration);
    m_duration = m_demuxer.durationSeconds();
    // The last stream of each kind is the one played; only that one is opened, so no
    // decoder, graph or player start is left behind by an earlier one.
    AVStream *video = m_demuxer.pictureStream();
    AVStream *audio = m_demuxer.soundStream();
    // A lesson of sound alone shows its own cover while it is heard.
    if (m_demuxer.coverStream() && !video && audio) {
        const QImage cover = m_demuxer.cover();
        if (!cover.isNull())
            emit m_decoder->Cover(cover);
    }
    AVFormatContext *format = m_demuxer.format();
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        AVStream *s = format->streams[i];
        if (s == video)
            openPictures(s);
        else if (s == audio)
            openSound(s);
    }
    if (!m_sound.stream() && m_picture.stream())
        m_player->beginPictures();
    m_opened = true;
    m_input.setDemuxing(true);
}

void Playback::openPictures(AVStream *stream)
{
    m_picture.prepare(m_demuxer.format(), stream);
    const QSize shown = m_picture.geometry().display();
    emit m_decoder->Video(shown.width(), shown.height());
    const bool painter = m_controls->painterFrames.load();
    m_player->setPainterPath(painter);
    // The graph is built at the current size: nothing is pending for it.
    if (painter)
        m_controls->sizePending = false;
    m_picture.open(painter, m_controls->targetBox(), m_config->vquality.load());
}

void Playback::openSound(AVStream *stream)
{
    // The graph is built with the current speed and gain: nothing is pending for it.
    m_controls->tempoPending = false;
    m_controls->volumePending = false;
    m_sound.open(stream, m_controls->speed.load(), m_controls->gain.load(), [this](int channels) {
        const Player::Output out = m_outputLookup.take(m_player, *m_config, channels);
        m_player->beginOutput(out);
        return out;
    });
}

QSize Playback::shownSize() const
{
    return m_picture.isOpen() ? m_picture.geometry().display() : QSize(0, 0);
}

void Playback::resumeAt(int second)
{
    // A lesson resumes where it was left unless that point is not downloaded yet or lies in
    // the last stretch; the pending seek uses the mode the last user seek left.
    if (PositionReport::resumes(second, updatePlayableLimit(), m_duration.load())) {
        m_controls->seekTarget = second;
        if (second != 0)
            m_controls->seekPending = true;
    }
}

void Playback::run()
{
    if (!stopping())
        demuxLoop();
}

bool Playback::waitDrained()
{
    while (!m_player->drained() && m_player->isRunning() && !stopping()) {
        if (m_controls->seekPending.load())
            return false;
        updatePlayableLimit();
        QThread::msleep(kDrainPollMs);
    }
    return true;
}

void Playback::closeFile()
{
    m_input.close();
}

void Playback::endSeekRing(bool errorShown)
{
    // After an error the error view has taken the ring's place (and closing the ring would
    // close the error too).
    if (errorShown)
        m_seekRing.forget();
    m_seekRing.end();
}

void Playback::closeMedia()
{
    m_opened = false;
    m_outputLookup.forget();
    m_sound.close();
    m_picture.close();
    m_demuxer.close();
    m_input.forgetError();
}
