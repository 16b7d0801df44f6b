#pragma once
#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>
#include <QOpenGLWidget>

#include "views/mvideo.h"

// The GPU surface: uploads the planes of 8-bit planar YUV frames (4:2:0, 4:2:2 or 4:4:4, as
// the graph's GPU path delivers them) as luminance textures and converts to RGB in a shader
// with the frame's own colour matrix and range; the GPU scales (bilinear) and turns the
// picture as the frame's display matrix asks. Only OpenGL ES 2 calls are used.
class MVideoG : public QOpenGLWidget, public MVideo, protected QOpenGLFunctions
{
    Q_OBJECT
public:
    // quality: the vquality setting (3 asks for low shader precision on OpenGL ES).
    MVideoG(QWidget *mainArea, int quality);
    ~MVideoG() override;

    void setGeometry(QPoint position, QSize size) override;
    void setShown(bool visible) override;
    void paint(AVFrame *frame) override;
    QWidget *widget() override { return this; }

    const AVFrame *frame() const { return m_frame; }

    // The conversion of a frame's texture values (0..1) to RGB: rgb = matrix * (yuv - offset),
    // the matrix column by column. BT.601 for SD and BT.709 for HD unless the frame names its
    // matrix; limited range unless it says full.
    struct Conversion
    {
        float matrix[9];
        float offset[3];
    };
    static Conversion conversion(const AVFrame *frame);
    // The fragment shader for this OpenGL (a precision line only on OpenGL ES).
    static QByteArray fragmentShader(bool gles, int quality);

protected:
    void initializeGL() override;
    void resizeGL(int w, int h) override;
    void paintGL() override;

private:
    void upload(int plane, const uint8_t *data, int lineSize, int width, int height);

    const int m_quality;
    QOpenGLShaderProgram m_program;
    GLuint m_textures[3] = {0, 0, 0};
    QSize m_textureSizes[3]; // as last specified, so same-size frames update in place
    bool m_rowLength = false; // the context can read padded rows (desktop GL, ES 3, extension)
    QByteArray m_repack;      // padded rows copied tight where it cannot
    int m_matrixUniform = -1;
    int m_offsetUniform = -1;
};
