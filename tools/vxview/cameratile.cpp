// A camera's tile: life cycle, display, counters, snap and record.
#include "cameratile.h"

#include <QAction>
#include <QComboBox>
#include <QDebug>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "boards.h"
#include "framecount.h"
#include "histogramview.h"
#include "imageview.h"
#include "loghub.h"
#include "numbers.h"
#include "optionrecord.h"
#include "settings.h"

namespace vxview {

namespace {

// Each tick takes at most one frame from the feed, so a faster camera is still counted and
// recorded in full while the display skips the frames between two ticks.
constexpr int kRefreshMs = 16;  // the display at most about 60 times a second
constexpr int kSecondMs = 1000;

QString yesNo(bool value)
{
    return value ? QStringLiteral("yes") : QStringLiteral("no");
}

// A label that says a lot in little room: a smaller font, lines wrapped at the
// tile's width instead of cut or widening the window, the text selectable.
QLabel* compactLabel()
{
    // The label has no parent yet; adding it to the tile's layout gives it one, and with that an
    // owner.
    auto* label = new QLabel;
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.9);
    label->setFont(font);
    label->setWordWrap(true);
    label->setTextFormat(Qt::RichText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Ignored makes the layout disregard the width the text asks for. With Preferred there, a long
    // status line could push the whole window wider.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return label;
}

// The levels a snap is written with: the samples' own values.
vxrecord::Levels rawLevels(int bits)
{
    vxrecord::Levels levels;
    // A 12-bit sample of 4095 must be saved as 4095. The range 0 to 65535 maps each value of a
    // 16-bit file to itself, where stretching the sample's own depth would turn 4095 into 65535.
    // Depths up to 8 bits, and those outside the range, take Full.
    if (bits > 8 && bits <= 16) {
        levels.mode = vxrecord::Levels::Mode::Range;
        levels.low = 0;
        levels.high = 65535;
    } else {
        levels.mode = vxrecord::Levels::Mode::Full;
    }
    return levels;
}

// The text of a statistics line as HTML that wraps between its items (two
// spaces apart) and never inside one ("lost 0" stays together).
QString itemsThatWrap(const QString& text)
{
    // "opened yes  started no" becomes "opened&nbsp;yes&nbsp; started&nbsp;no": the one plain
    // space left is where the line may break. Trimming takes off the odd space of a three-space
    // separator, and the escaping comes before the replacement so that the ampersands of the
    // entities survive.
    QStringList items;
    for (const QString& item : text.split(QStringLiteral("  "), Qt::SkipEmptyParts))
        items << item.trimmed().toHtmlEscaped().replace(QLatin1Char(' '), QStringLiteral("&nbsp;"));
    return items.join(QStringLiteral("&nbsp; "));
}

}  // namespace

CameraTile::CameraTile(const TileConfig& config, VxCameraCreateFn create, VxCameraDeleteFn destroy, QWidget* parent)
    : QWidget(parent), m_config(config), m_destroy(destroy), m_levels(config.levels)
{
    // The name is escaped because the label shows rich text: a name with "<" in it would otherwise
    // be read as a tag. A board type of 0 is left out of the title.
    m_title = QStringLiteral("<b>%1</b> board %2%3%4: ")
                  .arg(m_config.name.toHtmlEscaped())
                  .arg(m_config.board)
                  .arg(m_config.boardType != 0 ? QStringLiteral(" type %1").arg(m_config.boardType) : QString())
                  .arg(m_config.testMode ? QStringLiteral(", test mode") : QString());
    m_info = compactLabel();
    m_status = compactLabel();
    m_status->hide();  // takes room only when there is something to say
    m_view = new ImageView;
    m_histogram = new HistogramView;

    // Controls in one row, statistics in lines that wrap: the image gets the rest.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(3, 3, 3, 3);
    layout->setSpacing(1);
    layout->addWidget(makeToolbar());
    layout->addWidget(m_info);
    layout->addWidget(m_view, 1);
    layout->addWidget(m_histogram);
    layout->addWidget(m_status);
    // A plain QWidget subclass does not paint a style sheet's border without this attribute. In
    // the selector below, "--" stands for the "::" of the namespace, and naming the class keeps
    // the border off the child widgets.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("vxview--CameraTile { border: 1px solid palette(mid); }"));

    // The overlay also carries the region's statistics, so a changed region redraws it even when
    // the pointer's sample is the same.
    connect(m_view, &ImageView::regionChanged, this, [this](const QRect&) { showHover(); });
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
    // The record is a member because the camera gets its address, not a copy made here. It has to
    // be filled before the create call and must outlive the camera.
    m_option = vxhost::optionRecord(values);
    // The board's counter may already be above zero, so its value now is the base for the totals
    // shown later. When it cannot be read, m_lostCounted stays false and the counters say "not
    // measured" through countersText.
    m_lostCounted = vxhost::boardLostFrames(m_config.board, &m_lostAtStart);
    m_lostBefore = m_lostAtStart;
    // A missing create function ends the same way as a create that returns null: the tile stays up
    // with an error, and the methods that use the camera check the pointer first.
    m_camera = create != nullptr ? create(&m_option, &m_feed) : nullptr;
    if (m_camera == nullptr)
        showError(tr("Camera_Create returned no camera"));
    showState();
    m_refreshTimer.start(kRefreshMs);
    m_secondTimer.start(kSecondMs);
}

CameraTile::~CameraTile()
{
    // This runs before the members are destroyed, while the feed and the option record the camera
    // was given still exist. After an earlier takeDown it does nothing.
    takeDown();
}

QWidget* CameraTile::makeToolbar()
{
    // A tool bar folds what does not fit into its » menu, so a narrow tile
    // keeps one row of controls.
    auto* bar = new QToolBar;
    bar->setIconSize(QSize(12, 12));
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    bar->setStyleSheet(QStringLiteral("QToolBar { border: 0; padding: 0; spacing: 0; } "
                                      "QToolButton { padding: 0 2px; }"));
    QFont font = bar->font();
    font.setPointSizeF(font.pointSizeF() * 0.9);
    bar->setFont(font);
    // The bar owns the action, and the tile as the connection's context ends the connection when
    // the tile goes.
    auto add = [&](const QString& text, const QString& tip, auto slot) {
        QAction* action = bar->addAction(text);
        action->setToolTip(tip);
        connect(action, &QAction::triggered, this, slot);
        return action;
    };
    add(tr("Open"), tr("IOpenCamera"), [this] { openCamera(); });
    add(tr("Start"), tr("IStartCamera"), [this] { startCamera(); });
    add(tr("Stop"), tr("IStopCamera"), [this] { stopCamera(); });
    add(tr("Close"), tr("ICloseCamera"), [this] { closeCamera(); });
    bar->addSeparator();
    add(tr("Snap"), tr("Save the shown frame (raw samples; 16 bits for deeper ones)"), [this] { onSnapClicked(); });
    // This action is kept in a member because its text and enabled state follow the recording:
    // "Stop rec" while it runs, disabled while the writers finish.
    m_recordAction = add(tr("Rec"), tr("Record every frame into a new folder (frames.raw, index.csv)"),
                         [this] { onRecordClicked(); });
    bar->addSeparator();
    add(tr("Fit"), tr("The whole frame in the tile"), [this] { m_view->fit(); });
    add(tr("1:1"), tr("One screen pixel per sample (the wheel zooms, a drag pans, a right-drag marks a region)"),
        [this] { m_view->setZoom(1); });

    m_levelsBox = new QComboBox;
    m_levelsBox->setEditable(true);
    m_levelsBox->addItems({QStringLiteral("default"), QStringLiteral("auto"), QStringLiteral("full")});
    m_levelsBox->setCurrentText(m_levels.text());
    m_levelsBox->setToolTip(tr("Levels: default, auto, full or MIN:MAX"));
    m_levelsBox->setMinimumContentsLength(7);
    // The activated signal comes from the user's choice and not from setCurrentText, so setLevels
    // can write the normalised text back into the box without calling itself again.
    connect(m_levelsBox, QOverload<int>::of(&QComboBox::activated), this, [this](int) {
        QString error;
        if (!setLevels(m_levelsBox->currentText(), &error))
            showError(error);
    });
    bar->addWidget(m_levelsBox);
    auto* spacer = new QWidget;
    // The stretching spacer takes the spare width and so pushes the close button to the right
    // edge.
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    bar->addWidget(spacer);
    // The tile only asks to be closed; taking it down and removing it is up to the receiver of the
    // signal.
    add(QStringLiteral("\u00d7"), tr("Close this camera and its tile"), [this] { emit closeRequested(this); });
    return bar;
}

bool CameraTile::openCamera()
{
    if (m_camera == nullptr)
        return false;
    // The warning count tells whether this open logged a reason. If it goes from 3 to 4, the last
    // warning belongs to this failure and is shown; if it stays at 3, the last warning is an old
    // one and would mislead.
    const uint64_t warningsBefore = LogHub::instance().notes(m_config.name).warnings;
    if (m_camera->IOpenCamera() == 0) {
        const LogHub::CameraNotes notes = LogHub::instance().notes(m_config.name);
        showError(notes.warnings != warningsBefore ? tr("open failed: %1").arg(notes.lastWarning)
                                                   : tr("open failed"));
        showState();
        return false;
    }
    m_hostOpened = true;
    // The frame count now is the base membersSettled compares with, so in test mode a frame has to
    // arrive after this point before the camera's own members are read.
    m_framesAtOpen = m_feed.totals().frames;
    m_error.clear();
    showStatus(QString());
    showState();
    return true;
}

bool CameraTile::startCamera()
{
    if (m_camera == nullptr)
        return false;
    // The mode is set before the start call so that the start finds it. Without a configured mode
    // the camera keeps the value it has.
    if (m_config.hasTriggerMode)
        m_camera->nTriggerMode = m_config.triggerMode;
    if (m_camera->IStartCamera() == 0) {
        showError(m_hostOpened ? tr("start failed") : tr("start failed: the camera is not open"));
        showState();
        return false;
    }
    m_hostStarted = true;
    // This asks for the first picture at once instead of at the next tick. A request while another
    // is pending, or while a copy waits to be taken, changes nothing.
    m_feed.requestFrame();
    showState();
    return true;
}

void CameraTile::stopCamera()
{
    if (m_camera != nullptr)
        m_camera->IStopCamera();
    // The flag records what the host asked for and is cleared whatever the call did. The last
    // frame stays on screen and can still be saved.
    m_hostStarted = false;
    showState();
}

void CameraTile::closeCamera()
{
    if (m_camera != nullptr)
        m_camera->ICloseCamera();
    // With the open flag cleared, membersSettled is true again, and the state line goes back to
    // the camera's own members.
    m_hostOpened = false;
    m_hostStarted = false;
    showState();
}

void CameraTile::takeDown()
{
    if (m_takenDown)
        return;
    // Set before anything else, so that a second call returns at once and refresh and second do
    // nothing if they are called during or after the teardown.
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
        // The feed holds only a borrowed pointer, so it lets go first. The wait then blocks the
        // GUI thread for up to closeDrain, 2000 ms by default, and finishRecording cuts what is
        // still queued after it.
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
    // The frame is swapped, not copied: the feed gets the old buffer back to fill next. Taking it
    // also leaves the feed idle, which is why a new request has to follow below.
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
        // In test mode this makes the members unsettled again until a frame arrives after the
        // reconnect, just as after an open.
        m_framesAtOpen = m_feed.totals().frames;
    }
    // Called on each tick, but the label is only touched when the text differs.
    showState();
    pollRecording();
}

void CameraTile::second()
{
    if (m_takenDown)
        return;
    // Sampling closes the current span and starts the next, so another caller would shorten the
    // second shown here and take part of its frames.
    m_lastSecond = m_feed.sample();
    uint64_t lost = 0;
    if (vxhost::boardLostFrames(m_config.board, &lost)) {
        // The counter is cumulative: 10 before and 13 now gives 3 for this second. If it cannot be
        // read, both values stay as they were.
        m_lostLastSecond = lost - m_lostBefore;
        m_lostBefore = lost;
    }
    showState();
}

QString CameraTile::countersText() const
{
    // Items are set two or more spaces apart because itemsThatWrap splits there; a single space
    // stays inside an item.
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
    // Latency needs a timed frame in the last second, so it disappears when the stream pauses.
    // Gaps depend on the totals and stay once any frame has carried a stamp.
    if (s.latencyCount != 0)
        text += tr("  latency p50 %1 p99 %2")
                    .arg(vxhost::durationText(s.latencyP50Ns), vxhost::durationText(s.latencyP99Ns));
    QStringList all{tr("frames %1").arg(totals.frames)};
    // Counted from the tile's creation: a board at 100 then and 130 now shows 30.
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
    // Once settled, the camera's own flags are shown, which can differ from what the host asked
    // for. Before that, the host's flags stand in for them.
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

// With 120 frames at the open, a total of 120 is not settled and 121 is. Outside test mode, or
// with the camera not opened by the host, the answer is true at once.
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
    // The count comes from the log notes kept under the camera's name, not from the camera, so it
    // can be asked for without one.
    return LogHub::instance().notes(m_config.name).reconnects;
}

void CameraTile::showState()
{
    // The state and the last second's counters in one block that wraps: the
    // lines share what room there is.
    const QString text = m_title + itemsThatWrap(stateText()) + QStringLiteral("&nbsp; ") + itemsThatWrap(countersText());
    // Setting the text lays out the rich text again; comparing first avoids that on ticks where
    // nothing changed.
    if (text != m_info->text())
        m_info->setText(text);
}

void CameraTile::showError(const QString& text)
{
    // The text is kept for error() until the next error or a successful open. A later status
    // message replaces the visible line but leaves this one stored.
    m_error = text;
    m_status->setText(QStringLiteral("<span style='color:#d22'>%1</span>").arg(text.toHtmlEscaped()));
    m_status->setVisible(true);
}

void CameraTile::showStatus(const QString& text)
{
    // Escaped because the label is rich text and the message may hold a path. An empty text hides
    // the line and gives its room to the image.
    m_status->setText(text.toHtmlEscaped());
    m_status->setVisible(!text.isEmpty());
}

void CameraTile::showHover()
{
    // The pointer's place is -1 until the first hover. The sample is read from the shown frame
    // each time, so the value under a resting pointer follows the stream; the grey uses the limits
    // the picture was made with.
    uint32_t sample = 0;
    QString text;
    if (m_hoverX >= 0 && sampleAt(m_shown, m_hoverX, m_hoverY, &sample))
        text = tr("x %1  y %2  raw %3  grey %4   ")
                   .arg(m_hoverX)
                   .arg(m_hoverY)
                   .arg(sample)
                   .arg(grey(sample, m_picture.low, m_picture.high));
    text += tr("zoom %1 %").arg(m_view->zoom() * 100, 0, 'f', 0);
    const QString region = regionText();
    if (!region.isEmpty())
        text += QStringLiteral("   ") + region;
    m_view->setOverlay(text);
}

QString CameraTile::regionText() const
{
    // The figures come from the raw samples, not from the greys on screen, so changing the levels
    // does not change them. The rectangle printed is the one returned with the figures.
    const QRect rect = m_view->region();
    if (rect.isEmpty())
        return QString();
    const RegionStats stats = regionStats(m_shown, rect);
    if (stats.samples == 0)
        return tr("region %1x%2 at %3,%4: no samples").arg(rect.width()).arg(rect.height()).arg(rect.x()).arg(rect.y());
    return tr("region %1x%2 at %3,%4: mean %5  sd %6  min %7  max %8")
        .arg(stats.rect.width()).arg(stats.rect.height()).arg(stats.rect.x()).arg(stats.rect.y())
        .arg(stats.mean, 0, 'f', 1).arg(stats.deviation, 0, 'f', 1).arg(stats.lowest).arg(stats.highest);
}

bool CameraTile::setLevels(const QString& text, QString* error)
{
    vxrecord::Levels levels;
    // "default" is not passed to the parser: it means a default-built Levels, not the levels the
    // tile was configured with. A text that does not parse leaves the levels and the picture as
    // they were. The error pointer must not be null.
    const QString trimmed = text.trimmed();
    if (trimmed != QLatin1String("default") && !vxrecord::Levels::parse(trimmed, &levels, error)) {
        *error = tr("levels: %1").arg(*error);
        return false;
    }
    m_levels = levels;
    m_levelsBox->setCurrentText(m_levels.text());
    // The shown frame is drawn again with the new levels, so the change is visible even when the
    // camera is stopped.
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
    // The raw frame is saved, not the picture made for the display, so neither levels nor zoom
    // affect the file.
    if (!vxrecord::saveImage(m_shown, path, rawLevels(m_shown.info.bitsPerPixel), error))
        return false;
    showStatus(tr("saved %1 (%2)").arg(path, vxrecord::describe(m_shown.info)));
    return true;
}

void CameraTile::onSnapClicked()
{
    const QString suggested = QDir(rememberedFolder(Folder::Snap))
                                  .filePath(QStringLiteral("%1-frame%2.png").arg(m_config.name).arg(m_shown.info.index));
    const QString path = QFileDialog::getSaveFileName(this, tr("Save the shown frame"), suggested,
                                                      tr("Images (*.png *.tif *.tiff *.pgm *.bmp *.jpg)"));
    if (path.isEmpty())
        return;
    rememberFolder(Folder::Snap, QFileInfo(path).absolutePath());
    QString error;
    if (!snap(path, &error))
        showError(error);
}

bool CameraTile::startRecording(const QString& dir, QString* error)
{
    if (m_camera == nullptr) {
        *error = tr("no camera to record");
        return false;
    }
    // This also holds while an ended recording is still being written: a new one has to wait until
    // finishRecording has released the recorder.
    if (m_recorder) {
        *error = tr("already recording into %1").arg(m_recordDir);
        return false;
    }
    vxrecord::RecorderSettings settings;
    settings.recordDir = dir;
    settings.poolBytes = m_config.recordPoolBytes;
    settings.writeDelay = m_config.writeDelay;
    settings.testCapacity = m_config.recordTestCapacity;
    // The recorder is local until it has started, so a failed start drops it and leaves the tile's
    // recording state untouched.
    auto recorder = std::make_unique<vxrecord::Recorder>(settings);
    if (!recorder->start(error))
        return false;
    m_recorder = std::move(recorder);
    m_recordFinishing = false;
    m_recordDir = dir;
    // From here the frame path hands frames over, numbered from 1 for this recording. The feed
    // does not own the recorder, so it must be detached before the recorder is destroyed.
    m_feed.setRecorder(m_recorder.get());
    m_recordAction->setText(tr("Stop rec"));
    pollRecording();
    return true;
}

void CameraTile::stopRecording()
{
    if (!m_recorder || m_recordFinishing)
        return;
    // The feed changes its pointer under the lock it holds while handing over a frame. When this
    // returns, no hand-over is under way and none will follow, so finish comes after the last
    // frame.
    m_feed.setRecorder(nullptr);
    m_recorder->finish();
    // The recorder is kept so that pollRecording can watch the writers. The button stays disabled
    // until finishRecording enables it again.
    m_recordFinishing = true;
    m_recordAction->setEnabled(false);
    pollRecording();
}

void CameraTile::onRecordClicked()
{
    // One button starts and stops; while a recorder exists, a click means stop.
    if (m_recorder) {
        stopRecording();
        return;
    }
    const QString parent = QFileDialog::getExistingDirectory(this, tr("Record into a new folder in"),
                                                             rememberedFolder(Folder::Record));
    if (parent.isEmpty())
        return;
    rememberFolder(Folder::Record, parent);
    const QString dir = QDir(parent).filePath(
        QStringLiteral("%1-%2").arg(m_config.name, QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"))));
    QString error;
    if (!startRecording(dir, &error))
        showError(error);
}

vxrecord::RecorderStats CameraTile::recordStats() const
{
    // Once a recording is finished this gives empty statistics; its result remains in recordNote.
    return m_recorder ? m_recorder->stats() : vxrecord::RecorderStats();
}

void CameraTile::pollRecording()
{
    if (!m_recorder)
        return;
    // A wait of zero only asks whether the writers are done, so the GUI thread does not block and
    // the next tick asks again.
    if (m_recordFinishing && m_recorder->waitFinished(std::chrono::milliseconds(0))) {
        finishRecording();
        return;
    }
    const vxrecord::RecorderStats stats = m_recorder->stats();
    // A recording that stopped by itself (a failed write, the disk's reserve)
    // ends here at once; the camera streams on.
    if (!m_recordFinishing && stats.stopCause != vxrecord::StopCause::None) {
        // stopRecording calls back into this method, but with m_recordFinishing set, so this
        // branch is not taken a second time.
        stopRecording();
        return;
    }
    showStatus(tr("%1 %2: %3 frames (%4) written, %5 dropped, %6 queued")
                   .arg(m_recordFinishing ? tr("writing the rest of") : tr("recording into"), m_recordDir)
                   .arg(stats.recorded)
                   .arg(vxhost::bytesText(stats.bytesWritten))
                   .arg(stats.dropped)
                   .arg(stats.queued));
}

void CameraTile::finishRecording()
{
    // Leaves unwritten what is still queued (nothing, once the writers are
    // done) and joins the writers.
    m_recorder->cut();
    // Read after the cut, so that the frames left unwritten are counted, and before the reset,
    // which destroys the recorder. Both ways here have already detached it from the feed.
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
    // A cause that stopped the whole recording is reported ahead of single failed writes, which
    // are mentioned only when the recording ran on.
    if (stats.stopCause != vxrecord::StopCause::None) {
        note += tr("; stopped: %1; %2 not recorded after that").arg(stats.stopReason).arg(stats.notRecorded);
        qWarning().noquote() << QStringLiteral("vxview: \"%1\" recording in %2 stopped: %3")
                                    .arg(m_config.name, m_recordDir, stats.stopReason);
    } else if (stats.failed != 0) {
        note += tr("; %1 writes failed, the first: %2").arg(stats.failed).arg(stats.firstError);
    }
    m_recordNote = note;
    // Only a failed write or the disk's reserve turns the note into an error; dropped or cut
    // frames alone leave it a plain status.
    if (stats.stopCause == vxrecord::StopCause::WriteFailed || stats.stopCause == vxrecord::StopCause::Reserve)
        showError(note);
    else
        showStatus(note);
    m_recordAction->setText(tr("Rec"));
    m_recordAction->setEnabled(true);
}

}  // namespace vxview
