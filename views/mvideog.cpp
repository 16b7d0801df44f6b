#include "views/mvideog.h"

#include <QOpenGLContext>

#include "player/geometry.h"
#include "player/rgb.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

#include <cstring>

namespace {
const char kVertexShader[] = "attribute vec4 vIn;attribute vec2 tIn;varying vec2 tOut;void main(void) {gl_Position = vIn;tOut = tIn;}";

// Corners in strip order: bottom left, bottom right, top left, top right.
const GLfloat kPositions[8] = {-1, -1, 1, -1, -1, 1, 1, 1};
// Where each corner reads the picture, for no turn and a clockwise turn of 90, 180 and 270
// degrees (the first row of each plane is the top of the picture).
const GLfloat kTexCoords[4][8] = {
    {0, 1, 1, 1, 0, 0, 1, 0},
    {1, 1, 1, 0, 0, 1, 0, 0},
    {1, 0, 0, 0, 1, 1, 0, 1},
    {0, 0, 0, 1, 1, 0, 1, 1},
};
} // namespace

MVideoG::MVideoG(QWidget *mainArea, int quality)
    : QOpenGLWidget(mainArea), m_quality(quality)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    lower(); // the bars stay above the picture
    setAutoFillBackground(false);
}

MVideoG::~MVideoG()
{
    // The textures go with the context; the frame is ours.
    av_frame_free(&m_frame);
}

void MVideoG::setGeometry(QPoint position, QSize size)
{
    move(position);
    resize(size);
}

void MVideoG::setShown(bool visible)
{
    setVisible(visible);
    paint(nullptr);
}

void MVideoG::paint(AVFrame *frame)
{
    av_frame_free(&m_frame);
    m_frame = frame;
    update();
}

MVideoG::Conversion MVideoG::conversion(const AVFrame *frame)
{
    // Luma weights of the colour matrix.
    double kr = 0.299, kb = 0.114; // BT.601
    switch (frame->colorspace) {
    case AVCOL_SPC_BT709:
        kr = 0.2126;
        kb = 0.0722;
        break;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL:
        kr = 0.2627;
        kb = 0.0593;
        break;
    case AVCOL_SPC_SMPTE240M:
        kr = 0.212;
        kb = 0.087;
        break;
    case AVCOL_SPC_UNSPECIFIED:
    case AVCOL_SPC_RESERVED:
        if (frame->width >= 1280 || frame->height > 576) { // HD that names no matrix
            kr = 0.2126;
            kb = 0.0722;
        }
        break;
    default: // BT.601 (BT470BG, SMPTE170M, FCC)
        break;
    }
    const double kg = 1.0 - kr - kb;
    const bool full = RgbConverter::fullRange(frame);
    // Texture values are code / 255: limited range puts black at 16 and white at 235 (chroma
    // 16..240 around 128), full range uses all codes.
    const double ys = full ? 1.0 : 255.0 / 219.0;
    const double cs = full ? 1.0 : 255.0 / 224.0;
    Conversion c;
    c.offset[0] = full ? 0.0f : float(16.0 / 255.0);
    c.offset[1] = c.offset[2] = float(128.0 / 255.0);
    // Columns: the weight of Y, of Cb and of Cr in R, G and B.
    const double m[9] = {
        ys, ys, ys,
        0, -2.0 * kb * (1.0 - kb) / kg * cs, 2.0 * (1.0 - kb) * cs,
        2.0 * (1.0 - kr) * cs, -2.0 * kr * (1.0 - kr) / kg * cs, 0,
    };
    for (int i = 0; i < 9; ++i)
        c.matrix[i] = float(m[i]);
    return c;
}

QByteArray MVideoG::fragmentShader(bool gles, int quality)
{
    QByteArray precision;
    if (gles)
        precision = QByteArrayLiteral("precision ") + (quality == 3 ? "lowp" : quality == 2 ? "mediump" : "highp") + " float;";
    return precision
           + "varying vec2 tOut;uniform sampler2D tY;uniform sampler2D tU; uniform sampler2D tV;"
             "uniform mat3 conv;uniform vec3 offs;"
             "void main(void) {vec3 yuv;yuv.x = texture2D(tY, tOut).r;yuv.y = texture2D(tU, tOut).r;"
             "yuv.z = texture2D(tV, tOut).r;gl_FragColor = vec4(clamp(conv * (yuv - offs), 0.0, 1.0), 1.0);}";
}

void MVideoG::initializeGL()
{
    initializeOpenGLFunctions();
    glEnable(GL_DEPTH_TEST);
    QOpenGLContext *context = QOpenGLContext::currentContext();
    const bool gles = QOpenGLContext::openGLModuleType() == QOpenGLContext::LibGLES || (context && context->isOpenGLES());
    // Rows padded beyond the picture are read in place where the context can skip the padding.
    m_rowLength = !gles || (context && (context->format().majorVersion() >= 3 || context->hasExtension("GL_EXT_unpack_subimage")));
    // Shader failures are left as they are: the surface then shows nothing useful.
    m_program.addShaderFromSourceCode(QOpenGLShader::Vertex, kVertexShader);
    m_program.addShaderFromSourceCode(QOpenGLShader::Fragment, fragmentShader(gles, m_quality));
    m_program.bindAttributeLocation("vIn", 0);
    m_program.bindAttributeLocation("tIn", 1);
    m_program.link();
    m_program.bind();
    m_matrixUniform = m_program.uniformLocation("conv");
    m_offsetUniform = m_program.uniformLocation("offs");
    glGenTextures(3, m_textures);
    const char *samplers[3] = {"tY", "tU", "tV"};
    for (int i = 0; i < 3; ++i) {
        glActiveTexture(GL_TEXTURE0 + i);
        glBindTexture(GL_TEXTURE_2D, m_textures[i]);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        m_program.setUniformValue(samplers[i], i);
        m_textureSizes[i] = QSize();
    }
    glClearColor(0, 0, 0, 0);
}

void MVideoG::resizeGL(int w, int h)
{
    glViewport(0, 0, w, h == 0 ? 1 : h);
}

void MVideoG::upload(int plane, const uint8_t *data, int lineSize, int width, int height)
{
    glActiveTexture(GL_TEXTURE0 + plane);
    glBindTexture(GL_TEXTURE_2D, m_textures[plane]);
    // Rows of odd widths are not 4-byte aligned.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    const uint8_t *pixels = data;
    bool rowLength = false;
    if (lineSize != width) {
        if (m_rowLength) {
            glPixelStorei(GL_UNPACK_ROW_LENGTH, lineSize);
            rowLength = true;
        } else {
            m_repack.resize(width * height);
            for (int y = 0; y < height; ++y)
                std::memcpy(m_repack.data() + y * width, data + qptrdiff(y) * lineSize, size_t(width));
            pixels = reinterpret_cast<const uint8_t *>(m_repack.constData());
        }
    }
    // Specified again only when the size changes; same-size frames are updated in place.
    if (m_textureSizes[plane] != QSize(width, height)) {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE, width, height, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, pixels);
        m_textureSizes[plane] = QSize(width, height);
    } else {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_LUMINANCE, GL_UNSIGNED_BYTE, pixels);
    }
    if (rowLength)
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

void MVideoG::paintGL()
{
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    const AVPixFmtDescriptor *desc = m_frame ? av_pix_fmt_desc_get(AVPixelFormat(m_frame->format)) : nullptr;
    // Only 8-bit planar YUV comes here (the graph converts the rest); anything else stays black.
    if (!desc || desc->nb_components < 3 || !(desc->flags & AV_PIX_FMT_FLAG_PLANAR) || (desc->flags & AV_PIX_FMT_FLAG_RGB)
        || desc->comp[0].depth != 8 || !m_program.isLinked())
        return;
    // Chroma planes of odd sizes round up (853 wide gives 427), as the decoder stores them.
    const int cw = AV_CEIL_RSHIFT(m_frame->width, desc->log2_chroma_w);
    const int ch = AV_CEIL_RSHIFT(m_frame->height, desc->log2_chroma_h);
    upload(0, m_frame->data[0], m_frame->linesize[0], m_frame->width, m_frame->height);
    upload(1, m_frame->data[1], m_frame->linesize[1], cw, ch);
    upload(2, m_frame->data[2], m_frame->linesize[2], cw, ch);

    m_program.bind();
    const Conversion c = conversion(m_frame);
    glUniformMatrix3fv(m_matrixUniform, 1, GL_FALSE, c.matrix);
    glUniform3f(m_offsetUniform, c.offset[0], c.offset[1], c.offset[2]);
    const int turn = PictureGeometry::rotationOf(m_frame) / 90;
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, kPositions);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 0, kTexCoords[turn & 3]);
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}
