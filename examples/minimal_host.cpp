// A minimal host: load the camera module, take ten frames, close. Run it with
// FGSIM_CONFIG="width=640 height=480 fps=100" to set up the simulated board.
#include <vxcamera/icameraobject.h>

#include <QCoreApplication>
#include <QLibrary>
#include <QLoggingCategory>
#include <QTimer>

#include <atomic>
#include <cstdio>

class FramePool : public IPoolCallback
{
public:
    // The driver's thread, camera locked: count, and leave the rest to main.
    void IOnNewFrame(ICameraObject*) override
    {
        if (++frames == 10)
            QMetaObject::invokeMethod(qApp, "quit", Qt::QueuedConnection);
    }
    std::atomic<int> frames{0};
};

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));  // a line per frame
    QLibrary module(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(VXCAMERA_MODULE));
    auto create = reinterpret_cast<VxCameraCreateFn>(module.resolve("Camera_Create"));
    auto destroy = reinterpret_cast<VxCameraDeleteFn>(module.resolve("Camera_Delete"));
    if (!create || !destroy) {
        std::fprintf(stderr, "minimal_host: %s\n", qPrintable(module.errorString()));
        return 1;
    }
    VX_CAMERA_OPTION option{};  // the host owns the record and the callback
    option.strCameraName = QStringLiteral("cam0");
    option.nPixelFormat = 1;
    option.bSendFrame = true;
    FramePool pool;
    ICameraObject* camera = create(&option, &pool);  // created where the event loop runs
    int result = 1;
    if (camera->IOpenCamera() && camera->IStartCamera()) {
        QTimer::singleShot(10000, &app, [] { QCoreApplication::exit(1); });  // no frames: give up
        result = app.exec();
    }
    camera->IStopCamera();
    std::printf("minimal_host: %d frames of %dx%d\n", pool.frames.load(), camera->nWidth, camera->nHeight);
    camera->ICloseCamera();
    destroy(camera);
    return result;
}
