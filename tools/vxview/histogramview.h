// The histogram of the shown frame's raw samples, with the levels marked: the
// sample that is black and the one that is white.
#pragma once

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
    QSize sizeHint() const override { return QSize(256, 64); }

    // Where the marks stand, as a fraction of the sample range (0 left, 1 right).
    double lowMark() const;
    double highMark() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<uint64_t> m_bins;
    int m_bits = 0;
    uint32_t m_low = 0;
    uint32_t m_high = 0;
};

}  // namespace vxview
