// A minimal host: load the camera module, take ten frames, close. Run it with
// FGSIM_CONFIG="width=640 height=480 fps=100" to set up the simulated board.
// The module: the path given as the first argument, else VXCAM_MODULE, else
// beside the program (installed in the same prefix), else where it was built.
#include <vxcamera/icameraobject.h>
#include <vxcamera/moduleloader.h>

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QTimer>

#include <atomic>
#include <cstddef>
#include <cstdio>

class FramePool : public IPoolCallback
{
public:
    // The driver's thread, camera locked. The frame is pFrameData: nImageSize
    // bytes, nWidth x nHeight samples of (nBitsPerPixel + 7) / 8 bytes each,
    // little-endian; valid during this call only, so copy what you keep.
    void IOnNewFrame(ICameraObject* camera) override
    {
        const int bytes = (camera->nBitsPerPixel + 7) / 8;
        const size_t middle = (size_t(camera->nHeight / 2) * size_t(camera->nWidth) + size_t(camera->nWidth / 2)) * bytes;
        if (middle < size_t(camera->nImageSize))
            middleSample = camera->pFrameData[middle];  // its low byte
        if (++frames == 10)
            QMetaObject::invokeMethod(qApp, "quit", Qt::QueuedConnection);
    }
    std::atomic<int> frames{0};
    std::atomic<int> middleSample{0};
};

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));  // a line per frame
    vxcamera::ModuleLoader module;
    if (!module.load(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString(), {QStringLiteral(VXCAMERA_MODULE)})) {
        std::fprintf(stderr, "minimal_host: %s\n", qPrintable(module.errorString()));
        return 1;
    }
    const VxCameraCreateFn create = module.create();
    const VxCameraDeleteFn destroy = module.destroy();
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
    std::printf("minimal_host: %d frames of %dx%d, the last one's middle sample %d\n", pool.frames.load(),
                camera->nWidth, camera->nHeight, pool.middleSample.load());
    camera->ICloseCamera();
    destroy(camera);
    return result;
}
