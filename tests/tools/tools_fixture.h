#pragma once

// The editor tools over the real Studio page: media made by the ffmpeg
// command line, a fixture draft with three clips of 2, 3 and 4 s, a music
// file and two texts under fixed ids, a page whose dialogs are answered
// from a script, and a readable difference of two drafts' JSON.

#include "studio/studio_dialogs.h"

#include <QJsonObject>
#include <QMap>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace kavo {
class EditorTools;
class StudioPage;
struct Project;
}

namespace kavo::toolstest {

// ffmpeg -y -v error <args> <out>; false (with ffmpeg's words as a warning).
bool makeMedia(const QStringList& args, const QString& out);
// A solid colour with a 1 kHz tone.
bool makeClip(const QString& out, const QString& colour, QSize size, double seconds);
// A sine tone of that length.
bool makeTone(const QString& out, double seconds);

// The fixed ids of the fixture draft.
extern const QString kClip0, kClip1, kClip2, kMusic, kTitle, kCaption;
// Names the diff uses for them.
QMap<QString, QString> fixtureAliases();

// Media of the fixture draft, made once.
struct FixtureMedia {
    QTemporaryDir dir;
    QString clips[3];
    QString music;
    bool make(QSize clipSize = QSize(108, 192));
};

// Clips 0..2 of 2, 3 and 4 s on the main track; music from 1 s for 5 s on
// lane 0; the title "Hello *world*" 0.5–2.5 on T1 and the caption "welcome
// to the show" 3–5 on T2. 9:16 at 1080×1920, not yet saved.
Project fixtureDraft(const FixtureMedia& media, const QString& name = QStringLiteral("Fixture"));

struct Message {
    QString kind;
    QString title;
    QString text;
};

// The Studio page with its dialogs answered (nothing chosen, No to every
// question) and every message kept.
struct Page {
    std::unique_ptr<StudioPage> page;
    std::unique_ptr<EditorTools> tools;
    QList<Message> messages;

    Page();
    ~Page();
    // Saves draft and opens it; false when the page did not end up on it.
    bool open(Project& draft);
    int undoDepth() const;
    int redoDepth() const;
    // The draft as project.json would hold it.
    QByteArray json() const;
};

// Lines "path: old → new", "+path: value" and "-path" for every difference;
// arrays of objects with ids are matched by id (known ids shown by alias,
// others as "new"), other arrays by index. Numbers are printed with nine
// significant digits so sums of seconds compare.
QStringList jsonDiff(const QJsonObject& before, const QJsonObject& after, const QMap<QString, QString>& aliases);

// A UUID's pattern, for replies that name new ids.
QString uuidPattern();

} // namespace kavo::toolstest
