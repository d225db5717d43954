// Drawing the histogram: bar heights on a log scale, so a few dark pixels
// still show beside a bright background.
#include "histogramview.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

#include "picture.h"

namespace vxview {

namespace {

constexpr double kGap = 3;  // between a mark and its label, and between labels

bool overlaps(const QRectF& a, const QRectF& b)
{
    return a.adjusted(-kGap, 0, kGap, 0).intersects(b);
}

}  // namespace

HistogramView::HistogramView(QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Two lines of labels: the marks' at the top; the range's ends at the
    // bottom, where a mark's label that would meet the other goes too.
    setFixedHeight(int(QFontMetricsF(font()).height() * 2) + 6);
}

void HistogramView::setPicture(const Picture& picture)
{
    m_bins = picture.bins;
    m_rangeLow = picture.histLow;
    m_rangeHigh = picture.histHigh;
    m_low = picture.low;
    m_high = picture.high;
    update();
}

double HistogramView::fractionOf(uint32_t sample) const
{
    if (m_rangeHigh <= m_rangeLow)
        return 0;
    const double f = (double(sample) - m_rangeLow) / (double(m_rangeHigh) - m_rangeLow);
    return std::max(0.0, std::min(1.0, f));
}

double HistogramView::lowMark() const
{
    return m_rangeHigh > m_rangeLow ? fractionOf(m_low) : 0;
}

double HistogramView::highMark() const
{
    return m_rangeHigh > m_rangeLow ? fractionOf(m_high) : 1;
}

QVector<HistogramView::Label> HistogramView::labels() const
{
    QVector<Label> out;
    if (m_bins.empty())
        return out;
    const QFontMetricsF metrics(font());
    const double line = metrics.height();
    const double w = width();
    auto box = [&](const QString& text, double x, double y) {
        const double tw = metrics.horizontalAdvance(text);
        x = std::max(0.0, std::min(x, w - tw));
        return Label{text, QRectF(x, y, tw, line)};
    };
    // The marks at the top: black's value right of its line, white's left of
    // its; white's goes a line down when the two would meet.
    const double xLow = lowMark() * (w - 1);
    const double xHigh = highMark() * (w - 1);
    const QString lowText = QString::number(m_low);
    const QString highText = QString::number(m_high);
    out << box(lowText, xLow + kGap, 0);
    Label high = box(highText, xHigh - kGap - metrics.horizontalAdvance(highText), 0);
    const double bottom = height() - line;
    if (overlaps(out[0].rect, high.rect))
        high = box(highText, xHigh + kGap, bottom);
    out << high;
    // The range's ends at the bottom, each only where it meets no other label.
    const Label ends[] = {box(QString::number(m_rangeLow), 0, bottom),
                          box(QString::number(m_rangeHigh), w, bottom)};
    for (const Label& end : ends) {
        // An end the marks already name (8-bit samples, full levels) is not said twice.
        bool free = bottom >= line && end.text != lowText && end.text != highText;
        for (const Label& other : out)
            free = free && !overlaps(other.rect, end.rect);
        if (free)
            out << end;
    }
    return out;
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
    // The levels: black's sample in blue, white's in orange; the range's ends in grey.
    const QColor colors[] = {QColor(80, 160, 255), QColor(255, 160, 40)};
    const double xs[] = {lowMark() * (width() - 1), highMark() * (width() - 1)};
    for (int i = 0; i < 2; ++i) {
        painter.setPen(QPen(colors[i], 2));
        painter.drawLine(QPointF(xs[i], 0), QPointF(xs[i], height()));
    }
    const QVector<Label> all = labels();
    const QFontMetricsF metrics(font());
    for (int i = 0; i < all.size(); ++i) {
        painter.setPen(i < 2 ? colors[i] : QColor(170, 170, 170));
        painter.drawText(QPointF(all[i].rect.left(), all[i].rect.top() + metrics.ascent()), all[i].text);
    }
}

}  // namespace vxview
