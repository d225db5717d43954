// Drawing, zoom and pan of the live image.
#include "imageview.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace vxview {

namespace {
// These bounds hold for zooms asked for through zoomAround(); the fitted zoom is not held to them,
// so a very large image can still fit below 1/16.
constexpr double kMinZoom = 1.0 / 16;
constexpr double kMaxZoom = 32;
constexpr double kWheelStep = 1.25;  // per notch
}  // namespace

ImageView::ImageView(QWidget* parent) : QWidget(parent)
{
    // Without tracking, Qt sends moves only while a button is down, and hovered() would not follow
    // the cursor.
    setMouseTracking(true);
    setMinimumSize(160, 120);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void ImageView::setImage(const QImage& image)
{
    const bool resized = image.size() != m_image.size();
    m_image = image;
    if (resized)
        clampPan();
    update();
}

void ImageView::fit()
{
    m_fit = true;
    m_pan = QPointF();
    update();
    emit zoomChanged();
}

void ImageView::setZoom(double zoom)
{
    zoomAround(QPointF(width() / 2.0, height() / 2.0), zoom);
}

// While fitting, the zoom is worked out from the widget's size at each call, so a resize needs no
// handler: 2000 x 1000 in 800 x 600 gives min(0.4, 0.6) = 0.4.
double ImageView::zoom() const
{
    if (!m_fit || m_image.isNull())
        return m_zoom;
    return std::min(double(width()) / m_image.width(), double(height()) / m_image.height());
}

QPointF ImageView::origin() const
{
    const double z = zoom();
    return QPointF((width() - m_image.width() * z) / 2.0, (height() - m_image.height() * z) / 2.0) + m_pan;
}

bool ImageView::pixelAt(const QPointF& position, QPoint* pixel) const
{
    if (m_image.isNull())
        return false;
    const QPointF at = (position - origin()) / zoom();
    // floor(), not a plain cast: -0.3 would be cut to 0 and a point just left of the image taken
    // for column 0.
    const int x = int(std::floor(at.x()));
    const int y = int(std::floor(at.y()));
    if (x < 0 || y < 0 || x >= m_image.width() || y >= m_image.height())
        return false;
    *pixel = QPoint(x, y);
    return true;
}

QPoint ImageView::imagePoint(const QPointF& position) const
{
    const QPointF at = (position - origin()) / zoom();
    return QPoint(std::max(0, std::min(int(std::floor(at.x())), m_image.width() - 1)),
                  std::max(0, std::min(int(std::floor(at.y())), m_image.height() - 1)));
}

void ImageView::setRegion(const QRect& region)
{
    // A drag up or left gives a rectangle of negative size; the corners are swapped here so that
    // drawing and listeners get left before right.
    m_region = region.normalized();
    update();
    emit regionChanged(m_region);
}

void ImageView::setOverlay(const QString& text)
{
    if (text == m_overlay)
        return;
    m_overlay = text;
    update();
}

void ImageView::zoomAround(const QPointF& at, double zoom)
{
    zoom = std::max(kMinZoom, std::min(kMaxZoom, zoom));
    if (m_image.isNull()) {
        m_fit = false;
        m_zoom = zoom;
        emit zoomChanged();
        return;
    }
    // The image point under `at` stays under it.
    const QPointF point = (at - origin()) / this->zoom();
    // origin() reads the fit flag, the zoom and the pan, so these are set first, with the pan at
    // zero to get the centred corner. Take 1000 pixels in a widget 800 wide, going from zoom 1 to
    // 2 at x = 500: the point is 600, the centred corner -600, the pan 500 - 1200 + 600 = -100,
    // and 600 is drawn at 500 again.
    m_fit = false;
    m_zoom = zoom;
    m_pan = QPointF();
    m_pan = at - point * zoom - origin();
    clampPan();
    update();
    emit zoomChanged();
}

void ImageView::clampPan()
{
    if (m_fit || m_image.isNull())
        return;
    // Some of the image stays in view however far it is dragged.
    const double limitX = (m_image.width() * m_zoom + width()) / 2.0 - 16;
    // At the limit 16 widget pixels remain: an image 600 high at zoom 1 in a widget 400 high gives
    // 484, which puts its top edge at -100 + 484 = 384.
    const double limitY = (m_image.height() * m_zoom + height()) / 2.0 - 16;
    m_pan.setX(std::max(-limitX, std::min(limitX, m_pan.x())));
    m_pan.setY(std::max(-limitY, std::min(limitY, m_pan.y())));
}

void ImageView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(32, 32, 32));
    if (m_image.isNull()) {
        painter.setPen(Qt::gray);
        painter.drawText(rect(), Qt::AlignCenter, tr("no frame yet"));
        return;
    }
    const double z = zoom();
    const QRectF target(origin(), QSizeF(m_image.width() * z, m_image.height() * z));
    // Magnified samples stay squares, so the value under the cursor is the one seen.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, z < 1);
    painter.drawImage(target, m_image);
    if (!m_region.isEmpty()) {
        const QRectF box(origin() + QPointF(m_region.left(), m_region.top()) * z,
                         QSizeF(m_region.width() * z, m_region.height() * z));
        painter.setPen(QPen(QColor(255, 220, 0), 1, Qt::DashLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(box);
    }
    if (!m_overlay.isEmpty()) {
        QFont small = font();
        small.setPointSizeF(small.pointSizeF() * 0.9);
        painter.setFont(small);
        // The text is measured at the top of the widget, then moved down; the padding added to the
        // box is taken off again for drawText(), so the text wraps as it was measured.
        const QRect bounds = painter.fontMetrics().boundingRect(rect().adjusted(4, 0, -4, 0), Qt::TextWordWrap, m_overlay);
        const QRect box = bounds.translated(0, height() - bounds.height() - 3 - bounds.top()).adjusted(-3, -1, 3, 1);
        painter.fillRect(box, QColor(0, 0, 0, 170));
        painter.setPen(QColor(230, 230, 230));
        painter.drawText(box.adjusted(3, 1, -3, -1), Qt::TextWordWrap, m_overlay);
    }
}

void ImageView::wheelEvent(QWheelEvent* event)
{
    // 120 units make a notch; fine wheels send parts of one, and the power keeps them consistent:
    // two steps of 60 multiply to 1.25 like one of 120.
    const double notches = event->angleDelta().y() / 120.0;
    if (notches == 0)
        return;
    zoomAround(event->position(), zoom() * std::pow(kWheelStep, notches));
    event->accept();
}

void ImageView::mousePressEvent(QMouseEvent* event)
{
    const bool mark = event->button() == Qt::RightButton ||
                      (event->button() == Qt::LeftButton && (event->modifiers() & Qt::ShiftModifier));
    if (mark && !m_image.isNull()) {
        m_marking = true;
        m_marked = false;
        m_markFrom = imagePoint(event->localPos());
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    if (m_fit) {
        // A drag needs a zoom to move: the fitted one.
        m_zoom = zoom();
        // Cleared only after zoom() was read, which would otherwise return the old m_zoom and make
        // the image jump.
        m_fit = false;
        emit zoomChanged();
    }
    m_dragging = true;
    m_dragFrom = event->localPos();
    setCursor(Qt::ClosedHandCursor);
}

void ImageView::mouseMoveEvent(QMouseEvent* event)
{
    if (m_marking) {
        m_marked = true;
        setRegion(QRect(m_markFrom, imagePoint(event->localPos())));
    } else if (m_dragging) {
        m_pan += event->localPos() - m_dragFrom;
        // Each move adds only the distance since the last one, so after clampPan() has cut the
        // pan, dragging back moves the image at once.
        m_dragFrom = event->localPos();
        clampPan();
        update();
    }
    QPoint pixel;
    if (pixelAt(event->localPos(), &pixel))
        emit hovered(pixel.x(), pixel.y());
    else
        emit hovered(-1, -1);
}

void ImageView::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_marking) {
        m_marking = false;
        // A right click that did not drag takes the mark away.
        if (!m_marked)
            setRegion(QRect());
        return;
    }
    if (event->button() == Qt::LeftButton) {
        m_dragging = false;
        unsetCursor();
    }
}

void ImageView::leaveEvent(QEvent*)
{
    // No moves arrive once the cursor has left, so the last pixel would stay reported.
    emit hovered(-1, -1);
}

}  // namespace vxview
