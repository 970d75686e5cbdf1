// Playback and the preview's frame requests. The picture follows a wall
// clock ticking every 33 ms; the sound follows the audio output's own pace
// through MixerDevice. Without an output the draft plays silently.

#include "studio/studio_page.h"

#include "media/audio_mix.h"
#include "studio/mixer_device.h"
#include "studio/preview_frames.h"
#include "studio/time_text.h"
#include "studio/timeline_view.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QEvent>
#include <QLabel>
#include <QMediaDevices>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace kavo {

namespace {

QAudioFormat playbackFormat()
{
    QAudioFormat format;
    format.setSampleRate(MixerDevice::kRate);
    format.setChannelCount(2);
    format.setSampleFormat(QAudioFormat::Float);
    return format;
}

} // namespace

void StudioPage::togglePlay()
{
    if (!draftOpen)
        return;
    if (playing) {
        stopPlayback();
        return;
    }
    if (timeline->playhead() >= project.duration() - 0.05)
        timeline->setPlayhead(0);
    playStart = timeline->playhead();
    playing = true;
    playButton->setText(kPauseText);

    const QAudioDevice output = QMediaDevices::defaultAudioOutput();
    const QAudioFormat format = playbackFormat();
    if (!output.isNull() && output.isFormatSupported(format)) {
        sink = std::make_unique<QAudioSink>(output, format);
        mixer = new MixerDevice(buildMixPlan(project), playStart, this);
        mixer->open(QIODevice::ReadOnly);
        sink->start(mixer);
    }
    playClock.start();
    tick->start();
}

void StudioPage::stopPlayback()
{
    if (!playing)
        return;
    playing = false;
    tick->stop();
    // The sink goes first, so no pull runs into a released device.
    if (sink) {
        sink->stop();
        sink.reset();
    }
    if (mixer) {
        mixer->deleteLater();
        mixer = nullptr;
    }
    playButton->setText(kPlayText);
}

void StudioPage::onPlaybackTick()
{
    if (!playing)
        return;
    const double duration = project.duration();
    double t = playStart + double(playClock.elapsed()) / 1000.0;
    if (t >= duration) {
        stopPlayback();
        t = duration;
    }
    timeline->setPlayhead(t);
    updateTimeLabel();
    requestFrame();
}

void StudioPage::seek(double seconds)
{
    if (!draftOpen || std::isnan(seconds))
        return;
    const double t = std::clamp(seconds, 0.0, project.duration());
    if (playing) {
        stopPlayback();
        timeline->setPlayhead(t);
        togglePlay();
        return;
    }
    timeline->setPlayhead(t);
    updateTimeLabel();
    requestFrame();
}

void StudioPage::updateTimeLabel()
{
    timeLabel->setText(formatTime(timeline->playhead()) + QStringLiteral(" / ")
                       + formatTime(draftOpen ? project.duration() : 0));
}

void StudioPage::requestFrame()
{
    if (!draftOpen)
        return;
    // At the very end nothing is on screen any more: the preview holds the
    // last picture, one frame before the end, instead of going black.
    const double duration = project.duration();
    const double lastFrame = std::max(0.0, duration - 1.0 / std::max(project.frameRate, 1));
    const double t = duration > 0 ? std::min(timeline->playhead(), lastFrame) : timeline->playhead();
    frames->request(t, PreviewFrames::frameSize(project.renderSize));
}

void StudioPage::fitPlayButton()
{
    // Both states get the width of the wider, so the buttons beside it stay
    // put while playing.
    const QString shown = playButton->text();
    int widest = 0;
    for (const QString& text : {kPlayText, kPauseText}) {
        playButton->setText(text);
        widest = std::max(widest, playButton->sizeHint().width());
    }
    playButton->setText(shown);
    playButton->setMinimumWidth(widest);
}

bool StudioPage::eventFilter(QObject* watched, QEvent* event)
{
    // Leaving the text box ends its stretch of typing as one undo step.
    if (watched == textEdit && event->type() == QEvent::FocusOut)
        typingText = -1;
    // The width of both states follows the look the button gets.
    if (watched == playButton
        && (event->type() == QEvent::Polish || event->type() == QEvent::StyleChange
            || event->type() == QEvent::FontChange))
        QMetaObject::invokeMethod(this, &StudioPage::fitPlayButton, Qt::QueuedConnection);
    return QWidget::eventFilter(watched, event);
}

} // namespace kavo
