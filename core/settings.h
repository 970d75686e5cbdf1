#pragma once

// The program-wide settings store (organisation "Oxeli", application
// "Kavo Studio") and typed accessors for the core and live defaults.
//
// The accessors are safe from any thread. The shared object returned by
// settings() belongs to the GUI thread; code on other threads uses the
// accessors or a QSettings object of its own on the same store.

#include <QSettings>
#include <QSize>
#include <QString>

namespace kavo {

QSettings& settings();

QString syncFolderPath();
void setSyncFolderPath(const QString& path);

QString liveShape();
void setLiveShape(const QString& shape);
QSize liveCanvasSize();

int liveFps();

int liveVideoKbps();
void setLiveVideoKbps(int kbps);

QString liveEncoder();
void setLiveEncoder(const QString& encoderId);

bool liveRecord();
void setLiveRecord(bool on);

}  // namespace kavo
