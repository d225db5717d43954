// The window.
#include "mainwindow.h"

#include <QCloseEvent>
#include <QDockWidget>
#include <QGridLayout>
#include <QSplitter>

#include <cmath>

#include "logpanel.h"
#include "serialconsole.h"
#include "settings.h"

namespace vxview {

// Shows the cameras as a grid of tiles above a dock with the log and the serial console, and
// opens, starts and takes them all down together. The loops over cameras, the grid and the console
// work from m_tiles, so a change to that list is followed by layOut() and setTiles(). Closing the
// window saves what is to be remembered, then takes the cameras down; the destructor does so
// again, so a tile's takeDown() must bear being called twice.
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
    m_dock = new QDockWidget(tr("Log and serial console"));
    // saveState() and restoreState() know a dock by its object name; under another name its
    // remembered place is lost.
    m_dock->setObjectName(QStringLiteral("bottom"));
    m_dock->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    m_dock->setWidget(bottom);
    addDockWidget(Qt::BottomDockWidgetArea, m_dock);
    // The cameras get the height; the log a few lines (it can be dragged taller).
    resizeDocks({m_dock}, {150}, Qt::Vertical);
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

int MainWindow::columnsFor(int tiles, const QSize& area)
{
    // About what a tile's tool bar, statistics, histogram and footer take.
    constexpr double kControls = 130;
    // From the squarest grid; another count of columns only for a quarter more room.
    int best = std::max(1, int(std::ceil(std::sqrt(double(tiles)))));
    // Below any real area, so the squarest grid is taken first. Three tiles in 1360x700: 2 columns
    // leave images about 293 wide, 3 columns about 453, more than a quarter more area, so 3 wins.
    double bestArea = -1;
    for (int columns = best; columns <= std::max(1, tiles); ++columns) {
        const int rows = (tiles + columns - 1) / columns;
        const double w = double(area.width()) / columns;
        const double h = std::max(1.0, double(area.height()) / std::max(1, rows) - kControls);
        const double image = std::min(w, h * 4 / 3);  // the image's width, fitted
        if (image * image * 3 / 4 > bestArea * 1.25) {
            bestArea = image * image * 3 / 4;
            best = columns;
        }
    }
    return best;
}

void MainWindow::layOut()
{
    const QSize area = m_grid->size().isEmpty() ? QSize(1360, 700) : m_grid->size();
    const int columns = columnsFor(m_tiles.size(), area);
    // The item count matters too: new tiles must be placed even when the number of columns stays.
    if (columns == m_columns && m_gridLayout->count() == m_tiles.size())
        return;
    m_columns = columns;
    for (CameraTile* tile : m_tiles)
        m_gridLayout->removeWidget(tile);
    for (int i = 0; i < m_tiles.size(); ++i)
        m_gridLayout->addWidget(m_tiles[i], i / columns, i % columns);
}

void MainWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    layOut();
}

void MainWindow::remember()
{
    rememberWindow("geometry", saveGeometry());
    rememberWindow("state", saveState());
    for (CameraTile* tile : m_tiles)
        rememberLevels(tile->config().board, tile->levels().text());
}

bool MainWindow::startAll()
{
    bool all = true;
    // A camera that does not open is not started, and the loop goes on to the next.
    for (CameraTile* tile : m_tiles) {
        if (!tile->openCamera() || !tile->startCamera())
            all = false;
    }
    return all;
}

void MainWindow::closeTile(CameraTile* tile)
{
    // A second request for the same tile ends here.
    if (!m_tiles.removeOne(tile))
        return;
    tile->takeDown();
    m_gridLayout->removeWidget(tile);
    tile->hide();
    // The request comes from the tile's own signal, so it is deleted only once control is back in
    // the event loop.
    tile->deleteLater();
    // No layout has 0 columns, so layOut() places the tiles anew; otherwise matching counts could
    // leave a gap.
    m_columns = 0;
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
    remember();
    takeDownAll();
    event->accept();
}

}  // namespace vxview
