// vxview's remembered settings.
#include "settings.h"

#include <QDir>
#include <QSettings>

#include <atomic>

namespace vxview {

namespace {

// Keeps small values under grouped keys in an ini file, behind one switch that starts off. While
// it is off, the getters return the current folder or an empty value and the setters do nothing,
// so setRemembering(true) has to come before the first value worth restoring is asked for. Each
// access opens its own QSettings, so the switch is the only state held here.
std::atomic<bool> g_remembering{false};

// An ini file on every platform, so a test can point QSettings::setPath at a
// folder of its own.
QVariant load(const QString& key)
{
    const QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("vxcambitflow"),
                             QStringLiteral("vxview"));
    return settings.value(key);
}

void save(const QString& key, const QVariant& value)
{
    // Pending changes are written out when this local object is destroyed on return.
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("vxcambitflow"), QStringLiteral("vxview"));
    settings.setValue(key, value);
}

QString folderKey(Folder folder)
{
    return folder == Folder::Snap ? QStringLiteral("folders/snap") : QStringLiteral("folders/record");
}

}  // namespace

void setRemembering(bool on)
{
    g_remembering = on;
}

bool remembering()
{
    return g_remembering;
}

QString rememberedFolder(Folder folder)
{
    if (!g_remembering)
        return QDir::currentPath();
    const QString path = load(folderKey(folder)).toString();
    // A folder removed since the last run falls back to the current one. The empty path needs its
    // own test because QDir takes it as the current folder, which exists.
    return path.isEmpty() || !QDir(path).exists() ? QDir::currentPath() : path;
}

void rememberFolder(Folder folder, const QString& path)
{
    if (g_remembering)
        save(folderKey(folder), path);
}

QString rememberedLevels(int board)
{
    // A board with no entry loads an invalid QVariant, which becomes an empty string.
    return g_remembering ? load(QStringLiteral("levels/board%1").arg(board)).toString() : QString();
}

void rememberLevels(int board, const QString& levels)
{
    if (g_remembering)
        save(QStringLiteral("levels/board%1").arg(board), levels);
}

QByteArray rememberedWindow(const char* what)
{
    return g_remembering ? load(QStringLiteral("window/") + QLatin1String(what)).toByteArray() : QByteArray();
}

void rememberWindow(const char* what, const QByteArray& value)
{
    if (g_remembering)
        save(QStringLiteral("window/") + QLatin1String(what), value);
}

}  // namespace vxview
