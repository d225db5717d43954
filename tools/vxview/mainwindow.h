// The window: a tile per camera, the module's log and the serial console.
// Closing it takes every camera down before the window goes.
#pragma once

#include <QList>
#include <QMainWindow>

#include "cameratile.h"
#include "vxcamera/icameraobject.h"

class QGridLayout;

namespace vxview {

class LogPanel;
class SerialConsole;

class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    MainWindow(const QList<TileConfig>& tiles, VxCameraCreateFn create, VxCameraDeleteFn destroy,
               QWidget* parent = nullptr);
    ~MainWindow() override;

    QList<CameraTile*> tiles() const { return m_tiles; }
    CameraTile* tile(const QString& name) const;
    LogPanel* logPanel() const { return m_log; }
    SerialConsole* serialConsole() const { return m_serial; }

    // Opens and starts every camera; one that fails shows why in its tile and
    // the others go on. False when any failed.
    bool startAll();
    // Takes one tile's camera down and removes the tile.
    void closeTile(CameraTile* tile);
    void takeDownAll();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void layOut();

    QWidget* m_grid;
    QGridLayout* m_gridLayout;
    QList<CameraTile*> m_tiles;
    LogPanel* m_log;
    SerialConsole* m_serial;
};

}  // namespace vxview
