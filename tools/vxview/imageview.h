// The live image: fit to the widget or a zoom factor (1:1, the wheel), panned
// by dragging; tells which pixel is under the cursor.
#pragma once

#include <QImage>
#include <QPointF>
#include <QWidget>

namespace vxview {

class ImageView : public QWidget
{
    Q_OBJECT
public:
    explicit ImageView(QWidget* parent = nullptr);

    void setImage(const QImage& image);
    const QImage& image() const { return m_image; }

    void fit();                  // the whole image in the widget, aspect kept
    void setZoom(double zoom);   // 1: one screen pixel per sample; ends fitting
    double zoom() const;         // the one in effect, fitted or not
    bool fitting() const { return m_fit; }
    // The image pixel at a widget position; false outside the image.
    bool pixelAt(const QPointF& position, QPoint* pixel) const;

signals:
    // The pixel under the cursor, or (-1, -1) when it is off the image.
    void hovered(int x, int y);
    void zoomChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QPointF origin() const;  // where the image's top left corner is drawn
    void zoomAround(const QPointF& at, double zoom);
    void clampPan();

    QImage m_image;
    bool m_fit = true;
    double m_zoom = 1;
    QPointF m_pan;           // image offset from centred, in widget pixels
    bool m_dragging = false;
    QPointF m_dragFrom;
};

}  // namespace vxview
