// A small disk for the tests of what happens when it is full: a tmpfs of a
// few megabytes mounted over a fresh folder under the temporary folder, so a
// run that goes on writing stops at its size and never fills the real disk.
// Mounting needs root (or a user namespace that allows it); where it is not
// allowed, why() says so and the test skips with that reason.
#pragma once

#include <QDir>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

class SmallDisk
{
public:
    explicit SmallDisk(int megabytes)
    {
#if defined(__linux__)
        if (!m_dir.isValid()) {
            m_why = QStringLiteral("no temporary folder");
            return;
        }
        QProcess mount;
        mount.start(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                              QStringLiteral("size=%1m,mode=0700").arg(megabytes),
                                              QStringLiteral("vxcam-test"), m_dir.path()});
        if (!mount.waitForFinished(30000) || mount.exitStatus() != QProcess::NormalExit || mount.exitCode() != 0) {
            m_why = QStringLiteral("mounting a %1 MB tmpfs is not allowed here (%2)")
                        .arg(megabytes)
                        .arg(QString::fromLocal8Bit(mount.readAllStandardError()).trimmed());
            return;
        }
        m_mounted = true;
#else
        (void)megabytes;
        m_why = QStringLiteral("no tmpfs on this platform");
#endif
    }

    ~SmallDisk()
    {
        if (!m_mounted)
            return;
        QProcess umount;
        umount.start(QStringLiteral("umount"), {m_dir.path()});
        umount.waitForFinished(30000);
    }

    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return m_mounted; }
    QString why() const { return m_why; }
    QString path(const QString& name) const { return QDir(m_dir.path()).filePath(name); }

private:
    QTemporaryDir m_dir;
    bool m_mounted = false;
    QString m_why;
};
