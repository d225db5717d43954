// vxcamsrc: the Qt message handler that routes the module's log lines.
#include "modulelog.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <algorithm>

namespace vxgst {

namespace {

// Takes over Qt's process-wide message log and sends each line to GStreamer's debug log or to the
// handler that was there before. The first ModuleLog installs the handler, which then stays; each
// object joins a shared list when made and leaves it when destroyed. Warning and critical lines
// also collect in the object they belong to, until its element takes them as error detail or posts
// the critical ones. Locks nest one way: the registry's mutex first, then an object's.
// initDebugCategory() must run before the first object is made.
GstDebugCategory* g_category = nullptr;

// The registered elements and what the handler found before it was installed.
// Never destroyed: Qt may still log while the process's static objects go.
struct Registry {
    std::mutex mutex;
    std::vector<ModuleLog*> logs;
    QtMessageHandler previous = nullptr;
    bool previousIsDefault = true;
};
Registry& registry()
{
    static Registry* instance = new Registry;
    return *instance;
}
std::once_flag g_installOnce;
thread_local ModuleLog* t_bound = nullptr;
constexpr size_t kKeptWarnings = 8;

GstDebugLevel levelOf(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg: return GST_LEVEL_DEBUG;
    case QtInfoMsg: return GST_LEVEL_INFO;
    case QtWarningMsg: return GST_LEVEL_WARNING;
    case QtCriticalMsg:
    case QtFatalMsg: return GST_LEVEL_ERROR;
    }
    return GST_LEVEL_DEBUG;
}

// Spelled out because Qt's enum is not in order of severity: QtInfoMsg has the highest value, so
// type >= QtWarningMsg would let info lines in.
bool isWarningOrWorse(QtMsgType type)
{
    return type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg;
}

// Under the registry's mutex.
ModuleLog* ownerOf(const std::vector<ModuleLog*>& logs, const QByteArray& text)
{
    // t_bound may outlive its object, so it is looked up in the list before anything uses it.
    if (t_bound != nullptr && std::find(logs.begin(), logs.end(), t_bound) != logs.end())
        return t_bound;
    // The quotes keep "cam1" from matching a line about "cam10". When two elements share a camera
    // name, the one registered first gets the line.
    for (ModuleLog* log : logs) {
        if (text.contains(log->quotedName().c_str()))
            return log;
    }
    return nullptr;
}

void handler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    const GstDebugLevel level = levelOf(type);
    Registry& r = registry();
    std::unique_lock<std::mutex> lock(r.mutex);
    // GStreamer's levels grow with detail: with the threshold at WARNING (2), a DEBUG line (5) is
    // below it.
    const bool belowThreshold = level > gst_debug_category_get_threshold(g_category);
    // The module's debug line per frame costs no more than this when nobody
    // looks at it.
    if (belowThreshold && !isWarningOrWorse(type) && r.previousIsDefault && !r.logs.empty())
        return;
    const QByteArray text = message.toUtf8();
    ModuleLog* owner = ownerOf(r.logs, text);
    if (owner == nullptr && (!r.previousIsDefault || r.logs.empty())) {
        // Copied so that the earlier handler runs unlocked and may itself log through Qt.
        const QtMessageHandler previous = r.previous;
        lock.unlock();
        previous(type, context, message);
        return;
    }
    if (!belowThreshold) {
        gst_debug_log(g_category, level, context.file != nullptr ? context.file : "vxCam_110d",
                      context.function != nullptr ? context.function : "", context.line,
                      owner != nullptr ? G_OBJECT(owner->element()) : nullptr, "%s", text.constData());
    }
    // Kept even when the threshold hides the line. The registry's mutex is still held, so the
    // owner cannot go away meanwhile, and its onPending callback must neither write to Qt's log
    // nor make or destroy a ModuleLog.
    if (owner != nullptr && isWarningOrWorse(type))
        owner->noteWarning(text.toStdString(), type != QtWarningMsg);
}

void install()
{
    // Qt answers its own default handler for "none installed"; asking twice
    // tells whether the one in place is that default.
    const QtMessageHandler current = qInstallMessageHandler(nullptr);
    const QtMessageHandler qtDefault = qInstallMessageHandler(nullptr);
    {
        Registry& r = registry();
        std::lock_guard<std::mutex> lock(r.mutex);
        r.previous = current;
        r.previousIsDefault = current == qtDefault;
    }
    // Comes last, so the handler finds the previous one already recorded.
    qInstallMessageHandler(handler);
}

}  // namespace

void initDebugCategory()
{
    GST_DEBUG_CATEGORY_INIT(g_category, "vxcamsrc", 0, "vxcamsrc and the camera module's log lines");
}

GstDebugCategory* debugCategory()
{
    return g_category;
}

ModuleLog::ModuleLog(GstElement* element, std::string cameraName)
    : m_element(element), m_quotedName("\"" + cameraName + "\"")
{
    std::call_once(g_installOnce, install);
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.logs.push_back(this);
}

ModuleLog::~ModuleLog()
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.logs.erase(std::remove(r.logs.begin(), r.logs.end(), this), r.logs.end());
}

void ModuleLog::bindThread()
{
    t_bound = this;
}

std::string ModuleLog::takeWarnings()
{
    std::vector<std::string> warnings;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        warnings.swap(m_warnings);
    }
    std::string text;
    for (const std::string& line : warnings)
        text += (text.empty() ? "" : "\n") + line;
    return text;
}

void ModuleLog::setOnPending(std::function<void()> onPending)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_onPending = std::move(onPending);
}

void ModuleLog::noteWarning(const std::string& text, bool critical)
{
    std::function<void()> onPending;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A few are enough to say why an operation failed.
        if (m_warnings.size() == kKeptWarnings)
            m_warnings.erase(m_warnings.begin());
        m_warnings.push_back(text);
        if (!critical)
            return;
        m_pending.push_back(text);
        // Copied to be called after the unlock, so the callback may use this object's locking
        // methods.
        onPending = m_onPending;
    }
    if (onPending)
        onPending();
}

void ModuleLog::postPendingWarnings()
{
    std::vector<std::string> pending;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Posting happens outside the lock, because the bus's synchronous handlers run during the
        // post and may write lines that end in noteWarning().
        pending.swap(m_pending);
    }
    for (const std::string& text : pending) {
        GST_ELEMENT_WARNING(m_element, RESOURCE, FAILED, ("The camera module reported: %s", text.c_str()),
                            (nullptr));
    }
}

}  // namespace vxgst
