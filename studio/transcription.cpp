/*
 * Turns a draft's mixed sound into words timed on its timeline. transcript is the outer entry: it
 * answers from the cache when the key still matches, and otherwise has transcribeDraft render the
 * mix to WAV parts on a pool thread and send those with sound one after another. Each reply is
 * checked, its words are shifted by the part's offset, and all are sorted into one list. Local
 * event loops run meanwhile, so the draft may change or go away; the work uses a copy, and
 * transcript compares the key again before it keeps a result.
 */
#include "studio/transcription.h"

#include "assistant/assistant_chat.h"
#include "core/file_write.h"
#include "core/http_client.h"
#include "core/service_origin.h"
#include "media/audio_mix.h"
#include "model/project.h"

#include <QCryptographicHash>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace kavo::captions {

namespace {

// These three values depend on each other: 4800 frames must last kBlockSeconds at the mix rate,
// and dividing by kDecimation must give kSampleRate. One block yields 1600 mono samples; changing
// one value alone would leave gaps or overlaps between blocks.
constexpr int kBlockFrames = 4800; // 0.1 s at 48 kHz
constexpr int kDecimation = 3;     // 48 kHz to 16 kHz
constexpr double kBlockSeconds = 0.1;
constexpr double kSilentPeak = 0.002;
constexpr int kUploadTimeout = 600;

const QString kStopped = QStringLiteral("Stopped.");
const QString kNoAudio = QStringLiteral("This project has no audio to transcribe.");

void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

void put16(char* p, quint16 v) { qToLittleEndian(v, p); }
void put32(char* p, quint32 v) { qToLittleEndian(v, p); }

// A language code missing from languages() falls back to "en", so the upload form carries a
// language in that case too.
QString shortCodeOf(const QString& language)
{
    for (const Language& l : languages()) {
        if (l.code == language)
            return l.shortCode;
    }
    return QStringLiteral("en");
}

} // namespace

QString fingerprint(const Project& project)
{
    // Works on the serialised form, so whatever toJson writes for these three lists counts as a
    // media change. QJsonObject keeps its keys sorted, which makes equal content give equal bytes
    // and thus the same digest.
    const QJsonObject json = project.toJson();
    QJsonArray overlays = json.value(QLatin1String("overlays")).toArray();
    // An overlay without a stored id gets a fresh one on every write; that id
    // says nothing about the media, so it stays out of the fingerprint.
    for (int i = 0; i < overlays.size() && i < project.overlays.size(); ++i) {
        // The stored record is asked, not the JSON, because the JSON shows an id in both cases.
        // This relies on toJson writing the overlays in the order of project.overlays.
        if (!project.overlays[i].raw.value(QLatin1String("id")).isString()) {
            QJsonObject o = overlays[i].toObject();
            o.remove(QLatin1String("id"));
            overlays.replace(i, o);
        }
    }
    const QJsonObject media{{QStringLiteral("v"), json.value(QLatin1String("videoClips"))},
                            {QStringLiteral("o"), overlays},
                            {QStringLiteral("a"), json.value(QLatin1String("audioClips"))}};
    const QByteArray bytes = QJsonDocument(media).toJson(QJsonDocument::Compact);
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex());
}

QString transcriptKey(const Project& project, const QString& language)
{
    // The digest holds only hex digits, so the first "|" always marks where the language begins.
    return fingerprint(project) + QLatin1Char('|') + language;
}

bool writeWavHeader(QIODevice* device, int samples)
{
    // Seeking first lets the header land at the start whatever the device's position; a device
    // that can't seek fails here.
    if (!device || !device->seek(0))
        return false;
    // Two bytes a sample: a full ten-minute part has 9,600,000 samples, so 19,200,000 data bytes
    // and a RIFF size of 19,200,036, which leaves out the first 8 bytes of the file.
    const quint32 dataBytes = quint32(samples) * 2;
    char h[44];
    std::memcpy(h, "RIFF", 4);
    put32(h + 4, 36 + dataBytes);
    std::memcpy(h + 8, "WAVE", 4);
    std::memcpy(h + 12, "fmt ", 4);
    // The format chunk: 16 bytes long, format 1 (plain PCM), one channel, the sample rate, 32000
    // bytes a second, 2 bytes a frame and 16 bits a sample. The rate fields follow kSampleRate;
    // the others must change along with the sample layout.
    put32(h + 16, 16);
    put16(h + 20, 1);
    put16(h + 22, 1);
    put32(h + 24, kSampleRate);
    put32(h + 28, kSampleRate * 2);
    put16(h + 32, 2);
    put16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    put32(h + 40, dataBytes);
    return device->write(h, sizeof h) == qint64(sizeof h);
}

bool prepareAudio(const Project& project, const QString& folder, QList<AudioPart>* parts, QString* error)
{
    // Collected locally, so a write that fails halfway leaves the caller's list empty instead of
    // partly filled.
    QList<AudioPart> out;
    if (parts)
        parts->clear();
    const double d = project.duration();
    // The negated comparison also catches NaN. An infinite length has to stop here, or the loop
    // over the parts would never end.
    if (!(d > 0) || !std::isfinite(d)) {
        setError(error, kNoAudio);
        return false;
    }
    QDir().mkpath(folder);
    MixPlan plan = buildMixPlan(project);
    std::vector<float> mix(size_t(kBlockFrames) * 2);
    std::vector<qint16> samples;
    // Room for a full part plus the overrun of its last block; the buffer is reused from part to
    // part.
    samples.reserve(size_t(kPartSeconds * kSampleRate) + kBlockFrames);

    bool anySound = false;
    int n = 0;
    // The start is multiplied out from the part number, not summed. A draft of 1500 s gives parts
    // at 0, 600 and 1200, the last one 300 s long; one of exactly 1200 s gives two. n moves on
    // only after the body, so it also numbers the file.
    for (double h = 0; h < d; h = ++n * kPartSeconds) {
        const double end = std::min(h + kPartSeconds, d);
        samples.clear();
        double peak = 0;
        // Blocks are counted rather than summed so that long parts don't
        // drift; a part's last block may run up to 0.1 s past its end.
        for (qint64 k = 0;; ++k) {
            const double t = h + double(k) * kBlockSeconds;
            // The small tolerance keeps a rounding error from starting one more block right at the
            // part's end, which would repeat sound the next part begins with. A part of 0.25 s
            // takes blocks at 0, 0.1 and 0.2, so 4800 samples.
            if (!(t < end - 0.000001))
                break;
            mixAudio(plan, t, kBlockFrames, mix.data());
            for (int j = 0; j < kBlockFrames / kDecimation; ++j) {
                // The mix is interleaved stereo, so three frames are six floats. Their average
                // folds both channels into one and reduces the rate in the same step.
                const float* f = mix.data() + size_t(j) * kDecimation * 2;
                double v = (double(f[0]) + f[1] + f[2] + f[3] + f[4] + f[5]) / 6.0;
                // Must come before the conversion: a loud mix of 1.2 would scale to 39320, beyond
                // the 32767 a qint16 can hold.
                v = std::clamp(v, -1.0, 1.0);
                peak = std::max(peak, std::abs(v));
                samples.push_back(qint16(std::lround(v * 32767)));
            }
        }

        const QString path = folder + QStringLiteral("/captions-") + QString::number(n) + QStringLiteral(".wav");
        QFile file(path);
        QString reason;
        bool written = file.open(QIODevice::WriteOnly | QIODevice::Truncate)
            && writeWavHeader(&file, int(samples.size()));
        if (written) {
            // WAV samples are little-endian. Swapping in place is fine because the peak is already
            // known and the buffer is cleared for the next part.
            if constexpr (Q_BYTE_ORDER != Q_LITTLE_ENDIAN) {
                for (qint16& s : samples)
                    s = qToLittleEndian(s);
            }
            const qint64 bytes = qint64(samples.size()) * 2;
            written = writeAll(file, reinterpret_cast<const char*>(samples.data()), bytes, &reason);
        }
        // closeAll runs only after a complete write, and its failure counts as a failed part too.
        // When opening or the header failed, reason is still empty and the message ends with a
        // plain full stop.
        if (!written || !closeAll(file, &reason)) {
            file.close();
            setError(error, QStringLiteral("Couldn't write ") + path
                                + (reason.isEmpty() ? QStringLiteral(".") : QStringLiteral(": ") + reason));
            return false;
        }
        // A silent part is still written and listed, which keeps the list complete and the
        // numbering even; transcribe skips it.
        const bool silent = peak < kSilentPeak;
        anySound = anySound || !silent;
        out.append(AudioPart{path, h, silent});
    }
    // Handed over before the silence check, so a draft without sound returns false with its silent
    // parts listed.
    if (parts)
        *parts = out;
    if (!anySound) {
        setError(error, kNoAudio);
        return false;
    }
    return true;
}

QByteArray newBoundary()
{
    // The body isn't searched for the boundary, so it has to be one that won't turn up by chance
    // among the audio bytes; a fresh random value for each request provides that.
    return QByteArrayLiteral("----kavo") + QUuid::createUuid().toString(QUuid::Id128).toLatin1();
}

QByteArray multipartBody(const QByteArray& boundary, const FormFields& fields, const QString& fileName,
                         const QByteArray& data)
{
    QByteArray body;
    // The extra 1024 bytes are for the fields and part headers, to spare regrowing a body of up to
    // about 19 MB.
    body.reserve(data.size() + 1024);
    for (const auto& [name, value] : fields) {
        body += "--" + boundary + "\r\n";
        body += "Content-Disposition: form-data; name=\"" + name.toUtf8() + "\"\r\n\r\n";
        body += value.toUtf8() + "\r\n";
    }
    body += "--" + boundary + "\r\n";
    body += "Content-Disposition: form-data; name=\"file\"; filename=\"" + fileName.toUtf8() + "\"\r\n";
    body += "Content-Type: audio/wav\r\n\r\n";
    body += data;
    // The line break before the boundary belongs to the delimiter, not to the WAV data, and the
    // closing "--" marks the end of the form.
    body += "\r\n--" + boundary + "--\r\n";
    return body;
}

QList<Word> parseWords(const QJsonObject& reply, double offset)
{
    QList<Word> words;
    for (const QJsonValue& v : reply.value(QLatin1String("words")).toArray()) {
        const QJsonObject o = v.toObject();
        const QString text = o.value(QLatin1String("word")).toString().trimmed();
        if (text.isEmpty())
            continue;
        const double start = o.value(QLatin1String("start")).toDouble(0);
        const double end = o.value(QLatin1String("end")).toDouble(0);
        // An end that is missing or lies before the start becomes the start. With offset 600, a
        // word starting at 2.5 without an end runs from 602.5 to 602.5, so no word has a negative
        // length.
        words.append(Word{text, start + offset, std::max(start, end) + offset});
    }

    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    const QStringList tokens =
        reply.value(QLatin1String("text")).toString().split(blanks, Qt::SkipEmptyParts);
    // Both lists run in the same order, so the search only moves forward. Each word looks at three
    // tokens at most: with cursor 4 of 10 it tries 4, 5 and 6, and a match at 5 moves the cursor
    // to 6. Without a match the word keeps its own text and the cursor stays. A wider search could
    // jump to a later repeat of a word and pass over the tokens its neighbours need.
    qsizetype cursor = 0;
    for (Word& w : words) {
        const QString key = normalizeWord(w.text);
        if (key.isEmpty() || cursor >= tokens.size())
            continue;
        const qsizetype last = std::min<qsizetype>(cursor + 3, tokens.size());
        for (qsizetype j = cursor; j < last; ++j) {
            if (normalizeWord(tokens[j]) == key) {
                w.text = tokens[j];
                cursor = j + 1;
                break;
            }
        }
    }
    return words;
}

namespace {

// A transcript in the verbose form asked for: its text, and its timed words
// when there are any. Anything else (an HTML page from a proxy, another
// JSON shape) must not read as a draft without speech.
bool isTranscript(const QJsonObject& reply)
{
    // A missing word list is accepted, but null or any other type isn't. An empty text passes, as
    // it's still a string.
    const QJsonValue words = reply.value(QLatin1String("words"));
    return reply.value(QLatin1String("text")).isString() && (words.isUndefined() || words.isArray());
}

QString notATranscript(const QByteArray& body)
{
    constexpr qsizetype kShown = 120;
    // Collapses line breaks and runs of blanks, so that a whole HTML page fits the one-line
    // message before it is cut.
    QString shown = QString::fromUtf8(body).simplified();
    if (shown.size() > kShown)
        shown = shown.left(kShown) + QStringLiteral("…");
    if (shown.isEmpty())
        return QStringLiteral("OpenAI's answer was empty, not a transcript.");
    return QStringLiteral("OpenAI's answer isn't a transcript: “") + shown + QStringLiteral("”");
}

} // namespace

QString openAIErrorText(const HttpResponse& response)
{
    // Stays empty when the body has no such field; the cases below then fall back to a fixed
    // sentence.
    const QString message =
        response.json().value(QLatin1String("error")).toObject().value(QLatin1String("message")).toString();
    switch (response.status) {
    case 0:
        return QStringLiteral("Couldn't reach OpenAI: ") + response.error;
    case 401:
        return QStringLiteral("OpenAI didn't accept the API key. Check it in Settings \u203A Plugins.");
    case 429: {
        QString text = QStringLiteral("OpenAI says you're over your limit or out of credit.");
        if (!message.isEmpty())
            text += QLatin1Char(' ') + message;
        return text;
    }
    default:
        return message.isEmpty() ? QStringLiteral("OpenAI answered %1.").arg(response.status) : message;
    }
}

QUrl transcriptionUrl()
{
    // The same origin as the ChatGPT assistant: one KAVO_OPENAI_URL for both.
    static const QUrl url = [] {
        // Worked out on the first call and kept for the life of the process; a path in the
        // configured origin is replaced.
        QUrl u = openaiApiOrigin();
        u.setPath(QStringLiteral("/v1/audio/transcriptions"));
        return u;
    }();
    return url;
}

bool transcribe(const QList<AudioPart>& parts, const QString& language, const QString& apiKey, HttpClient* http,
                QList<Word>* words, QString* error, const Progress& progress, const KeepGoing& keepGoing)
{
    if (words)
        words->clear();
    const QString shortCode = shortCodeOf(language);
    // Counts uploads, not parts, and k advances only after a successful one. With sound, silence,
    // sound, the user sees "part 1 of 2" and then "part 2 of 2".
    const int count = int(std::count_if(parts.cbegin(), parts.cend(), [](const AudioPart& p) { return !p.silent; }));
    int k = 1;
    QList<Word> all;
    for (const AudioPart& part : parts) {
        if (part.silent)
            continue;
        // An empty keepGoing means the run is never stopped from here; silent parts don't ask.
        if (keepGoing && !keepGoing()) {
            setError(error, kStopped);
            return false;
        }
        if (progress) {
            progress(count < 2 ? QStringLiteral("Transcribing\u2026")
                               : QStringLiteral("Transcribing\u2026 part %1 of %2").arg(k).arg(count));
        }
        QFile file(part.path);
        if (!file.open(QIODevice::ReadOnly)) {
            setError(error, QStringLiteral("Couldn't read the audio to transcribe."));
            return false;
        }
        const QByteArray wav = file.readAll();
        file.close();

        const QByteArray boundary = newBoundary();
        const FormFields fields{{QStringLiteral("model"), QStringLiteral("whisper-1")},
                                {QStringLiteral("response_format"), QStringLiteral("verbose_json")},
                                {QStringLiteral("timestamp_granularities[]"), QStringLiteral("word")},
                                {QStringLiteral("language"), shortCode}};
        const HttpClient::Headers headers{
            {QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + apiKey.toUtf8()},
            {QByteArrayLiteral("Content-Type"), QByteArrayLiteral("multipart/form-data; boundary=") + boundary}};
        const HttpResponse response =
            http->request("POST", transcriptionUrl(), headers,
                          multipartBody(boundary, fields, QFileInfo(part.path).fileName(), wav), kUploadTimeout);
        // Tested before the status so that a user's cancel reads as "Stopped." and not as a
        // connection failure.
        if (response.cancelled) {
            setError(error, kStopped);
            return false;
        }
        if (response.status != 200) {
            setError(error, openAIErrorText(response));
            return false;
        }
        const QJsonObject reply = response.json();
        if (!isTranscript(reply)) {
            setError(error, notATranscript(response.body));
            return false;
        }
        all += parseWords(reply, part.offset);
        ++k;
    }
    // A stable sort leaves words with the same start in the order they were spoken in the reply.
    std::stable_sort(all.begin(), all.end(), [](const Word& a, const Word& b) { return a.start < b.start; });
    if (words)
        *words = all;
    return true;
}

bool transcribeDraft(const Project& draft, const QString& language, const QString& apiKey, HttpClient* http,
                     QList<Word>* words, QString* error, const Progress& progress, const KeepGoing& keepGoing)
{
    // The caller's draft may be edited or destroyed while the event loop below runs, so nothing
    // after this line reads it.
    const Project copy = draft;
    if (progress)
        progress(QStringLiteral("Preparing the sound\u2026"));
    // Deletes the folder and its WAV files when the function returns, so it has to live until
    // transcribe has read the last part.
    QTemporaryDir folder;
    if (!folder.isValid()) {
        setError(error, QStringLiteral("Couldn't make a temporary folder."));
        return false;
    }

    // The task owns its copy of the draft and its results; the GUI thread
    // reads them only after the future has finished.
    struct Prepared {
        QList<AudioPart> parts;
        QString error;
    };
    // Shared by this function and the task, so the results stay alive for as long as either still
    // needs them.
    auto prepared = std::make_shared<Prepared>();
    const QString path = folder.path();
    QFutureWatcher<bool> watcher;
    QEventLoop loop;
    // Connected before setFuture, so that the finished signal can't be missed.
    QObject::connect(&watcher, &QFutureWatcher<bool>::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(QtConcurrent::run([copy, path, prepared] {
        return prepareAudio(copy, path, &prepared->parts, &prepared->error);
    }));
    // A quit sent before exec has no effect, so entering the loop after the watcher has finished
    // would wait forever. keepGoing isn't asked during this wait; its first call is in transcribe.
    if (!watcher.isFinished())
        loop.exec();
    if (!watcher.future().result()) {
        setError(error, prepared->error);
        return false;
    }
    return transcribe(prepared->parts, language, apiKey, http, words, error, progress, keepGoing);
}

bool transcript(const std::function<const Project*()>& openDraft, const QString& language, HttpClient* http,
                TranscriptCache* cache, const std::function<void()>& beforePreparing, QList<Word>* words,
                QString* error, const Progress& progress, const KeepGoing& keepGoing)
{
    const Project* draft = openDraft ? openDraft() : nullptr;
    if (!draft) {
        setError(error, QStringLiteral("No draft is open."));
        return false;
    }
    const QString key = transcriptKey(*draft, language);
    // Checked before the API key is looked up, so a cached transcript needs no key and doesn't run
    // beforePreparing.
    if (cache && key == cache->key) {
        if (words)
            *words = cache->words;
        return true;
    }
    const QString apiKey = AssistantChat::apiKey(AssistantChat::ChatGPT);
    if (apiKey.isEmpty()) {
        setError(error, QStringLiteral("Captions use OpenAI's speech-to-text. Add your OpenAI API key in "
                                       "Settings \u203A Plugins first."));
        return false;
    }
    if (beforePreparing)
        beforePreparing();

    // The answer belongs to this draft as it is now; the window stays live
    // while it is made, so the user (or an assistant) may open another draft
    // or change this one's media meanwhile.
    const QString draftId = draft->id;
    // Filled in place of the caller's list, which therefore stays as it was when the run fails.
    QList<Word> got;
    if (!transcribeDraft(*draft, language, apiKey, http, &got, error, progress, keepGoing))
        return false;
    // The earlier draft pointer may be stale by now, so the open draft is fetched again. The id is
    // compared too because two drafts with the same media share a key. An edit to texts alone
    // leaves the key as it was, and the result is kept.
    const Project* now = openDraft();
    if (!now || now->id != draftId || transcriptKey(*now, language) != key) {
        setError(error, QStringLiteral("The draft changed while transcribing."));
        return false;
    }
    // Reached only on success, so a failed or outdated run leaves the previous entry usable.
    if (cache) {
        cache->key = key;
        cache->words = got;
    }
    if (words)
        *words = got;
    return true;
}

} // namespace kavo::captions
