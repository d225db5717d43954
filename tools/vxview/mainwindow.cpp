// The window.
#include "mainwindow.h"

#include <QCloseEvent>
#include <QDockWidget>
#include <QGridLayout>
#include <QSplitter>

#include <cmath>

#include "logpanel.h"
#include "serialconsole.h"

namespace vxview {

MainWindow::MainWindow(const QList<TileConfig>& tiles, VxCameraCreateFn create, VxCameraDeleteFn destroy,
                       QWidget* parent)
    : QMainWindow(parent), m_grid(new QWidget), m_gridLayout(new QGridLayout(m_grid)), m_log(new LogPanel),
      m_serial(new SerialConsole)
{
    setWindowTitle(tr("vxview"));
    m_gridLayout->setContentsMargins(4, 4, 4, 4);
    setCentralWidget(m_grid);
    for (const TileConfig& config : tiles) {
        auto* tile = new CameraTile(config, create, destroy);
        connect(tile, &CameraTile::closeRequested, this, &MainWindow::closeTile);
        m_tiles.append(tile);
    }
    layOut();
    m_serial->setTiles(m_tiles);

    auto* bottom = new QSplitter(Qt::Horizontal);
    bottom->addWidget(m_log);
    bottom->addWidget(m_serial);
    bottom->setStretchFactor(0, 3);
    bottom->setStretchFactor(1, 2);
    auto* dock = new QDockWidget(tr("Log and serial console"));
    dock->setObjectName(QStringLiteral("bottom"));
    dock->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    dock->setWidget(bottom);
    addDockWidget(Qt::BottomDockWidgetArea, dock);
}

MainWindow::~MainWindow()
{
    takeDownAll();
}

CameraTile* MainWindow::tile(const QString& name) const
{
    for (CameraTile* tile : m_tiles) {
        if (tile->name() == name)
            return tile;
    }
    return nullptr;
}

void MainWindow::layOut()
{
    const int columns = std::max(1, int(std::ceil(std::sqrt(double(m_tiles.size())))));
    for (int i = 0; i < m_tiles.size(); ++i)
        m_gridLayout->addWidget(m_tiles[i], i / columns, i % columns);
}

bool MainWindow::startAll()
{
    bool all = true;
    for (CameraTile* tile : m_tiles) {
        if (!tile->openCamera() || !tile->startCamera())
            all = false;
    }
    return all;
}

void MainWindow::closeTile(CameraTile* tile)
{
    if (!m_tiles.removeOne(tile))
        return;
    tile->takeDown();
    m_gridLayout->removeWidget(tile);
    tile->hide();
    tile->deleteLater();
    layOut();
    m_serial->setTiles(m_tiles);
}

void MainWindow::takeDownAll()
{
    for (CameraTile* tile : m_tiles)
        tile->takeDown();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    takeDownAll();
    event->accept();
}

}  // namespace vxview
