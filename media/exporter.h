#pragma once

// MP4 files made from drafts and clips: a whole draft (Exporter), a picture
// as a short clip (exportStill) and a stretch of a clip played backwards
// (reverseMedia). Every output is written beside its target under a
// temporary name and moved into place only when it is finished, so a failed
// or cancelled job leaves whatever was at the path untouched.

#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace kavo {

struct Project;

struct ExportOptions {
    QString path;
    int videoKbps = 0;   // 0: chosen from the size and frame rate
    QString encoder;     // preferred video encoder id; empty: automatic
    // Pictures and sound are made on a thread of their own a few frames ahead
    // of the encoder. Off, each frame is made between two encodes on the
    // calling thread: the same file, slower.
    bool renderAhead = true;
};

// Renders a draft frame by frame with its sound and writes it. Usually moved
// to a worker thread; cancel() may be called from any thread meanwhile.
class Exporter : public QObject {
    Q_OBJECT
public:
    explicit Exporter(QObject* parent = nullptr);
    // Cancels a run in progress on another thread and waits for it to end.
    ~Exporter() override;

    // Blocks until the export ends; true when the file was finished.
    bool run(const Project& project, const ExportOptions& options, QString* error = nullptr);
    // Waits until no run is in progress.
    void wait();

    // Id of the video encoder that opened in the last run.
    QString encoderUsed;

public slots:
    // Takes effect before the next frame; the run ends with "Cancelled.".
    // While run() blocks a worker thread, that thread's event loop is not
    // turning: call this directly, or connect it with Qt::DirectConnection,
    // never queued to the exporter's thread.
    void cancel();

signals:
    // Fraction done, 0 to 1, emitted on the thread that runs the export.
    void progress(double fraction);

private:
    std::atomic<bool> cancelled{false};
    std::mutex runMutex;
    std::condition_variable runEnded;
    bool running = false;
};

// The picture as a clip of `seconds` with a silent sound track, sized to fit
// within 1920 x 1920 (never enlarged).
bool exportStill(const QString& picturePath, double seconds, const QString& outputPath, QString* error);

// The stretch [start, start + length) of the media, backwards, picture and
// sound. progress gets the fraction done and returns false to stop.
bool reverseMedia(const QString& mediaPath, double start, double length, const QString& outputPath,
                  QString* error, const std::function<bool(double)>& progress);

} // namespace kavo
