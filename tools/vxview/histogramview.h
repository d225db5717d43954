// The histogram of the shown frame's raw samples over the range the data and
// the levels span, with the levels marked (the sample that is black, the one
// that is white) and the range's ends written below; no two labels overlap.
#pragma once

#include <QRectF>
#include <QString>
#include <QVector>
#include <QWidget>

#include <cstdint>
#include <vector>

namespace vxview {

struct Picture;

class HistogramView : public QWidget
{
    Q_OBJECT
public:
    explicit HistogramView(QWidget* parent = nullptr);
    void setPicture(const Picture& picture);
    QSize minimumSizeHint() const override { return QSize(64, 32); }

    // Where the marks stand, as a fraction of the range shown (0 left, 1 right).
    double lowMark() const;
    double highMark() const;
    uint32_t rangeLow() const { return m_rangeLow; }
    uint32_t rangeHigh() const { return m_rangeHigh; }

    // The labels as they are drawn at the widget's size: the two marks'
    // values, then the range's ends (those that fit); text and place.
    struct Label {
        QString text;
        QRectF rect;
    };
    QVector<Label> labels() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double fractionOf(uint32_t sample) const;

    std::vector<uint64_t> m_bins;
    uint32_t m_rangeLow = 0;
    uint32_t m_rangeHigh = 0;
    uint32_t m_low = 0;
    uint32_t m_high = 0;
};

}  // namespace vxview
