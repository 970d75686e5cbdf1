#pragma once

// The live engine of the Live page: camera, screen and microphone capture, the
// compositor thread that paints the canvas at the frame rate, and the live
// session that encodes the canvas once and fans it out to every destination
// and the recording.
//
// Locks (plain mutexes): the session lock (encoder, outputs) may be held while
// the audio lock, the encode queue's lock or an output's queue lock is taken,
// never the other way round; the encode thread takes only its queue's lock
// and the outputs' (through the fan-out); the overlay lock and each video
// source's lock are taken alone. No signal is emitted while any of them is
// held.

#include "live/camera_frames.h"
#include "live/live_encode_thread.h"
#include "live/live_encoder.h"
#include "live/canvas_painter.h"
#include "live/live_output.h"
#include "live/mic_converter.h"

#include <QAudioFormat>
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVideoFrame>

#include <atomic>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class QAudioSource;
class QIODevice;
class QVideoSink;

namespace kavo {

class ScreenSource;

class LiveEngine : public QObject
{
    Q_OBJECT

public:
    enum class Layout { Camera = 0, ScreenWithCamera = 1, Screen = 2 };
    Q_ENUM(Layout)

    enum class Source { Camera, Screen };

    struct Target
    {
        QString id;
        QString name;
        QString serverUrl;
        QString path;
        QString key;
        bool tls = false;
    };

    struct OutputStatus
    {
        QString id;
        QString label;
        LiveOutput::State state = LiveOutput::State::Stopped;
        QString message;
        double kbps = 0.0;
        bool recording = false;
    };

    explicit LiveEngine(QObject* parent = nullptr);
    ~LiveEngine() override;

    // Capture (GUI thread).
    static QStringList cameras();
    static QStringList microphones();
    static bool screenCaptureAvailable();
    void openCamera(int index);
    void setMicrophone(int index);
    void openMicrophone();
    void setScreenCapture(bool on);
    void setMuted(bool muted) { m_muted.store(muted); }
    void setTestPattern(bool on) { m_testPattern.store(on); }
    int microphoneIndex() const { return m_micIndex.load(); }
    // A microphone the program supplies instead of a device (fed sound for
    // the tests and benchmarks): its bytes, in `format`, are read on every
    // readyRead like a device's. Not owned; null leaves no microphone.
    void useMicrophoneDevice(QIODevice* device, const QAudioFormat& format);

    // Compositor settings (GUI thread; each takes effect on the next tick).
    void setCanvas(QSize size, int fps);
    QSize canvasSize() const { return m_canvasSize; }
    int fps() const { return m_fps; }
    void setLayout(Layout layout) { m_layout.store(int(layout)); }
    Layout layout() const { return Layout(m_layout.load()); }
    void setMirror(bool on) { m_mirror.store(on); }
    void setChatOverlay(bool on) { m_chatOverlay.store(on); }
    void setOverlayText(const QString& title);
    void setChatLines(const QStringList& lines);
    void startCompositor();
    void stopCompositor();
    bool isCompositorRunning() const { return m_running.load(); }

    // The certificate authorities RTMPS destinations must be signed by (a PEM
    // file); empty, the default, means the system's trust store.
    void setTrustedCertificates(const QString& caFile) { m_caFile = caFile; }

    // The session (GUI thread).
    bool start(const QList<Target>& targets, const QString& recordPath, int videoKbps,
               const QString& encoder, QString* error);
    void stop();
    bool isLive() const { return m_live.load(); }
    double elapsedSeconds() const;
    QString encoderDescription() const;
    QList<OutputStatus> outputs() const;

    // Compositor thread (and tests).
    QImage latestImage(Source source);
    // The newest picture of a source cropped and scaled to cover `size`,
    // mirrored when asked: converted once per delivered frame and layout.
    // Once asked for, each camera frame is converted on a helper thread as
    // it arrives; in the background the newest picture converted so far is
    // returned rather than waiting for one being converted.
    QImage fittedImage(Source source, QSize size, bool mirror, bool background = false);
    double mixAudio(double videoSeconds, std::vector<float>& out);
    QImage compose(double wallSeconds);

    // The last frame index the session handed to its encoder; -1 before the first.
    qint64 lastFrameIndex() const { return m_lastFrameIndex.load(); }
    // Pictures of the current (or else the last) session that the encoder
    // couldn't take in time and that were dropped.
    qint64 droppedFrames() const;

    // The session's clock in nanoseconds, steady; frame indexes and the sound
    // follow it. Replaceable (by tests) while neither live nor compositing.
    using Clock = std::function<qint64()>;
    void setClock(Clock clock);

    // Called on the compositor thread after every tick with the frame index
    // it encoded (-1 when none), how late the tick started and how long
    // painting the canvas took, in nanoseconds; for measuring the
    // compositor. Set while it is stopped.
    using TickObserver = std::function<void(qint64 frameIndex, qint64 latenessNs, qint64 composeNs)>;
    void setTickObserver(TickObserver observer) { m_tickObserver = std::move(observer); }

public slots:
    void tickStats();
    void onMicReadyRead();

signals:
    void previewFrame(const QImage& image);
    void micLevel(float peak);
    void outputsChanged();
    void liveChanged(bool live);
    // After a recording that ended well; seconds is what the file holds.
    void recordingSaved(const QString& path, double seconds);
    // After a recording that stopped before the stream did (a full disk, a
    // write error) or whose file can't be read back: when (seconds into the
    // recording), why, and how much the file holds (0 when nothing).
    void recordingFailed(const QString& path, double stoppedAt, const QString& reason, double heldSeconds);

private:
    struct VideoSource
    {
        std::mutex lock;
        QVideoFrame frame;
        QImage picture;        // a source that delivers pictures (the screen)
        quint64 serial = 0;
        QImage cached;
        quint64 cachedSerial = 0;
        QImage fitted;
        quint64 fittedSerial = 0;
        QSize fittedSize;
        bool fittedMirror = false;
        // Held for a whole conversion, before the lock above (never after):
        // the converters keep swscale state between frames.
        std::mutex convertLock;
        CameraFrameConverter whole;
        CameraFrameConverter fitter;
        QSize wantedSize;      // what the compositor last asked for
        bool wantedMirror = false;
        bool converterRunning = false;
        std::future<void> converter; // uses `fitter`
    };

    void releaseMicrophone();
    void clearSource(VideoSource& source);
    void storeFrame(VideoSource& source, const QVideoFrame& frame);
    void storePicture(VideoSource& source, const QImage& picture);
    static void convertArrivals(VideoSource& source);
    CanvasInputs canvasInputs(double wallSeconds, bool background = false);
    void runCompositor();
    qint64 handOn(qint64 drawnAt, const QImage& canvas);
    void sleepUntil(qint64 due) const;
    void onOutputState(const QString& id, LiveOutput::State state, const QString& message);
    void reportRecording(const LiveOutput& recorder);

    // Capture.
    VideoSource m_camera;
    VideoSource m_screen;
    std::unique_ptr<QObject> m_cameraDevice;
    QVideoSink* m_cameraSink = nullptr;
    ScreenSource* m_screenSource = nullptr;
    QAudioSource* m_audioSource = nullptr;
    QPointer<QIODevice> m_micDevice;
    MicConverter m_converter;
    std::vector<float> m_micScratch;
    std::atomic<int> m_micIndex{-1};

    // Audio ring: 48 kHz interleaved stereo, at most one second.
    std::mutex m_audioLock;
    std::deque<float> m_ring;
    qint64 m_audioSamples = 0;   // sound handed to the encoder this session

    // Compositor.
    QSize m_canvasSize{1920, 1080};
    int m_fps = 30;
    std::atomic<int> m_layout{int(Layout::Camera)};
    std::atomic<bool> m_mirror{true};
    std::atomic<bool> m_muted{false};
    std::atomic<bool> m_testPattern{false};
    std::atomic<bool> m_chatOverlay{false};
    std::mutex m_overlayLock;
    QString m_title;
    QStringList m_chatLines;
    std::atomic<bool> m_running{false};
    std::thread m_compositor;
    std::atomic<bool> m_previewPending{false};
    std::atomic<qint64> m_lastFrameIndex{-1};
    std::atomic<bool> m_keyFrameRequest{false};
    TickObserver m_tickObserver;

    // Session.
    Clock m_clock;
    mutable std::mutex m_sessionLock;
    std::unique_ptr<LiveEncodeThread> m_encoder;
    qint64 m_lastDropped = 0;
    std::vector<std::shared_ptr<LiveOutput>> m_outputs;
    QString m_encoderId;
    std::atomic<bool> m_live{false};
    // The session clock's nanoseconds at the session start; 0 when not live.
    std::atomic<qint64> m_sessionStart{0};
    QHash<QString, qint64> m_lastBytes;
    QHash<QString, double> m_kbps;
    QHash<QString, QPair<LiveOutput::State, QString>> m_reports;
    QTimer m_statsTimer;
    QString m_caFile;
};

} // namespace kavo
