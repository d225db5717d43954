// vxcamera contract: a Qt list paired with a recursive lock.
#pragma once

#include <QList>
#include <QMutex>

// The layout (list, mutex, flag) is shared with hosts built separately; keep it.
// The template adds no locking of its own: users lock m_mutex around what they
// do with the list.
template <typename T>
class QYdMutexList : public QList<T>
{
public:
    explicit QYdMutexList(bool bFlag) : m_mutex(QMutex::Recursive), m_bFlag(bFlag) {}
    ~QYdMutexList() {}

    QMutex m_mutex;
    bool m_bFlag;

private:
    QYdMutexList(const QYdMutexList&) = delete;
    QYdMutexList& operator=(const QYdMutexList&) = delete;
};
