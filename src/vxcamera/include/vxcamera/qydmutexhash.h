// vxcamera contract: a Qt hash paired with a recursive lock.
#pragma once

#include <QHash>
#include <QMutex>

// Polymorphic on purpose (a virtual destructor, so it carries type information).
// Values are never deleted: for pointer values the hash owns nothing they point to.
template <typename Key, typename T>
class QYdMutexHash : public QHash<Key, T>
{
public:
    QYdMutexHash() : m_mutex(QMutex::Recursive) {}
    virtual ~QYdMutexHash() {}

    QMutex m_mutex;

private:
    QYdMutexHash(const QYdMutexHash&) = delete;
    QYdMutexHash& operator=(const QYdMutexHash&) = delete;
};
