// Filter graphs of the Decoder: the picture path (scale and convert for the painter, or
// untouched for the OpenGL surface) and the sound path (tempo, volume, limiter, device format).
#include "core/config.h"
#include "player/decoder.h"
#include "player/ffmpeg.h"
#include "player/player.h"

namespace {
// Where the limiter holds the sound's peaks: a little under full scale, so that no sample
// reaches the ends of the 16-bit range however far the volume lifts a loud lesson (-0.45 dBFS).
constexpr double kLimiterCeiling = 0.95;

// Decimal text with up to 6 significant digits and no trailing zeros (1 -> "1", 1.5 -> "1.5").
QByteArray number(double v)
{
    return QByteArray::number(v, 'g', 6);
}

// Allocates a named filter instance or throws the given code.
AVFilterContext *allocFilter(AVFilterGraph *graph, const char *filter, const char *name, int code)
{
    AVFilterContext *ctx = avfilter_graph_alloc_filter(graph, avfilter_get_by_name(filter), name);
    if (!ctx)
        throw EX(code);
    return ctx;
}

void initFilter(AVFilterContext *ctx, const QByteArray &args, int code)
{
    const int r = avfilter_init_str(ctx, args.isNull() ? nullptr : args.constData());
    if (r < 0)
        throw EX(code, r);
}

void link(AVFilterContext *from, AVFilterContext *to, int code)
{
    const int r = avfilter_link(from, 0, to, 0);
    if (r < 0)
        throw EX(code, r);
}

// The channel mask FFmpeg uses by default for a number of channels (stereo 0x3, 5.1 0x3f).
quint64 defaultLayout(int channels)
{
    AVChannelLayout layout;
    av_channel_layout_default(&layout, channels);
    const quint64 mask = layout.order == AV_CHANNEL_ORDER_NATIVE ? layout.u.mask : 0;
    av_channel_layout_uninit(&layout);
    return mask;
}

// 8-bit planar YUV: what the GPU surface's shader takes, and what the painter path scales in
// (scaling straight into RGB is several times slower when enlarging; the conversion of a
// picture already at its final size takes the converter's fast path).
const QByteArray kPlanarYuv = QByteArrayLiteral("pix_fmts=yuv420p|yuvj420p|yuv422p|yuvj422p|yuv444p|yuvj444p");

const char *scaleFlags(int quality)
{
    switch (quality) {
    case 3:
        return "neighbor";
    case 2:
        return "bilinear";
    default:
        return "bicubic";
    }
}
} // namespace

void Decoder::buildVideoGraph()
{
    m_videoGraph = avfilter_graph_alloc();
    if (!m_videoGraph)
        throw EX(Error::VGraphAlloc);
    m_vin = allocFilter(m_videoGraph, "buffer", "vin", Error::VInAlloc);
    const QByteArray vinArgs = QStringLiteral("width=%1:height=%2:pix_fmt=%3:sar=%4/%5:time_base=%6/%7")
                                   .arg(m_videoCodec->width)
                                   .arg(m_videoCodec->height)
                                   .arg(int(m_videoCodec->pix_fmt))
                                   .arg(m_videoCodec->sample_aspect_ratio.num)
                                   .arg(m_videoCodec->sample_aspect_ratio.den)
                                   .arg(m_videoStream->time_base.num)
                                   .arg(m_videoStream->time_base.den)
                                   .toLatin1();
    initFilter(m_vin, vinArgs, Error::VInInit);
    m_vout = allocFilter(m_videoGraph, "buffersink", "vout", Error::VOutAlloc);
    initFilter(m_vout, QByteArray(), Error::VOutInit);
    const Config *config = m_config;
    m_painterPath = m_painterFrames.load();
    m_player->setPainterPath(m_painterPath);
    if (m_painterPath) {
        AVFilterContext *last = m_vin;
        // A picture stored sideways or upside down is turned before it is scaled to the area.
        const auto turn = [&](const char *filter, const char *name, const QByteArray &args) {
            AVFilterContext *f = allocFilter(m_videoGraph, filter, name, Error::VTurnAlloc);
            initFilter(f, args, Error::VTurnInit);
            link(last, f, Error::VLinkTurn);
            last = f;
        };
        if (m_geometry.rotation == 90)
            turn("transpose", "vturn", QByteArrayLiteral("dir=clock"));
        else if (m_geometry.rotation == 270)
            turn("transpose", "vturn", QByteArrayLiteral("dir=cclock"));
        else if (m_geometry.rotation == 180) {
            turn("hflip", "vturn", QByteArray());
            turn("vflip", "vturn2", QByteArray());
        }
        // The size is fitted here, with the shape of the pixels: the scaler's own aspect rule
        // counts pixels, which squeezes anamorphic pictures.
        const QSize size = pictureSize();
        AVFilterContext *scale = allocFilter(m_videoGraph, "scale", "vscale", Error::VScaleAlloc);
        const QByteArray scaleArgs = QStringLiteral("w=%1:h=%2:flags=%3")
                                         .arg(size.width())
                                         .arg(size.height())
                                         .arg(QLatin1String(scaleFlags(config->vquality.load())))
                                         .toLatin1();
        initFilter(scale, scaleArgs, Error::VScaleInit);
        // Pictures leave the graph in YUV at their final size; the painter surface converts
        // each to RGB as it draws it (RgbConverter).
        AVFilterContext *format = allocFilter(m_videoGraph, "format", "vformat", Error::VFormatAlloc);
        initFilter(format, kPlanarYuv, Error::VFormatInit);
        link(last, scale, last == m_vin ? Error::VLinkInScale : Error::VLinkTurn);
        link(scale, format, Error::VLinkScaleFormat);
        link(format, m_vout, Error::VLinkFormatOut);
        m_sizePending = false; // the graph was built at the current size
    } else if (!gpuTakes(m_videoCodec->pix_fmt)) {
        // The surface's shader takes 8-bit planar YUV; anything else (10-bit, packed, RGB) is
        // converted to the nearest such format here.
        AVFilterContext *convert = allocFilter(m_videoGraph, "format", "vconvert", Error::VConvertAlloc);
        initFilter(convert, kPlanarYuv, Error::VConvertInit);
        link(m_vin, convert, Error::VLinkConvert);
        link(convert, m_vout, Error::VLinkConvert);
    } else {
        link(m_vin, m_vout, Error::VLinkInOut);
    }
    const int r = avfilter_graph_config(m_videoGraph, nullptr);
    if (r < 0)
        throw EX(Error::VGraphConfig, r);
}

QSize Decoder::pictureSize() const
{
    const quint64 box = m_targetSize.load();
    return evenSize(m_geometry.fit(QSize(int(quint32(box >> 32)), int(quint32(box & 0xffffffffu)))));
}

QSize Decoder::evenSize(QSize size)
{
    // The converter to RGB has a fast path only for 4:2:0 pictures of even height, and the
    // scaler's is quicker for even widths too (an odd height costs five to forty times as
    // much): the picture loses at most one line and one column, and the surface centres it.
    if (size.width() > 2)
        size.setWidth(size.width() & ~1);
    if (size.height() > 2)
        size.setHeight(size.height() & ~1);
    return size;
}

bool Decoder::gpuTakes(int format)
{
    switch (format) {
    case AV_PIX_FMT_YUV420P:
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUV422P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUV444P:
    case AV_PIX_FMT_YUVJ444P:
        return true;
    default:
        return false;
    }
}

void Decoder::buildAudioGraph()
{
    m_audioGraph = avfilter_graph_alloc();
    if (!m_audioGraph)
        throw EX(Error::AGraphAlloc);
    m_ain = allocFilter(m_audioGraph, "abuffer", "ain", Error::AInAlloc);
    const char *sampleFormat = av_get_sample_fmt_name(m_audioCodec->sample_fmt);
    const QByteArray ainArgs = QStringLiteral("sample_rate=%1:sample_fmt=%2:channel_layout=0x%3:time_base=%4/%5")
                                   .arg(m_audioCodec->sample_rate)
                                   .arg(QLatin1String(sampleFormat ? sampleFormat : ""))
                                   .arg(defaultLayout(m_audioCodec->ch_layout.nb_channels), 0, 16)
                                   .arg(m_audioStream->time_base.num)
                                   .arg(m_audioStream->time_base.den)
                                   .toLatin1();
    initFilter(m_ain, ainArgs, Error::AInInit);
    AVFilterContext *tempo = allocFilter(m_audioGraph, "atempo", "atempo", Error::ATempoAlloc);
    m_graphSpeed = m_speed.load();
    initFilter(tempo, "tempo=" + number(m_graphSpeed), Error::ATempoInit);
    AVFilterContext *volume = allocFilter(m_audioGraph, "volume", "avolume", Error::AVolumeAlloc);
    initFilter(volume, "volume=" + number(m_gain.load()), Error::AVolumeInit);
    // The graph is built with the current speed and gain: nothing is pending for it.
    m_tempoPending = false;
    m_volumePending = false;

    const Player::Output out = Player::chooseOutput(*m_config, m_audioCodec->ch_layout.nb_channels);
    m_player->beginOutput(out.format, out.device);

    AVFilterContext *format = allocFilter(m_audioGraph, "aformat", "aformat", Error::AFormatAlloc);
    const QByteArray formatArgs = QStringLiteral("sample_rates=%1:sample_fmts=%2:channel_layouts=%3")
                                      .arg(out.format.sampleRate())
                                      .arg(QLatin1String(out.sampleName))
                                      .arg(defaultLayout(out.channels))
                                      .toLatin1();
    initFilter(format, formatArgs, Error::AFormatInit);
    // Gains above 1 lift a lesson mastered near full scale past it: a limiter (after the
    // volume) holds the peaks under it instead of the conversion clipping them. It works at
    // the device's rate and channels, since resampling or a downmix after it could push peaks
    // over again, so only the sample format is converted after it; its look-ahead delay is
    // taken back out (latency), so the sound keeps its times. It belongs to the volume step:
    // a failure here reports as the volume's.
    AVFilterContext *deviceLayout = allocFilter(m_audioGraph, "aformat", "alayout", Error::AVolumeAlloc);
    initFilter(deviceLayout,
               QStringLiteral("sample_rates=%1:channel_layouts=%2").arg(out.format.sampleRate()).arg(defaultLayout(out.channels)).toLatin1(),
               Error::AVolumeInit);
    AVFilterContext *limiter = allocFilter(m_audioGraph, "alimiter", "alimiter", Error::AVolumeAlloc);
    // level=0: without it the limiter raises everything by 1 / limit, back to full scale.
    initFilter(limiter, "limit=" + number(kLimiterCeiling) + ":level=0:latency=1", Error::AVolumeInit);
    m_aout = allocFilter(m_audioGraph, "abuffersink", "aout", Error::AOutAlloc);
    initFilter(m_aout, QByteArray(), Error::AOutInit);
    link(m_ain, tempo, Error::ALinkInTempo);
    link(tempo, volume, Error::ALinkTempoVolume);
    link(volume, deviceLayout, Error::ALinkVolumeFormat);
    link(deviceLayout, limiter, Error::ALinkVolumeFormat);
    link(limiter, format, Error::ALinkVolumeFormat);
    link(format, m_aout, Error::ALinkFormatOut);
    const int r = avfilter_graph_config(m_audioGraph, nullptr);
    if (r < 0)
        throw EX(Error::AGraphConfig, r);
}

void Decoder::sendCommands()
{
    if (m_sizePending.load() && m_videoGraph && m_painterPath) {
        m_sizePending = false;
        const QSize size = pictureSize();
        const QByteArray w = QByteArray::number(size.width());
        const QByteArray h = QByteArray::number(size.height());
        int r = avfilter_graph_send_command(m_videoGraph, "vscale", "w", w.constData(), nullptr, 0, 0);
        if (r < 0)
            throw EX(Error::CmdWidth, r);
        r = avfilter_graph_send_command(m_videoGraph, "vscale", "h", h.constData(), nullptr, 0, 0);
        if (r < 0)
            throw EX(Error::CmdHeight, r);
    }
    const bool tempo = m_tempoPending.exchange(false);
    const bool volume = m_volumePending.exchange(false);
    if (tempo && m_audioGraph) {
        const double speed = m_speed.load();
        const int r = avfilter_graph_send_command(m_audioGraph, "atempo", "tempo", number(speed).constData(), nullptr, 0, 0);
        if (r < 0)
            throw EX(Error::CmdTempo, r);
        m_graphSpeed = speed;
    }
    if (volume && m_audioGraph) {
        const int r = avfilter_graph_send_command(m_audioGraph, "avolume", "volume", number(m_gain.load()).constData(),
                                                  nullptr, 0, 0);
        if (r < 0)
            throw EX(Error::CmdVolume, r);
    }
}
