// Filter graphs of a play job: the picture path (scale and convert for the painter, or
// untouched for the OpenGL surface) and the sound path (tempo, volume, limiter, device format).
#include "player/graphs.h"

#include "player/ex.h"
#include "player/ffmpeg.h"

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

// Frames enter a graph with their format unchecked and keep their own reference.
int feedSource(AVFilterContext *source, AVFrame *frame)
{
    return av_buffersrc_add_frame_flags(source, frame, AV_BUFFERSRC_FLAG_NO_CHECK_FORMAT | AV_BUFFERSRC_FLAG_KEEP_REF);
}

// The next frame out of a sink (the caller owns it), or null.
AVFrame *takeFrom(AVFilterContext *sink)
{
    AVFrame *out = av_frame_alloc();
    if (!out)
        return nullptr;
    if (av_buffersink_get_frame(sink, out) < 0) {
        av_frame_free(&out);
        return nullptr;
    }
    return out;
}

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

void PictureGraph::build(const AVCodecContext *codec, const AVStream *stream, const PictureGeometry &geometry,
                         bool painter, QSize size, int quality)
{
    m_graph = avfilter_graph_alloc();
    if (!m_graph)
        throw EX(Error::VGraphAlloc);
    m_in = allocFilter(m_graph, "buffer", "vin", Error::VInAlloc);
    const QByteArray vinArgs = QStringLiteral("width=%1:height=%2:pix_fmt=%3:sar=%4/%5:time_base=%6/%7")
                                   .arg(codec->width)
                                   .arg(codec->height)
                                   .arg(int(codec->pix_fmt))
                                   .arg(codec->sample_aspect_ratio.num)
                                   .arg(codec->sample_aspect_ratio.den)
                                   .arg(stream->time_base.num)
                                   .arg(stream->time_base.den)
                                   .toLatin1();
    initFilter(m_in, vinArgs, Error::VInInit);
    m_out = allocFilter(m_graph, "buffersink", "vout", Error::VOutAlloc);
    initFilter(m_out, QByteArray(), Error::VOutInit);
    m_painter = painter;
    if (m_painter) {
        AVFilterContext *last = m_in;
        // A picture stored sideways or upside down is turned before it is scaled to the area.
        const auto turn = [&](const char *filter, const char *name, const QByteArray &args) {
            AVFilterContext *f = allocFilter(m_graph, filter, name, Error::VTurnAlloc);
            initFilter(f, args, Error::VTurnInit);
            link(last, f, Error::VLinkTurn);
            last = f;
        };
        if (geometry.rotation == 90)
            turn("transpose", "vturn", QByteArrayLiteral("dir=clock"));
        else if (geometry.rotation == 270)
            turn("transpose", "vturn", QByteArrayLiteral("dir=cclock"));
        else if (geometry.rotation == 180) {
            turn("hflip", "vturn", QByteArray());
            turn("vflip", "vturn2", QByteArray());
        }
        // The size is fitted by the caller, with the shape of the pixels: the scaler's own
        // aspect rule counts pixels, which squeezes anamorphic pictures.
        AVFilterContext *scale = allocFilter(m_graph, "scale", "vscale", Error::VScaleAlloc);
        const QByteArray scaleArgs = QStringLiteral("w=%1:h=%2:flags=%3")
                                         .arg(size.width())
                                         .arg(size.height())
                                         .arg(QLatin1String(scaleFlags(quality)))
                                         .toLatin1();
        initFilter(scale, scaleArgs, Error::VScaleInit);
        // Pictures leave the graph in YUV at their final size; the painter surface converts
        // each to RGB as it draws it (RgbConverter).
        AVFilterContext *format = allocFilter(m_graph, "format", "vformat", Error::VFormatAlloc);
        initFilter(format, kPlanarYuv, Error::VFormatInit);
        link(last, scale, last == m_in ? Error::VLinkInScale : Error::VLinkTurn);
        link(scale, format, Error::VLinkScaleFormat);
        link(format, m_out, Error::VLinkFormatOut);
    } else if (!gpuTakes(codec->pix_fmt)) {
        // The surface's shader takes 8-bit planar YUV; anything else (10-bit, packed, RGB) is
        // converted to the nearest such format here.
        AVFilterContext *convert = allocFilter(m_graph, "format", "vconvert", Error::VConvertAlloc);
        initFilter(convert, kPlanarYuv, Error::VConvertInit);
        link(m_in, convert, Error::VLinkConvert);
        link(convert, m_out, Error::VLinkConvert);
    } else {
        link(m_in, m_out, Error::VLinkInOut);
    }
    const int r = avfilter_graph_config(m_graph, nullptr);
    if (r < 0)
        throw EX(Error::VGraphConfig, r);
}

void PictureGraph::resize(QSize size)
{
    const QByteArray w = QByteArray::number(size.width());
    const QByteArray h = QByteArray::number(size.height());
    int r = avfilter_graph_send_command(m_graph, "vscale", "w", w.constData(), nullptr, 0, 0);
    if (r < 0)
        throw EX(Error::CmdWidth, r);
    r = avfilter_graph_send_command(m_graph, "vscale", "h", h.constData(), nullptr, 0, 0);
    if (r < 0)
        throw EX(Error::CmdHeight, r);
}

AVFrame *PictureGraph::filter(AVFrame *frame)
{
    const int fr = feedSource(m_in, frame);
    if (fr < 0)
        throw EX(Error::VideoFeed, fr);
    return takeFrom(m_out);
}

void PictureGraph::free()
{
    avfilter_graph_free(&m_graph);
    m_in = m_out = nullptr;
}

bool PictureGraph::gpuTakes(int format)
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

void SoundGraph::build(const AVCodecContext *codec, const AVStream *stream, double speed, double gain,
                       const std::function<Player::Output(int channels)> &openOutput)
{
    m_graph = avfilter_graph_alloc();
    if (!m_graph)
        throw EX(Error::AGraphAlloc);
    m_in = allocFilter(m_graph, "abuffer", "ain", Error::AInAlloc);
    const char *sampleFormat = av_get_sample_fmt_name(codec->sample_fmt);
    const QByteArray ainArgs = QStringLiteral("sample_rate=%1:sample_fmt=%2:channel_layout=0x%3:time_base=%4/%5")
                                   .arg(codec->sample_rate)
                                   .arg(QLatin1String(sampleFormat ? sampleFormat : ""))
                                   .arg(defaultLayout(codec->ch_layout.nb_channels), 0, 16)
                                   .arg(stream->time_base.num)
                                   .arg(stream->time_base.den)
                                   .toLatin1();
    initFilter(m_in, ainArgs, Error::AInInit);
    AVFilterContext *tempo = allocFilter(m_graph, "atempo", "atempo", Error::ATempoAlloc);
    m_speed = speed;
    initFilter(tempo, "tempo=" + number(m_speed), Error::ATempoInit);
    AVFilterContext *volume = allocFilter(m_graph, "volume", "avolume", Error::AVolumeAlloc);
    initFilter(volume, "volume=" + number(gain), Error::AVolumeInit);

    const Player::Output out = openOutput(codec->ch_layout.nb_channels);

    AVFilterContext *format = allocFilter(m_graph, "aformat", "aformat", Error::AFormatAlloc);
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
    AVFilterContext *deviceLayout = allocFilter(m_graph, "aformat", "alayout", Error::AVolumeAlloc);
    initFilter(deviceLayout,
               QStringLiteral("sample_rates=%1:channel_layouts=%2").arg(out.format.sampleRate()).arg(defaultLayout(out.channels)).toLatin1(),
               Error::AVolumeInit);
    AVFilterContext *limiter = allocFilter(m_graph, "alimiter", "alimiter", Error::AVolumeAlloc);
    // level=0: without it the limiter raises everything by 1 / limit, back to full scale.
    initFilter(limiter, "limit=" + number(kLimiterCeiling) + ":level=0:latency=1", Error::AVolumeInit);
    m_out = allocFilter(m_graph, "abuffersink", "aout", Error::AOutAlloc);
    initFilter(m_out, QByteArray(), Error::AOutInit);
    link(m_in, tempo, Error::ALinkInTempo);
    link(tempo, volume, Error::ALinkTempoVolume);
    link(volume, deviceLayout, Error::ALinkVolumeFormat);
    link(deviceLayout, limiter, Error::ALinkVolumeFormat);
    link(limiter, format, Error::ALinkVolumeFormat);
    link(format, m_out, Error::ALinkFormatOut);
    const int r = avfilter_graph_config(m_graph, nullptr);
    if (r < 0)
        throw EX(Error::AGraphConfig, r);
}

void SoundGraph::setTempo(double speed)
{
    const int r = avfilter_graph_send_command(m_graph, "atempo", "tempo", number(speed).constData(), nullptr, 0, 0);
    if (r < 0)
        throw EX(Error::CmdTempo, r);
    m_speed = speed;
}

void SoundGraph::setVolume(double gain)
{
    const int r = avfilter_graph_send_command(m_graph, "avolume", "volume", number(gain).constData(), nullptr, 0, 0);
    if (r < 0)
        throw EX(Error::CmdVolume, r);
}

bool SoundGraph::feed(AVFrame *frame)
{
    return feedSource(m_in, frame) >= 0;
}

AVFrame *SoundGraph::take()
{
    return takeFrom(m_out);
}

void SoundGraph::free()
{
    avfilter_graph_free(&m_graph);
    m_in = m_out = nullptr;
}
