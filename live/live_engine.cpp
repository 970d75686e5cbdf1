#include "live/live_engine.h"

#include "core/stream_target.h"
#include "live/camera_devices.h"
#include "live/canvas_painter.h"
#include "live/screen_source.h"
#include "media/recorded_length.h"

#include <QAudioDevice>
#include <QAudioSource>
#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QMediaDevices>
#include <QVideoSink>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace kavo {

namespace {

constexpr int AudioRate = 48000;
constexpr size_t RingLimit = 96000;      // one second of stereo samples
constexpr qint64 MaxFramesPerTick = AudioRate; // at most one second of sound per tick

// The size previewOf() gives a canvas of this size: at most 960 on a side.
QSize previewSize(QSize canvas)
{
    return canvas.width() > 960 || canvas.height() > 960 ? canvas.scaled(960, 960, Qt::KeepAspectRatio) : canvas;
}

// The session's clock. A steady clock, so a step of the wall clock can
// neither make one tick mix minutes of sound nor freeze the stream.
qint64 steadyNanoseconds()
{
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

double wallSeconds()
{
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

} // namespace

LiveEngine::LiveEngine(QObject* parent)
    : QObject(parent)
    , m_clock(steadyNanoseconds)
{
    qRegisterMetaType<kavo::LiveOutput::State>();
    m_statsTimer.setInterval(1000);
    connect(&m_statsTimer, &QTimer::timeout, this, &LiveEngine::tickStats);
    m_statsTimer.start();
}

LiveEngine::~LiveEngine()
{
    stop();
    stopCompositor();
    m_statsTimer.stop();
    releaseMicrophone();
    m_cameraDevice.reset();
    delete m_screenSource;
    m_screenSource = nullptr;
}

// ---------------------------------------------------------------- capture

QStringList LiveEngine::cameras()
{
    return cameraProvider().cameras();
}

QStringList LiveEngine::microphones()
{
    QStringList names;
    for (const QAudioDevice& device : QMediaDevices::audioInputs())
        names << device.description();
    return names;
}

bool LiveEngine::screenCaptureAvailable()
{
    return ScreenSource::available();
}

void LiveEngine::clearSource(VideoSource& source)
{
    std::lock_guard lock(source.lock);
    source.frame = QVideoFrame();
    source.picture = QImage();
    source.cached = QImage();
    ++source.serial;
}

void LiveEngine::storeFrame(VideoSource& source, const QVideoFrame& frame)
{
    bool start = false;
    {
        std::lock_guard lock(source.lock);
        source.frame = frame;
        source.picture = QImage();
        ++source.serial;
        start = !source.converterRunning && source.wantedSize.isValid();
        if (start)
            source.converterRunning = true;
    }
    // Converted where it arrives, on a helper thread, so neither this thread
    // nor the compositor's spends the conversion.
    if (start) {
        if (source.converter.valid())
            source.converter.wait(); // it has said it is done
        source.converter = std::async(std::launch::async, [&source] { convertArrivals(source); });
    }
}

// Converts the newest frame to what the compositor last asked for until
// that is what is stored.
void LiveEngine::convertArrivals(VideoSource& source)
{
    for (;;) {
        std::lock_guard converting(source.convertLock);
        QVideoFrame frame;
        quint64 serial = 0;
        QSize size;
        bool mirror = false;
        {
            std::lock_guard lock(source.lock);
            const bool current = source.fittedSerial == source.serial && source.fittedSize == source.wantedSize
                && source.fittedMirror == source.wantedMirror;
            if (current || !source.frame.isValid() || !source.wantedSize.isValid()) {
                source.converterRunning = false;
                return;
            }
            frame = source.frame;
            serial = source.serial;
            size = source.wantedSize;
            mirror = source.wantedMirror;
        }
        const QImage image = source.fitter.convert(frame, coverCrop(frame.size(), size), size, mirror);
        std::lock_guard lock(source.lock);
        if (serial == source.serial || size != source.fittedSize || mirror != source.fittedMirror) {
            source.fitted = image;
            source.fittedSerial = serial;
            source.fittedSize = size;
            source.fittedMirror = mirror;
        }
    }
}

void LiveEngine::storePicture(VideoSource& source, const QImage& picture)
{
    std::lock_guard lock(source.lock);
    source.frame = QVideoFrame();
    source.picture = picture;
    ++source.serial;
}

void LiveEngine::openCamera(int index)
{
    m_cameraDevice.reset();
    clearSource(m_camera);
    CameraProvider& provider = cameraProvider();
    if (index < 0 || index >= provider.cameras().size())
        return;
    if (!m_cameraSink) {
        m_cameraSink = new QVideoSink(this);
        connect(m_cameraSink, &QVideoSink::videoFrameChanged, this,
                [this](const QVideoFrame& frame) { storeFrame(m_camera, frame); });
    }
    m_cameraDevice = provider.open(index, m_cameraSink);
}

void LiveEngine::setScreenCapture(bool on)
{
    if (!m_screenSource) {
        m_screenSource = new ScreenSource(this);
        connect(m_screenSource, &ScreenSource::captured, this,
                [this](const QImage& picture) { storePicture(m_screen, picture); });
    }
    m_screenSource->setRate(m_fps);
    m_screenSource->setActive(on);
    if (!on)
        clearSource(m_screen);
}

QImage LiveEngine::latestImage(Source which)
{
    VideoSource& source = which == Source::Camera ? m_camera : m_screen;
    std::lock_guard converting(source.convertLock);
    QVideoFrame frame;
    QImage picture;
    quint64 serial = 0;
    {
        std::lock_guard lock(source.lock);
        if (source.cachedSerial == source.serial)
            return source.cached;
        frame = source.frame;
        picture = source.picture;
        serial = source.serial;
    }
    // Converted outside the lock, so the GUI thread never waits for it.
    QImage image = !picture.isNull() ? picture : (frame.isValid() ? source.whole.convert(frame) : QImage());
    std::lock_guard lock(source.lock);
    if (serial > source.cachedSerial || source.cachedSerial == source.serial) {
        source.cached = image;
        source.cachedSerial = serial;
    }
    return image;
}

QImage LiveEngine::fittedImage(Source which, QSize size, bool mirror, bool background)
{
    VideoSource& source = which == Source::Camera ? m_camera : m_screen;
    {
        std::lock_guard lock(source.lock);
        source.wantedSize = size;
        source.wantedMirror = mirror;
        const bool fits = source.fittedSize == size && source.fittedMirror == mirror && !source.fitted.isNull();
        if (fits && (source.fittedSerial == source.serial || (background && source.frame.isValid())))
            return source.fitted;
    }
    // Nothing of this size yet (a new layout, the first frame), or asked to
    // be exact: converted here.
    std::lock_guard converting(source.convertLock);
    QVideoFrame frame;
    QImage picture;
    quint64 serial = 0;
    {
        std::lock_guard lock(source.lock);
        if (source.fittedSize == size && source.fittedMirror == mirror && source.fittedSerial == source.serial)
            return source.fitted;
        frame = source.frame;
        picture = source.picture;
        serial = source.serial;
    }
    QImage image;
    if (!picture.isNull()) {
        image = fitPicture(picture, coverCrop(picture.size(), size), size, mirror);
    } else if (frame.isValid()) {
        image = source.fitter.convert(frame, coverCrop(frame.size(), size), size, mirror);
    }
    std::lock_guard lock(source.lock);
    if (serial == source.serial) {
        source.fitted = image;
        source.fittedSerial = serial;
        source.fittedSize = size;
        source.fittedMirror = mirror;
    }
    return image;
}

void LiveEngine::setMicrophone(int index)
{
    m_micIndex.store(index);
    openMicrophone();
}

void LiveEngine::releaseMicrophone()
{
    if (!m_audioSource)
        return;
    // Qt's PulseAudio source runs the event loop inside its destructor, which
    // must not happen while a window is being torn down around the engine:
    // the stopped source is deleted on a later turn of the loop instead.
    m_audioSource->stop();
    m_audioSource->deleteLater();
    m_audioSource = nullptr;
}

void LiveEngine::openMicrophone()
{
    releaseMicrophone();
    m_micDevice = nullptr;
    {
        std::lock_guard lock(m_audioLock);
        m_ring.clear();
    }
    const QList<QAudioDevice> inputs = QMediaDevices::audioInputs();
    const int index = m_micIndex.load();
    if (index < 0 || index >= inputs.size())
        return;
    const QAudioDevice& device = inputs.at(index);
    QAudioFormat wanted;
    wanted.setSampleFormat(QAudioFormat::Float);
    wanted.setChannelCount(2);
    wanted.setSampleRate(AudioRate);
    const QAudioFormat format = device.isFormatSupported(wanted) ? wanted : device.preferredFormat();
    m_converter.reset(format);
    // Owned by the application object, not the engine: Qt 6.4 gives the
    // source's backend the same parent, so with the engine as parent the
    // backend would go with the engine before the deferred delete below and
    // be deleted twice. A source still pending at exit goes with the
    // application.
    m_audioSource = new QAudioSource(device, format, QCoreApplication::instance());
    m_audioSource->setBufferSize(format.bytesForDuration(40000));
    m_micDevice = m_audioSource->start();
    if (m_micDevice)
        connect(m_micDevice, &QIODevice::readyRead, this, &LiveEngine::onMicReadyRead);
}

void LiveEngine::useMicrophoneDevice(QIODevice* device, const QAudioFormat& format)
{
    releaseMicrophone();
    if (m_micDevice)
        disconnect(m_micDevice, nullptr, this, nullptr);
    m_micDevice = nullptr;
    {
        std::lock_guard lock(m_audioLock);
        m_ring.clear();
    }
    if (!device)
        return;
    m_converter.reset(format);
    m_micDevice = device;
    connect(m_micDevice, &QIODevice::readyRead, this, &LiveEngine::onMicReadyRead);
}

void LiveEngine::onMicReadyRead()
{
    if (!m_micDevice)
        return;
    const QByteArray bytes = m_micDevice->readAll();
    if (bytes.isEmpty())
        return;
    m_micScratch.clear();
    float peak = 0.0f;
    if (!m_converter.convert(bytes, m_micScratch, &peak))
        return;
    const bool muted = m_muted.load();
    if (muted)
        std::fill(m_micScratch.begin(), m_micScratch.end(), 0.0f);
    {
        std::lock_guard lock(m_audioLock);
        m_ring.insert(m_ring.end(), m_micScratch.begin(), m_micScratch.end());
        if (m_ring.size() > RingLimit)
            m_ring.erase(m_ring.begin(), m_ring.begin() + std::ptrdiff_t(m_ring.size() - RingLimit));
    }
    emit micLevel(muted ? 0.0f : peak);
}

double LiveEngine::mixAudio(double videoSeconds, std::vector<float>& out)
{
    out.clear();
    const double target = std::max(videoSeconds - 0.1, 0.0);
    qint64 frames = qint64(std::trunc(double(AudioRate) * target)) - m_audioSamples;
    if (frames <= 0)
        return double(m_audioSamples) / AudioRate;
    // A long stall catches up over several ticks instead of in one huge block.
    frames = std::min(frames, MaxFramesPerTick);
    const size_t wanted = size_t(frames) * 2;
    out.assign(wanted, 0.0f);
    {
        std::lock_guard lock(m_audioLock);
        if (m_ring.size() > wanted + 19200)
            m_ring.erase(m_ring.begin(), m_ring.begin() + std::ptrdiff_t(m_ring.size() - (wanted + 9600)));
        const size_t take = std::min(wanted, m_ring.size());
        std::copy(m_ring.begin(), m_ring.begin() + std::ptrdiff_t(take), out.begin());
        m_ring.erase(m_ring.begin(), m_ring.begin() + std::ptrdiff_t(take));
    }
    if (m_testPattern.load() && m_micIndex.load() < 0) {
        for (qint64 i = 0; i < frames; ++i) {
            const double t = double(m_audioSamples + i) / AudioRate;
            const float tone = float(0.1 * std::sin(2.0 * M_PI * 440.0 * t));
            out[size_t(i) * 2] += tone;
            out[size_t(i) * 2 + 1] += tone;
        }
    }
    m_audioSamples += frames;
    return double(m_audioSamples) / AudioRate;
}

// ------------------------------------------------------------- compositor

void LiveEngine::setCanvas(QSize size, int fps)
{
    if (m_running.load()) {
        if (m_live.load())
            return;
        stopCompositor();
        m_canvasSize = size;
        m_fps = fps;
        startCompositor();
    } else {
        m_canvasSize = size;
        m_fps = fps;
    }
    if (m_screenSource)
        m_screenSource->setRate(m_fps);
}

void LiveEngine::setOverlayText(const QString& title)
{
    std::lock_guard lock(m_overlayLock);
    m_title = title;
}

void LiveEngine::setChatLines(const QStringList& lines)
{
    std::lock_guard lock(m_overlayLock);
    m_chatLines = lines;
}

void LiveEngine::startCompositor()
{
    if (m_running.exchange(true))
        return;
    m_compositor = std::thread([this] { runCompositor(); });
}

void LiveEngine::stopCompositor()
{
    if (m_live.load())
        stop();
    if (!m_running.exchange(false))
        return;
    if (m_compositor.joinable())
        m_compositor.join();
    // Nobody draws the camera now: arriving frames are no longer converted.
    std::lock_guard lock(m_camera.lock);
    m_camera.wantedSize = QSize();
}

QImage LiveEngine::compose(double wall)
{
    return composeCanvas(canvasInputs(wall));
}

CanvasInputs LiveEngine::canvasInputs(double wall, bool background)
{
    CanvasInputs in;
    in.size = m_canvasSize;
    in.screen = latestImage(Source::Screen);
    in.layout = m_layout.load();
    in.mirror = m_mirror.load();
    // The camera comes already cut and scaled to where it is drawn, and only
    // when it is drawn.
    const QRectF target = cameraTarget(in.size, in.layout, !in.screen.isNull());
    if (!target.isEmpty()) {
        in.camera = fittedImage(Source::Camera, target.toAlignedRect().size(), in.mirror, background);
        in.cameraFitted = true;
    }
    in.testPattern = m_testPattern.load();
    in.chatOverlay = m_chatOverlay.load();
    {
        std::lock_guard lock(m_overlayLock);
        in.title = m_title;
        in.chatLines = m_chatLines;
    }
    in.wallSeconds = wall;
    return in;
}

void LiveEngine::setClock(Clock clock)
{
    if (m_running.load() || m_live.load() || !clock)
        return;
    m_clock = std::move(clock);
}

void LiveEngine::sleepUntil(qint64 due) const
{
    // In slices, so a clock that jumps (a test's) is followed within a few
    // milliseconds and a stop never waits long.
    for (qint64 left = due - m_clock(); left > 0 && m_running.load(); left = due - m_clock())
        std::this_thread::sleep_for(std::chrono::nanoseconds(std::min<qint64>(left, 5'000'000)));
}

namespace {

constexpr qint64 Second = 1'000'000'000;

// The frame shown at `elapsed` nanoseconds: round(fps × t), halves away
// from zero.
qint64 frameAt(qint64 elapsed, qint64 fps)
{
    return elapsed < 0 ? -((-elapsed * fps * 2 + Second) / (2 * Second)) : (elapsed * fps * 2 + Second) / (2 * Second);
}

} // namespace

void LiveEngine::runCompositor()
{
    const qint64 fps = std::max(m_fps, 1);
    // Ticks fall on the frame times of a base: the compositor's start, and
    // while live the session's start, so frame k is drawn just after k / fps.
    qint64 base = m_clock();
    qint64 next = 1;
    qint64 sessionSeen = 0;
    OverlayCache overlays(true);

    while (m_running.load()) {
        const qint64 start = m_sessionStart.load();
        if (start != 0 && start != sessionSeen) {
            sessionSeen = start;
            base = start;
            next = std::max<qint64>(0, ((m_clock() - start) * fps + Second - 1) / Second);
        }
        const qint64 due = base + next * Second / fps;
        sleepUntil(due);
        if (!m_running.load())
            break;
        const qint64 drawnAt = m_clock();
        CanvasInputs inputs = canvasInputs(wallSeconds(), true);
        // Not live, the canvas is only the preview: painted at the preview's
        // size straight away it costs a quarter of the pixels at 1080p and
        // needs no scaling after. A tick that went live meanwhile isn't
        // encoded from it (handOn checks the size).
        if (!m_live.load())
            inputs.size = previewSize(inputs.size);
        const QImage canvas = composeCanvas(inputs, &overlays);
        const qint64 composed = m_clock() - drawnAt;
        const qint64 handed = handOn(drawnAt, canvas);
        if (!m_previewPending.exchange(true)) {
            const QImage preview = previewOf(canvas);
            QMetaObject::invokeMethod(this, [this, preview] {
                m_previewPending.store(false);
                emit previewFrame(preview);
            }, Qt::QueuedConnection);
        }
        if (m_tickObserver)
            m_tickObserver(handed, drawnAt - due, composed);
        // The next frame after the one just drawn; when that is already due
        // (a slow tick) it is drawn at once, with the index its time gives,
        // so a stall never turns into a burst of catch-up ticks.
        next = std::max(next, frameAt(drawnAt - base, fps)) + 1;
    }
}

// Gives the encode thread the canvas drawn at `drawnAt` with the index that
// time has, and the sound mixed up to the same time; the frame index handed
// on, or -1.
qint64 LiveEngine::handOn(qint64 drawnAt, const QImage& canvas)
{
    std::lock_guard lock(m_sessionLock);
    const qint64 start = m_sessionStart.load();
    if (!m_live.load() || !m_encoder || start == 0 || drawnAt < start || canvas.size() != m_canvasSize)
        return -1;
    const qint64 elapsed = drawnAt - start;
    const qint64 index = frameAt(elapsed, std::max(m_fps, 1));
    LiveEncodeThread::Job job;
    if (index > m_lastFrameIndex.load()) {
        job.canvas = canvas;
        job.frameIndex = index;
        job.keyFrame = m_keyFrameRequest.exchange(false);
        m_lastFrameIndex.store(index);
    }
    mixAudio(double(elapsed) / double(Second), job.audio);
    const qint64 handed = job.canvas.isNull() ? -1 : index;
    m_encoder->push(std::move(job));
    return handed;
}

// ---------------------------------------------------------------- session

bool LiveEngine::start(const QList<Target>& targets, const QString& recordPath, int videoKbps,
                       const QString& encoder, QString* error)
{
    if (m_live.load())
        return true;
    if (targets.isEmpty() && recordPath.isEmpty()) {
        if (error)
            *error = tr("Turn on a destination or recording first.");
        return false;
    }
    auto liveEncoder = std::make_unique<LiveEncoder>();
    if (!liveEncoder->open(m_canvasSize, m_fps, videoKbps, encoder, error))
        return false;
    const LiveEncoder::StreamParams params = liveEncoder->streamParams();
    const QString encoderId = liveEncoder->encoderId();

    std::vector<std::shared_ptr<LiveOutput>> outputs;
    for (const Target& target : targets) {
        auto output = std::make_shared<LiveOutput>(target.id, target.name,
                                                   StreamTarget{target.serverUrl, target.path, target.key, target.tls},
                                                   params);
        output->setTrustedCertificates(m_caFile);
        outputs.push_back(output);
    }
    if (!recordPath.isEmpty())
        outputs.push_back(std::make_shared<LiveOutput>(QStringLiteral("recording"), tr("Recording"), recordPath, params));

    for (const auto& output : outputs) {
        // On the writer thread: an output that has just connected gets a key
        // frame with the next picture instead of waiting for the regular one.
        connect(output.get(), &LiveOutput::stateChanged, this,
                [this](const QString&, LiveOutput::State state, const QString&) {
                    if (state == LiveOutput::State::Live)
                        m_keyFrameRequest.store(true);
                }, Qt::DirectConnection);
        connect(output.get(), &LiveOutput::stateChanged, this, &LiveEngine::onOutputState, Qt::QueuedConnection);
        output->start();
    }

    // The fan-out runs on the encode thread with the session's own list of
    // outputs, so it never needs the session lock.
    liveEncoder->packetSink = [outputs](const AVPacket* packet, bool isVideo) {
        for (const auto& output : outputs)
            output->push(packet, isVideo);
    };
    auto encodeThread = std::make_unique<LiveEncodeThread>(std::move(liveEncoder), m_fps);

    {
        std::lock_guard lock(m_sessionLock);
        m_encoder = std::move(encodeThread);
        m_outputs = outputs;
        m_encoderId = encoderId;
        m_lastFrameIndex.store(-1);
        m_audioSamples = 0;
        m_lastBytes.clear();
        m_kbps.clear();
        m_reports.clear();
        {
            std::lock_guard audioLock(m_audioLock);
            m_ring.clear();
        }
        m_lastDropped = 0;
        m_sessionStart.store(m_clock());
        m_live.store(true);
    }
    if (!m_running.load())
        startCompositor();
    emit liveChanged(true);
    emit outputsChanged();
    return true;
}

void LiveEngine::stop()
{
    if (!m_live.load())
        return;
    std::vector<std::shared_ptr<LiveOutput>> outputs;
    std::unique_ptr<LiveEncodeThread> encoder;
    {
        std::lock_guard lock(m_sessionLock);
        m_live.store(false);
        if (m_encoder) {
            // The sound runs 0.1 s behind the picture; hand over what is held
            // back so the recording's sound ends with its picture.
            const qint64 last = m_lastFrameIndex.load();
            if (last >= 0) {
                LiveEncodeThread::Job job;
                mixAudio(double(last + 1) / m_fps + 0.1, job.audio);
                m_encoder->push(std::move(job));
            }
        }
        encoder = std::move(m_encoder);
        outputs = std::move(m_outputs);
        m_outputs.clear();
        m_encoderId.clear();
    }
    // Outside the lock: what is queued is encoded and the encoder flushed
    // into the outputs' queues before they are stopped.
    if (encoder) {
        encoder->finish();
        std::lock_guard lock(m_sessionLock);
        m_lastDropped = encoder->dropped();
    }
    encoder.reset();
    std::shared_ptr<LiveOutput> recorder;
    for (const auto& output : outputs) {
        output->stop();
        if (output->isRecording())
            recorder = output;
    }
    m_sessionStart.store(0);
    emit liveChanged(false);
    emit outputsChanged();
    if (recorder)
        reportRecording(*recorder);
}

// The recording's last word. Its length is read back from the file: a
// recording that failed mid-stream holds less than the session lasted, and
// even one that ended well is only as long as what reached the disk.
void LiveEngine::reportRecording(const LiveOutput& recorder)
{
    const QString path = recorder.filePath();
    const bool exists = QFileInfo::exists(path);
    if (recorder.state() == LiveOutput::State::Failed) {
        const double held = exists ? readRecordedLength(path).seconds : 0.0;
        emit recordingFailed(path, recorder.writtenSeconds(), recorder.failureReason(), held);
        return;
    }
    if (!exists)
        return;
    const RecordedLength length = readRecordedLength(path);
    if (length.ok)
        emit recordingSaved(path, length.seconds);
    else
        emit recordingFailed(path, recorder.writtenSeconds(), length.error, 0.0);
}

double LiveEngine::elapsedSeconds() const
{
    const qint64 start = m_sessionStart.load();
    if (!m_live.load() || start == 0)
        return 0.0;
    return double(m_clock() - start) / 1e9;
}

qint64 LiveEngine::droppedFrames() const
{
    std::lock_guard lock(m_sessionLock);
    return m_encoder ? m_encoder->dropped() : m_lastDropped;
}

QString LiveEngine::encoderDescription() const
{
    std::lock_guard lock(m_sessionLock);
    return m_encoderId;
}

QList<LiveEngine::OutputStatus> LiveEngine::outputs() const
{
    std::lock_guard lock(m_sessionLock);
    QList<OutputStatus> rows;
    for (const auto& output : m_outputs) {
        OutputStatus row;
        row.id = output->id();
        row.label = output->label();
        row.state = output->state();
        row.message = m_reports.value(row.id).second;
        row.kbps = m_kbps.value(row.id, 0.0);
        row.recording = output->isRecording();
        rows.append(row);
    }
    return rows;
}

void LiveEngine::onOutputState(const QString& id, LiveOutput::State state, const QString& message)
{
    {
        std::lock_guard lock(m_sessionLock);
        m_reports.insert(id, {state, message});
    }
    emit outputsChanged();
}

void LiveEngine::tickStats()
{
    bool any = false;
    {
        std::lock_guard lock(m_sessionLock);
        for (const auto& output : m_outputs) {
            const qint64 bytes = output->bytesWritten();
            const qint64 before = m_lastBytes.value(output->id(), 0);
            m_kbps.insert(output->id(), double(bytes - before) * 8.0 / 1000.0);
            m_lastBytes.insert(output->id(), bytes);
            any = true;
        }
    }
    if (any)
        emit outputsChanged();
}

} // namespace kavo
