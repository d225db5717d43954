// A camera's tile: life cycle, display, counters, snap and record.
#include "cameratile.h"

#include <QComboBox>
#include <QDebug>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include "boards.h"
#include "framecount.h"
#include "histogramview.h"
#include "imageview.h"
#include "loghub.h"
#include "optionrecord.h"

namespace vxview {

namespace {

constexpr int kRefreshMs = 16;  // the display at most about 60 times a second
constexpr int kSecondMs = 1000;

QString yesNo(bool value)
{
    return value ? QStringLiteral("yes") : QStringLiteral("no");
}

QString milliseconds(uint64_t ns)
{
    return QString::number(ns / 1e6, 'f', ns < 10000000 ? 3 : 1);
}

// The levels a snap is written with: the samples' own values.
vxrecord::Levels rawLevels(int bits)
{
    vxrecord::Levels levels;
    if (bits > 8 && bits <= 16) {
        levels.mode = vxrecord::Levels::Mode::Range;
        levels.low = 0;
        levels.high = 65535;
    } else {
        levels.mode = vxrecord::Levels::Mode::Full;
    }
    return levels;
}

}  // namespace

CameraTile::CameraTile(const TileConfig& config, VxCameraCreateFn create, VxCameraDeleteFn destroy, QWidget* parent)
    : QWidget(parent), m_config(config), m_destroy(destroy), m_levels(config.levels)
{
    m_title = new QLabel(QStringLiteral("<b>%1</b> &nbsp;board %2 (type %3)%4")
                             .arg(m_config.name.toHtmlEscaped())
                             .arg(m_config.board)
                             .arg(m_config.boardType)
                             .arg(m_config.testMode ? QStringLiteral(", test mode") : QString()));
    m_state = new QLabel;
    m_counters = new QLabel;
    m_hover = new QLabel;
    m_status = new QLabel;
    m_view = new ImageView;
    m_histogram = new HistogramView;
    for (QLabel* label : {m_state, m_counters, m_hover, m_status}) {
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // A long line is cut at the tile's edge rather than widening the window.
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(2);
    layout->addWidget(makeToolbar());
    layout->addWidget(m_state);
    layout->addWidget(m_counters);
    layout->addWidget(m_view, 1);
    layout->addWidget(m_histogram);
    layout->addWidget(m_hover);
    layout->addWidget(m_status);
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("vxview--CameraTile { border: 1px solid palette(mid); }"));

    connect(m_view, &ImageView::hovered, this, [this](int x, int y) {
        m_hoverX = x;
        m_hoverY = y;
        showHover();
    });
    connect(&m_refreshTimer, &QTimer::timeout, this, &CameraTile::refresh);
    connect(&m_secondTimer, &QTimer::timeout, this, &CameraTile::second);

    vxhost::CameraValues values;
    values.cameraName = m_config.name;
    values.board = m_config.board;
    values.boardType = m_config.boardType;
    values.bytesPerPixel = m_config.bytesPerPixel;
    values.testMode = m_config.testMode;
    m_option = vxhost::optionRecord(values);
    m_lostCounted = vxhost::boardLostFrames(m_config.board, &m_lostAtStart);
    m_lostBefore = m_lostAtStart;
    m_camera = create != nullptr ? create(&m_option, &m_feed) : nullptr;
    if (m_camera == nullptr)
        showError(tr("Camera_Create returned no camera"));
    showState();
    m_counters->setText(countersText());
    m_refreshTimer.start(kRefreshMs);
    m_secondTimer.start(kSecondMs);
}

CameraTile::~CameraTile()
{
    takeDown();
}

QWidget* CameraTile::makeToolbar()
{
    auto* bar = new QWidget;
    auto* rows = new QVBoxLayout(bar);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(2);
    auto* top = new QHBoxLayout;
    auto* row = new QHBoxLayout;
    rows->addLayout(top);
    rows->addLayout(row);

    top->addWidget(m_title);
    top->addStretch(1);
    auto* closeTile = new QToolButton;
    closeTile->setText(QStringLiteral("\u00d7"));
    closeTile->setToolTip(tr("Close this camera and its tile"));
    connect(closeTile, &QToolButton::clicked, this, [this] { emit closeRequested(this); });
    top->addWidget(closeTile);

    auto button = [&](const QString& text, const QString& tip, auto slot) {
        auto* b = new QToolButton;
        b->setText(text);
        b->setToolTip(tip);
        connect(b, &QToolButton::clicked, this, slot);
        row->addWidget(b);
        return b;
    };
    button(tr("Open"), tr("IOpenCamera"), [this] { openCamera(); });
    button(tr("Start"), tr("IStartCamera"), [this] { startCamera(); });
    button(tr("Stop"), tr("IStopCamera"), [this] { stopCamera(); });
    button(tr("Close"), tr("ICloseCamera"), [this] { closeCamera(); });
    row->addSpacing(8);
    button(tr("Snap"), tr("Save the shown frame (raw samples; 16 bits for deeper ones)"), [this] { onSnapClicked(); });
    m_recordButton = button(tr("Record"), tr("Every frame into a new folder (frames.raw, index.csv)"),
                            [this] { onRecordClicked(); });
    row->addSpacing(8);
    button(tr("Fit"), tr("The whole frame in the tile"), [this] { m_view->fit(); });
    button(tr("1:1"), tr("One screen pixel per sample (the wheel zooms, a drag pans)"), [this] { m_view->setZoom(1); });
    row->addSpacing(8);

    m_levelsBox = new QComboBox;
    m_levelsBox->setEditable(true);
    m_levelsBox->addItems({QStringLiteral("default"), QStringLiteral("auto"), QStringLiteral("full")});
    m_levelsBox->setCurrentText(m_levels.text());
    m_levelsBox->setToolTip(tr("Levels: default, auto, full or MIN:MAX"));
    m_levelsBox->setMinimumContentsLength(9);
    connect(m_levelsBox, QOverload<int>::of(&QComboBox::activated), this, [this](int) {
        QString error;
        if (!setLevels(m_levelsBox->currentText(), &error))
            showError(error);
    });
    row->addWidget(new QLabel(tr("levels")));
    row->addWidget(m_levelsBox);
    row->addStretch(1);
    return bar;
}

bool CameraTile::openCamera()
{
    if (m_camera == nullptr)
        return false;
    const uint64_t warningsBefore = LogHub::instance().notes(m_config.name).warnings;
    if (m_camera->IOpenCamera() == 0) {
        const LogHub::CameraNotes notes = LogHub::instance().notes(m_config.name);
        showError(notes.warnings != warningsBefore ? tr("open failed: %1").arg(notes.lastWarning)
                                                   : tr("open failed"));
        showState();
        return false;
    }
    m_hostOpened = true;
    m_framesAtOpen = m_feed.totals().frames;
    m_error.clear();
    m_status->clear();
    showState();
    return true;
}

bool CameraTile::startCamera()
{
    if (m_camera == nullptr)
        return false;
    if (m_config.hasTriggerMode)
        m_camera->nTriggerMode = m_config.triggerMode;
    if (m_camera->IStartCamera() == 0) {
        showError(m_hostOpened ? tr("start failed") : tr("start failed: the camera is not open"));
        showState();
        return false;
    }
    m_hostStarted = true;
    m_feed.requestFrame();
    showState();
    return true;
}

void CameraTile::stopCamera()
{
    if (m_camera != nullptr)
        m_camera->IStopCamera();
    m_hostStarted = false;
    showState();
}

void CameraTile::closeCamera()
{
    if (m_camera != nullptr)
        m_camera->ICloseCamera();
    m_hostOpened = false;
    m_hostStarted = false;
    showState();
}

void CameraTile::takeDown()
{
    if (m_takenDown)
        return;
    m_takenDown = true;
    m_refreshTimer.stop();
    m_secondTimer.stop();
    if (m_camera != nullptr) {
        // A camera the host never opened (or closed) has nothing to stop or close.
        if (m_hostOpened) {
            m_camera->IStopCamera();
            m_camera->ICloseCamera();
        }
        m_hostOpened = false;
        m_hostStarted = false;
        // From here no frame reaches the feed and the module holds nothing of ours.
        m_destroy(m_camera);
        m_camera = nullptr;
    }
    if (m_recorder) {
        m_feed.setRecorder(nullptr);
        m_recorder->finish();
        m_recorder->waitFinished(m_config.closeDrain);
        finishRecording();
    }
    showState();
}

void CameraTile::refresh()
{
    if (m_takenDown)
        return;
    if (m_feed.takeFrame(&m_shown)) {
        m_picture = makePicture(m_shown, m_levels);
        m_view->setImage(m_picture.image);
        m_histogram->setPicture(m_picture);
        showHover();
    }
    m_feed.requestFrame();
    // The module's reconnect reopens the camera: its test runs again.
    const uint64_t reconnects = this->reconnects();
    if (reconnects != m_reconnectsSeen) {
        m_reconnectsSeen = reconnects;
        m_framesAtOpen = m_feed.totals().frames;
    }
    showState();
    pollRecording();
}

void CameraTile::second()
{
    if (m_takenDown)
        return;
    m_lastSecond = m_feed.sample();
    uint64_t lost = 0;
    if (vxhost::boardLostFrames(m_config.board, &lost)) {
        m_lostLastSecond = lost - m_lostBefore;
        m_lostBefore = lost;
    }
    m_counters->setText(countersText());
    m_counters->setToolTip(m_counters->text());  // whole, where the tile cuts the line
}

QString CameraTile::countersText() const
{
    const FeedSecond& s = m_lastSecond;
    const FeedTotals totals = m_feed.totals();
    // What the platform does not count (lost frames) or the frames do not
    // carry (a stamp, for gaps and latency) is said to be not measured, after
    // the figures, never shown as 0.
    const bool stamped = totals.stamped != 0;
    QString text = tr("%1 frames/s  %2 MB/s").arg(s.fps(), 0, 'f', 1).arg(s.megabytesPerSecond(), 0, 'f', 1);
    if (m_lostCounted)
        text += tr("  lost %1").arg(m_lostLastSecond);
    if (stamped)
        text += tr("  gaps %1").arg(s.gaps);
    if (s.latencyCount != 0)
        text += tr("  latency p50 %1 ms p99 %2 ms").arg(milliseconds(s.latencyP50Ns), milliseconds(s.latencyP99Ns));
    QStringList all{tr("frames %1").arg(totals.frames)};
    if (m_lostCounted)
        all << tr("lost %1").arg(m_lostBefore - m_lostAtStart);
    if (stamped)
        all << tr("gaps %1").arg(totals.gaps);
    text += tr("   (%1)").arg(all.join(QStringLiteral(", ")));
    QStringList notMeasured;
    if (!m_lostCounted)
        notMeasured << tr("lost %1").arg(QLatin1String(vxhost::kNoLostCounterText));
    if (!stamped)
        notMeasured << tr("gaps and latency %1").arg(QLatin1String(vxhost::kNoStampText));
    if (!notMeasured.isEmpty())
        text += QStringLiteral("   ") + notMeasured.join(QStringLiteral("; "));
    return text;
}

QString CameraTile::stateText() const
{
    if (m_camera == nullptr)
        return m_takenDown ? tr("closed and deleted") : tr("no camera");
    QString text;
    if (membersSettled()) {
        text = tr("opened %1  started %2  reconnects %3")
                   .arg(yesNo(m_camera->bOpened), yesNo(m_camera->bStarted))
                   .arg(reconnects());
    } else {
        text = tr("opened %1  started %2  reconnects %3  checking the test pattern")
                   .arg(yesNo(m_hostOpened), yesNo(m_hostStarted))
                   .arg(reconnects());
    }
    if (!m_shown.empty())
        text += QStringLiteral("  ") + vxrecord::describe(m_shown.info) + tr(", levels ") + m_picture.levels;
    return text;
}

bool CameraTile::membersSettled() const
{
    // In test mode the module's frame path clears bStarted on the driver's
    // thread when a test frame is offset, until a frame passes the test and
    // reaches the host. Only then, or with no acquisition running, are the
    // members this thread's to read.
    return !m_config.testMode || !m_hostOpened || m_feed.totals().frames > m_framesAtOpen;
}

uint64_t CameraTile::reconnects() const
{
    return LogHub::instance().notes(m_config.name).reconnects;
}

void CameraTile::showState()
{
    m_state->setText(stateText());
}

void CameraTile::showError(const QString& text)
{
    m_error = text;
    m_status->setText(QStringLiteral("<span style='color:#d22'>%1</span>").arg(text.toHtmlEscaped()));
}

void CameraTile::showHover()
{
    uint32_t sample = 0;
    if (m_hoverX < 0 || !sampleAt(m_shown, m_hoverX, m_hoverY, &sample)) {
        m_hover->setText(tr("zoom %1 %").arg(m_view->zoom() * 100, 0, 'f', 0));
        return;
    }
    m_hover->setText(tr("x %1  y %2  raw %3  grey %4   zoom %5 %")
                         .arg(m_hoverX)
                         .arg(m_hoverY)
                         .arg(sample)
                         .arg(grey(sample, m_picture.low, m_picture.high))
                         .arg(m_view->zoom() * 100, 0, 'f', 0));
}

bool CameraTile::setLevels(const QString& text, QString* error)
{
    vxrecord::Levels levels;
    const QString trimmed = text.trimmed();
    if (trimmed != QLatin1String("default") && !vxrecord::Levels::parse(trimmed, &levels, error)) {
        *error = tr("levels: %1").arg(*error);
        return false;
    }
    m_levels = levels;
    m_levelsBox->setCurrentText(m_levels.text());
    if (!m_shown.empty()) {
        m_picture = makePicture(m_shown, m_levels);
        m_view->setImage(m_picture.image);
        m_histogram->setPicture(m_picture);
    }
    return true;
}

bool CameraTile::snap(const QString& path, QString* error)
{
    if (m_shown.empty()) {
        *error = tr("no frame shown yet; nothing to save");
        return false;
    }
    if (!vxrecord::saveImage(m_shown, path, rawLevels(m_shown.info.bitsPerPixel), error))
        return false;
    m_status->setText(tr("saved %1 (%2)").arg(path, vxrecord::describe(m_shown.info)));
    return true;
}

void CameraTile::onSnapClicked()
{
    const QString suggested = QStringLiteral("%1-frame%2.png").arg(m_config.name).arg(m_shown.info.index);
    const QString path = QFileDialog::getSaveFileName(this, tr("Save the shown frame"), suggested,
                                                      tr("Images (*.png *.pgm *.bmp *.jpg)"));
    QString error;
    if (!path.isEmpty() && !snap(path, &error))
        showError(error);
}

bool CameraTile::startRecording(const QString& dir, QString* error)
{
    if (m_camera == nullptr) {
        *error = tr("no camera to record");
        return false;
    }
    if (m_recorder) {
        *error = tr("already recording into %1").arg(m_recordDir);
        return false;
    }
    vxrecord::RecorderSettings settings;
    settings.recordDir = dir;
    settings.poolBytes = m_config.recordPoolBytes;
    settings.writeDelay = m_config.writeDelay;
    auto recorder = std::make_unique<vxrecord::Recorder>(settings);
    if (!recorder->start(error))
        return false;
    m_recorder = std::move(recorder);
    m_recordFinishing = false;
    m_recordDir = dir;
    m_feed.setRecorder(m_recorder.get());
    m_recordButton->setText(tr("Stop recording"));
    pollRecording();
    return true;
}

void CameraTile::stopRecording()
{
    if (!m_recorder || m_recordFinishing)
        return;
    m_feed.setRecorder(nullptr);
    m_recorder->finish();
    m_recordFinishing = true;
    m_recordButton->setEnabled(false);
    pollRecording();
}

void CameraTile::onRecordClicked()
{
    if (m_recorder) {
        stopRecording();
        return;
    }
    const QString parent = QFileDialog::getExistingDirectory(this, tr("Record into a new folder in"));
    if (parent.isEmpty())
        return;
    const QString dir = QDir(parent).filePath(
        QStringLiteral("%1-%2").arg(m_config.name, QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"))));
    QString error;
    if (!startRecording(dir, &error))
        showError(error);
}

vxrecord::RecorderStats CameraTile::recordStats() const
{
    return m_recorder ? m_recorder->stats() : vxrecord::RecorderStats();
}

void CameraTile::pollRecording()
{
    if (!m_recorder)
        return;
    if (m_recordFinishing && m_recorder->waitFinished(std::chrono::milliseconds(0))) {
        finishRecording();
        return;
    }
    const vxrecord::RecorderStats stats = m_recorder->stats();
    m_status->setText(tr("%1 %2: %3 frames written, %4 dropped, %5 queued")
                          .arg(m_recordFinishing ? tr("writing the rest of") : tr("recording into"), m_recordDir)
                          .arg(stats.recorded)
                          .arg(stats.dropped)
                          .arg(stats.queued));
}

void CameraTile::finishRecording()
{
    // Leaves unwritten what is still queued (nothing, once the writers are
    // done) and joins the writers.
    m_recorder->cut();
    const vxrecord::RecorderStats stats = m_recorder->stats();
    m_recorder.reset();
    m_recordFinishing = false;
    QString note = tr("recorded %1 frames into %2").arg(stats.recorded).arg(m_recordDir);
    if (stats.dropped != 0)
        note += tr("; %1 dropped: the disk fell behind").arg(stats.dropped);
    if (stats.cutRecord != 0) {
        note += tr("; %1 not written: the tile closed first").arg(stats.cutRecord);
        qWarning().noquote() << QStringLiteral("vxview: \"%1\" recording in %2 cut at close: %3 frames not written")
                                    .arg(m_config.name, m_recordDir)
                                    .arg(stats.cutRecord);
    }
    if (stats.failed != 0)
        note += tr("; %1 writes failed, the first: %2").arg(stats.failed).arg(stats.firstError);
    m_recordNote = note;
    m_status->setText(note);
    m_recordButton->setText(tr("Record"));
    m_recordButton->setEnabled(true);
}

}  // namespace vxview
