// The window: a tile per camera, the module's log and the serial console.
// Closing it takes every camera down before the window goes.
#pragma once

#include <QList>
#include <QMainWindow>

#include "cameratile.h"
#include "vxcamera/icameraobject.h"

class QDockWidget;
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

    // Columns for `tiles` tiles in `area`: the count that gives each tile's
    // image the most room, for frames about 4:3 below a strip of controls.
    static int columnsFor(int tiles, const QSize& area);
    int columns() const { return m_columns; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void layOut();
    void remember();

    QWidget* m_grid;
    QGridLayout* m_gridLayout;
    QList<CameraTile*> m_tiles;
    QDockWidget* m_dock;
    int m_columns = 0;
    LogPanel* m_log;
    SerialConsole* m_serial;
};

}  // namespace vxview
