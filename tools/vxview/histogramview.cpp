// Drawing the histogram: bar heights on a log scale, so a few dark pixels
// still show beside a bright background.
#include "histogramview.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

#include "picture.h"

namespace vxview {

HistogramView::HistogramView(QWidget* parent) : QWidget(parent)
{
    setMinimumHeight(48);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void HistogramView::setPicture(const Picture& picture)
{
    m_bins = picture.bins;
    m_bits = picture.bits;
    m_low = picture.low;
    m_high = picture.high;
    update();
}

double HistogramView::lowMark() const
{
    const double top = m_bits >= 32 ? 4294967295.0 : std::ldexp(1.0, m_bits) - 1;
    return top > 0 ? m_low / top : 0;
}

double HistogramView::highMark() const
{
    const double top = m_bits >= 32 ? 4294967295.0 : std::ldexp(1.0, m_bits) - 1;
    return top > 0 ? m_high / top : 1;
}

void HistogramView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(24, 24, 24));
    if (m_bins.empty())
        return;
    const uint64_t most = *std::max_element(m_bins.begin(), m_bins.end());
    if (most == 0)
        return;
    const double scale = std::log1p(double(most));
    const double barWidth = double(width()) / m_bins.size();
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(150, 150, 150));
    for (size_t i = 0; i < m_bins.size(); ++i) {
        if (m_bins[i] == 0)
            continue;
        const double h = height() * std::log1p(double(m_bins[i])) / scale;
        painter.drawRect(QRectF(i * barWidth, height() - h, std::max(barWidth, 1.0), h));
    }
    // The levels: black's sample in blue, white's in orange, with their values.
    const double xLow = lowMark() * (width() - 1);
    const double xHigh = highMark() * (width() - 1);
    const QFontMetrics metrics(font());
    auto mark = [&](double x, const QColor& color, uint32_t value, bool right) {
        painter.setPen(QPen(color, 2));
        painter.drawLine(QPointF(x, 0), QPointF(x, height()));
        const QString text = QString::number(value);
        const int w = metrics.horizontalAdvance(text);
        double at = right ? x - w - 3 : x + 3;
        at = std::max(0.0, std::min(at, double(width() - w)));
        painter.drawText(QPointF(at, metrics.ascent() + 1), text);
    };
    mark(xLow, QColor(80, 160, 255), m_low, false);
    mark(xHigh, QColor(255, 160, 40), m_high, true);
}

}  // namespace vxview
