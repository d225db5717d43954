// The live image: fit to the widget or a zoom factor (1:1, the wheel), panned
// by dragging; tells which pixel is under the cursor. A drag with the right
// button (or with Shift held) marks a region of the image for its statistics;
// a right click clears it.
#pragma once

#include <QImage>
#include <QPointF>
#include <QRect>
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
    // The marked region in image pixels (empty: none).
    QRect region() const { return m_region; }
    void setRegion(const QRect& region);
    // A line drawn over the image's bottom left corner (the pixel under the
    // cursor, the zoom, the region's statistics), so it costs the image no room.
    void setOverlay(const QString& text);
    QString overlay() const { return m_overlay; }

signals:
    // The pixel under the cursor, or (-1, -1) when it is off the image.
    void hovered(int x, int y);
    void zoomChanged();
    void regionChanged(const QRect& region);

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
    QPoint imagePoint(const QPointF& position) const;  // clamped to the image

    bool m_dragging = false;
    QPointF m_dragFrom;
    bool m_marking = false;
    bool m_marked = false;  // the mark moved: not a click
    QPoint m_markFrom;
    QRect m_region;
    QString m_overlay;
};

}  // namespace vxview
