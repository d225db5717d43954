// One camera in the window: its life (open, start, stop, close), its state and
// counters, the live image with its histogram, snap and record. The tile
// creates the camera on the GUI thread, whose event loop carries the module's
// reconnect, and deletes it there.
#pragma once

#include <QString>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <memory>

#include "feed.h"
#include "picture.h"
#include "recorder.h"
#include "vxcamera/icameraobject.h"

class QAction;
class QComboBox;
class QLabel;

namespace vxview {

class HistogramView;
class ImageView;

struct TileConfig {
    int board = 0;
    int boardType = 0;
    QString name = QStringLiteral("cam0");
    bool testMode = false;
    bool hasTriggerMode = false;
    int triggerMode = 1;
    int bytesPerPixel = 0;  // 0: from the board's depth
    vxrecord::Levels levels;
    size_t recordPoolBytes = size_t(256) << 20;
    std::chrono::milliseconds writeDelay{0};  // test hook: a slow disk
    uint64_t recordTestCapacity = 0;          // test hook: a disk full after this many bytes of frames
    std::chrono::milliseconds closeDrain{2000};  // how long a close lets a recording finish
};

class CameraTile : public QWidget
{
    Q_OBJECT
public:
    CameraTile(const TileConfig& config, VxCameraCreateFn create, VxCameraDeleteFn destroy,
               QWidget* parent = nullptr);
    ~CameraTile() override;

    const TileConfig& config() const { return m_config; }
    QString name() const { return m_config.name; }
    // Null once taken down, or when Camera_Create gave none.
    ICameraObject* camera() const { return m_camera; }

    bool openCamera();
    bool startCamera();
    void stopCamera();
    void closeCamera();
    // Stop, close and Camera_Delete; a recording gets config().closeDrain to
    // finish, then what is left is cut and said. Idempotent.
    void takeDown();
    bool takenDown() const { return m_takenDown; }

    // The shown frame, raw: 8-bit samples as they are, deeper ones as 16-bit
    // samples with their values kept.
    bool snap(const QString& path, QString* error);
    // Every frame from the next on into a new recording in `dir`.
    bool startRecording(const QString& dir, QString* error);
    // Ends the recording; the writers finish in the background.
    void stopRecording();
    bool recording() const { return m_recorder != nullptr; }
    vxrecord::RecorderStats recordStats() const;
    // What the last recording came to ("recorded 120 frames into DIR; ...").
    QString recordNote() const { return m_recordNote; }

    bool setLevels(const QString& text, QString* error);
    const vxrecord::Levels& levels() const { return m_levels; }

    CameraFeed& feed() { return m_feed; }
    const vxrecord::Frame& shownFrame() const { return m_shown; }
    const Picture& picture() const { return m_picture; }
    ImageView* imageView() const { return m_view; }
    uint64_t reconnects() const;
    // The last thing that went wrong, as the tile shows it; empty when nothing did.
    QString error() const { return m_error; }
    QString countersText() const;
    QString stateText() const;
    // The statistics of the region marked on the image ("region 40x30 at
    // 10,20: mean 512.3  sd 12.1  min 480  max 560"); empty without one.
    QString regionText() const;

    // The display's tick (60 Hz) and the counters' (1 Hz); public for tests.
    void refresh();
    void second();

signals:
    void closeRequested(vxview::CameraTile* tile);

private:
    QWidget* makeToolbar();
    void showError(const QString& text);
    void showStatus(const QString& text);
    void showState();
    bool membersSettled() const;
    void showHover();
    void pollRecording();
    void finishRecording();
    void onSnapClicked();
    void onRecordClicked();

    const TileConfig m_config;
    VxCameraDeleteFn m_destroy;
    VX_CAMERA_OPTION m_option{};  // lent to the module until Camera_Delete returns
    CameraFeed m_feed;
    ICameraObject* m_camera = nullptr;
    bool m_takenDown = false;
    // What the host's own calls did, on this thread.
    bool m_hostOpened = false;
    bool m_hostStarted = false;
    uint64_t m_framesAtOpen = 0;   // frames seen when the camera was last (re)opened
    uint64_t m_reconnectsSeen = 0;

    vxrecord::Levels m_levels;
    vxrecord::Frame m_shown;
    Picture m_picture;
    int m_hoverX = -1;
    int m_hoverY = -1;

    std::unique_ptr<vxrecord::Recorder> m_recorder;
    bool m_recordFinishing = false;
    QString m_recordDir;
    QString m_recordNote;

    bool m_lostCounted = false;  // the platform counts the frames a board loses
    uint64_t m_lostAtStart = 0;
    uint64_t m_lostBefore = 0;
    FeedSecond m_lastSecond;
    uint64_t m_lostLastSecond = 0;
    QString m_error;

    QTimer m_refreshTimer;
    QTimer m_secondTimer;
    QString m_title;  // the camera's name and board, before its state
    QLabel* m_info;   // the state and the counters
    QLabel* m_status;
    QComboBox* m_levelsBox;
    QAction* m_recordAction;
    ImageView* m_view;
    HistogramView* m_histogram;
};

}  // namespace vxview
