// Speech transcription of drafts with spoken media (espeak-ng speech in clips
// made by ffmpeg) against a loopback stand-in of OpenAI's speech-to-text that
// checks every upload's wire format.

#include "studio_media.h"
#include "support/fixed_secrets.h"
#include "support/gui_test_main.h"
#include "support/process_helpers.h"
#include "transcription_peer.h"

#include "assistant/assistant_chat.h"
#include "core/http_client.h"
#include "core/service_origin.h"
#include "media/media_probe.h"
#include "model/project.h"
#include "studio/transcription.h"

#include <QBuffer>
#include <QProcess>
#include <QDir>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <memory>

using namespace kavo;
using captions::Word;

Q_DECLARE_METATYPE(QList<Word>)

namespace {

const QString kKey = QStringLiteral("sk-test-kavo-123");

quint32 le32(const QByteArray& b, int at)
{
    return quint32(quint8(b[at])) | quint32(quint8(b[at + 1])) << 8 | quint32(quint8(b[at + 2])) << 16
        | quint32(quint8(b[at + 3])) << 24;
}

QString describe(const QList<Word>& words)
{
    QStringList out;
    for (const Word& w : words)
        out << QStringLiteral("%1@%2-%3").arg(w.text).arg(w.start).arg(w.end);
    return out.join(QLatin1Char(' '));
}

} // namespace

class TestTranscription : public QObject {
    Q_OBJECT

    std::unique_ptr<test::FixedSecrets> secrets;
    std::unique_ptr<QTemporaryDir> dir;
    test::TranscriptionPeer peer;
    QString speech;      // "Hello world, this is a test."
    double speechLength = 0;
    QString silence;     // a clip without sound

    // A draft whose sound is the speech at each of the given times.
    Project spokenDraft(const QList<double>& at) const
    {
        Project p = Project::create(QStringLiteral("Spoken"), QStringLiteral("9:16"));
        for (double t : at)
            p.addAudio(speech, speechLength, t, QStringLiteral("music"));
        return p;
    }

    struct Run {
        bool ok = false;
        QList<Word> words;
        QString error;
        QStringList progress;
    };

    Run run(Project* draft, const QString& language, captions::TranscriptCache* cache, HttpClient* http,
            const captions::KeepGoing& keepGoing = {}, const std::function<void(const QString&)>& onProgress = {},
            const Project** current = nullptr)
    {
        Run r;
        r.words = {{QStringLiteral("untouched"), 0, 0}};
        const Project* open = draft;
        const Project** shown = current ? current : &open;
        if (current)
            *current = draft;
        r.ok = captions::transcript([shown] { return *shown; }, language, http, cache, {}, &r.words, &r.error,
                                    [&](const QString& s) {
                                        r.progress << s;
                                        if (onProgress)
                                            onProgress(s);
                                    },
                                    keepGoing);
        return r;
    }

    void verifyUploadsClean(const QJsonArray& log)
    {
        for (const QJsonValue& v : log) {
            const QJsonArray problems = v.toObject().value("problems").toArray();
            QVERIFY2(problems.isEmpty(), qPrintable(QJsonDocument(problems).toJson()));
        }
    }

private slots:
    void initTestCase()
    {
        secrets = std::make_unique<test::FixedSecrets>(QStringList{QStringLiteral("assistant/chatGPTKey")});
        AssistantChat::setApiKey(AssistantChat::ChatGPT, kKey);
        QString error;
        QVERIFY2(peer.start(test::freePort(), kKey, &error), qPrintable(error));
        // Read once, at first use: before anything asks for the origin.
        qputenv("KAVO_OPENAI_URL", peer.origin().toUtf8());

        dir = std::make_unique<QTemporaryDir>(test::tempRoot() + QStringLiteral("/transcription-XXXXXX"));
        QVERIFY(dir->isValid());
        speech = dir->filePath(QStringLiteral("speech.mp4"));
        QVERIFY2(test::makeSpokenClip(speech, QStringLiteral("Hello world, this is a test."), &error),
                 qPrintable(error));
        speechLength = probeMedia(speech).duration;
        QVERIFY(speechLength > 1 && speechLength < 10);
        silence = dir->filePath(QStringLiteral("silence.mp4"));
        QVERIFY2(test::ffmpegMake({"-f", "lavfi", "-i", "anullsrc=r=48000:cl=stereo", "-t", "5", "-c:a", "aac"},
                                  silence, &error),
                 qPrintable(error));
    }

    void init() { QVERIFY(peer.reset()); }

    void originFromTheEnvironment()
    {
        QCOMPARE(openaiApiOrigin(), QUrl(peer.origin()));
        QCOMPARE(captions::transcriptionUrl(), QUrl(peer.origin() + QStringLiteral("/v1/audio/transcriptions")));
    }

    // The origin comes from the environment once per process, so each value
    // is tried in a child run of this program.
    void originReplacement_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("origin");
        QTest::addColumn<bool>("complains");
        QTest::newRow("https gateway") << "https://gateway.example:8443" << "https://gateway.example:8443" << false;
        QTest::newRow("loopback http") << "http://127.0.0.2:9000" << "http://127.0.0.2:9000" << false;
        QTest::newRow("localhost http") << "http://localhost:9000/" << "http://localhost:9000" << false;
        QTest::newRow("plain http elsewhere") << "http://api.example.com" << "https://api.openai.com" << true;
        QTest::newRow("another scheme") << "ftp://127.0.0.1" << "https://api.openai.com" << true;
        QTest::newRow("a path") << "https://gateway.example/v1" << "https://api.openai.com" << true;
        QTest::newRow("user info") << "https://me:secret@gateway.example" << "https://api.openai.com" << true;
    }

    void originReplacement()
    {
        QFETCH(QString, value);
        QFETCH(QString, origin);
        QFETCH(bool, complains);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KAVO_ORIGIN_CHILD"), QStringLiteral("1"));
        env.insert(QStringLiteral("KAVO_OPENAI_URL"), value);
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(QString::fromUtf8(child.readAllStandardOutput()).trimmed(), origin);
        const QString err = QString::fromUtf8(child.readAllStandardError());
        QCOMPARE(err.contains(QStringLiteral("KAVO_OPENAI_URL is ignored")), complains);
        // The refused value never reaches the log: it may hold a secret.
        QVERIFY(!err.contains(QStringLiteral("secret")));
    }

    void wavHeader()
    {
        QBuffer buffer;
        buffer.open(QIODevice::ReadWrite);
        buffer.write(QByteArray(60, 'x'));
        QVERIFY(captions::writeWavHeader(&buffer, 1000));
        const QByteArray h = buffer.data().left(44);
        QCOMPARE(h.left(4), QByteArray("RIFF"));
        QCOMPARE(le32(h, 4), 36u + 2000u);
        QCOMPARE(h.mid(8, 8), QByteArray("WAVEfmt "));
        QCOMPARE(le32(h, 16), 16u);
        QCOMPARE(le32(h, 20), 1u | 1u << 16); // PCM, one channel
        QCOMPARE(le32(h, 24), 16000u);
        QCOMPARE(le32(h, 28), 32000u);
        QCOMPARE(le32(h, 32), 2u | 16u << 16); // 2 bytes a frame, 16 bits
        QCOMPARE(h.mid(36, 4), QByteArray("data"));
        QCOMPARE(le32(h, 40), 2000u);
        QCOMPARE(buffer.data().size(), 60); // only the header was overwritten
    }

    void partsOfALongDraft_data()
    {
        QTest::addColumn<double>("length");
        QTest::addColumn<QList<int>>("samples");
        QTest::addColumn<QList<bool>>("silent");
        // The speech sits at the end of the draft, so only the last part sounds.
        QTest::newRow("1,250 s: three parts") << 1250.0 << QList<int>{9600000, 9600000, 800000}
                                              << QList<bool>{true, true, false};
        QTest::newRow("10.05 s: 101 blocks") << 10.05 << QList<int>{161600} << QList<bool>{false};
    }

    void partsOfALongDraft()
    {
        QFETCH(double, length);
        QFETCH(QList<int>, samples);
        QFETCH(QList<bool>, silent);
        Project p = spokenDraft({});
        p.addAudio(speech, speechLength, length - speechLength, QStringLiteral("music"));
        QVERIFY(qAbs(p.duration() - length) < 1e-9);
        QTemporaryDir out(test::tempRoot() + QStringLiteral("/parts-XXXXXX"));
        QList<captions::AudioPart> parts;
        QString error;
        QVERIFY2(captions::prepareAudio(p, out.path() + QStringLiteral("/made/here"), &parts, &error),
                 qPrintable(error));
        QCOMPARE(parts.size(), samples.size());
        for (int i = 0; i < parts.size(); ++i) {
            QCOMPARE(parts[i].path, out.path() + QStringLiteral("/made/here/captions-%1.wav").arg(i));
            QCOMPARE(parts[i].offset, 600.0 * i);
            QCOMPARE(parts[i].silent, silent[i]);
            QFile f(parts[i].path);
            QCOMPARE(f.size(), 44 + 2 * qint64(samples[i]));
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QByteArray h = f.read(44);
            QCOMPARE(le32(h, 40), quint32(2 * samples[i]));
            QCOMPARE(le32(h, 4), quint32(36 + 2 * samples[i]));
        }
    }

    void nothingToTranscribe()
    {
        QTemporaryDir out(test::tempRoot() + QStringLiteral("/parts-XXXXXX"));
        QList<captions::AudioPart> parts;
        QString error;
        Project empty = spokenDraft({});
        QVERIFY(!captions::prepareAudio(empty, out.path(), &parts, &error));
        QCOMPARE(error, QStringLiteral("This project has no audio to transcribe."));
        QVERIFY(parts.isEmpty());

        // Titles and a clip without sound: parts are written, all silent.
        Project quiet = spokenDraft({});
        quiet.addAudio(silence, 5, 0, QStringLiteral("music"));
        quiet.addText(0, QStringLiteral("Title"), 3);
        error.clear();
        QVERIFY(!captions::prepareAudio(quiet, out.path(), &parts, &error));
        QCOMPARE(error, QStringLiteral("This project has no audio to transcribe."));
        QCOMPARE(parts.size(), 1);
        QVERIFY(parts[0].silent);

        // Through the transcript command nothing is uploaded.
        HttpClient http;
        captions::TranscriptCache cache;
        const Run r = run(&quiet, QStringLiteral("en-US"), &cache, &http);
        QVERIFY(!r.ok);
        QCOMPARE(r.error, QStringLiteral("This project has no audio to transcribe."));
        QCOMPARE(peer.log().size(), 0);
    }

    void unwritableFolder()
    {
        QTemporaryDir out(test::tempRoot() + QStringLiteral("/parts-XXXXXX"));
        const QString blocker = out.filePath(QStringLiteral("captions-0.wav"));
        QVERIFY(QDir().mkpath(blocker)); // a folder where the part file goes
        QList<captions::AudioPart> parts;
        QString error;
        Project p = spokenDraft({0});
        QVERIFY(!captions::prepareAudio(p, out.path(), &parts, &error));
        QCOMPARE(error, QStringLiteral("Couldn't write ") + blocker + QStringLiteral("."));
    }

    void multipartBody()
    {
        const QByteArray body = captions::multipartBody("----kavoB", {{"model", "whisper-1"}, {"language", "it"}},
                                                        QStringLiteral("captions-3.wav"), QByteArray("RIFFdata"));
        QCOMPARE(body, QByteArray("------kavoB\r\n"
                                  "Content-Disposition: form-data; name=\"model\"\r\n\r\nwhisper-1\r\n"
                                  "------kavoB\r\n"
                                  "Content-Disposition: form-data; name=\"language\"\r\n\r\nit\r\n"
                                  "------kavoB\r\n"
                                  "Content-Disposition: form-data; name=\"file\"; filename=\"captions-3.wav\"\r\n"
                                  "Content-Type: audio/wav\r\n\r\nRIFFdata\r\n"
                                  "------kavoB--\r\n"));
        const QByteArray a = captions::newBoundary();
        QVERIFY(QRegularExpression(QStringLiteral("^----kavo[0-9a-f]{32}$")).match(QString::fromLatin1(a)).hasMatch());
        QVERIFY(a != captions::newBoundary());
    }

    void parseWords_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<double>("offset");
        QTest::addColumn<QList<Word>>("expected");
        QTest::newRow("running text gives capitals and punctuation")
            << QByteArray(R"({"text":"Hello, world!","words":[{"word":"hello","start":0.1,"end":0.4},)"
                          R"({"word":"world","start":0.5,"end":0.9}]})")
            << 0.0 << QList<Word>{{"Hello,", 0.1, 0.4}, {"world!", 0.5, 0.9}};
        QTest::newRow("offset, end before start, missing times")
            << QByteArray(R"({"text":"","words":[{"word":" a ","start":2,"end":1},{"word":"b"},)"
                          R"({"word":"  ","start":3,"end":4}]})")
            << 600.0 << QList<Word>{{"a", 602, 602}, {"b", 600, 600}};
        QTest::newRow("unmatched word keeps its text; the cursor stays")
            << QByteArray(R"({"text":"One, two. Three!","words":[{"word":"uno","start":0,"end":1},)"
                          R"({"word":"one","start":1,"end":2},{"word":"three","start":2,"end":3}]})")
            << 0.0 << QList<Word>{{"uno", 0, 1}, {"One,", 1, 2}, {"Three!", 2, 3}};
        QTest::newRow("only the next three tokens are looked at")
            << QByteArray(R"({"text":"a b c d E.","words":[{"word":"e","start":0,"end":1}]})") << 0.0
            << QList<Word>{{"e", 0, 1}};
        QTest::newRow("not an object list") << QByteArray(R"({"words":[1,"x",null]})") << 0.0 << QList<Word>{};
    }

    void parseWords()
    {
        QFETCH(QByteArray, reply);
        QFETCH(double, offset);
        QFETCH(QList<Word>, expected);
        const QList<Word> got = captions::parseWords(QJsonDocument::fromJson(reply).object(), offset);
        QCOMPARE(describe(got), describe(expected));
    }

    // The scenarios of one transcription run, against the peer.
    void scenarios_data()
    {
        QTest::addColumn<QList<double>>("speechAt");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QJsonArray>("answers");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("result"); // the words, or the error sentence
        QTest::addColumn<QStringList>("progress");
        QTest::addColumn<QStringList>("uploads"); // file names, in order

        const QJsonObject first =
            test::TranscriptionPeer::words({{"hello", 0.4, 0.8}, {"world", 0.9, 1.3}}, "Hello, world.");
        const QJsonObject second =
            test::TranscriptionPeer::words({{"again", 0.5, 0.9}, {"here", 1.0, 1.2}}, "Again here!");
        const QString prep = QStringLiteral("Preparing the sound\u2026");
        const QString one = QStringLiteral("Transcribing\u2026");
        const QString p1 = QStringLiteral("Transcribing\u2026 part 1 of 2");
        const QString p2 = QStringLiteral("Transcribing\u2026 part 2 of 2");

        QTest::newRow("one part") << QList<double>{0} << "en-US" << QJsonArray{first} << true
                                  << "Hello,@0.4-0.8 world.@0.9-1.3" << QStringList{prep, one}
                                  << QStringList{"captions-0.wav"};
        QTest::newRow("two sounding parts") << QList<double>{0, 601} << "en-US" << QJsonArray{first, second}
                                            << true << "Hello,@0.4-0.8 world.@0.9-1.3 Again@600.5-600.9 here!@601-601.2"
                                            << QStringList{prep, p1, p2}
                                            << QStringList{"captions-0.wav", "captions-1.wav"};
        QTest::newRow("silent middle part") << QList<double>{0, 1201} << "en-US" << QJsonArray{first, second}
                                            << true
                                            << "Hello,@0.4-0.8 world.@0.9-1.3 Again@1200.5-1200.9 here!@1201-1201.2"
                                            << QStringList{prep, p1, p2}
                                            << QStringList{"captions-0.wav", "captions-2.wav"};
        QTest::newRow("401") << QList<double>{0} << "en-US"
                             << QJsonArray{QJsonObject{{"status", 401},
                                                       {"json", QJsonObject{{"error", QJsonObject{{"message", "bad"}}}}}}}
                             << false << "OpenAI didn't accept the API key. Check it in Settings \u203A Plugins."
                             << QStringList{prep, one} << QStringList{"captions-0.wav"};
        QTest::newRow("429 with a message")
            << QList<double>{0} << "en-US"
            << QJsonArray{QJsonObject{
                   {"status", 429}, {"json", QJsonObject{{"error", QJsonObject{{"message", "Rate limit reached."}}}}}}}
            << false << "OpenAI says you're over your limit or out of credit. Rate limit reached."
            << QStringList{prep, one} << QStringList{"captions-0.wav"};
        QTest::newRow("429 without a message") << QList<double>{0} << "en-US"
                                               << QJsonArray{QJsonObject{{"status", 429}, {"raw", ""}}} << false
                                               << "OpenAI says you're over your limit or out of credit."
                                               << QStringList{prep, one} << QStringList{"captions-0.wav"};
        QTest::newRow("500 with an empty body") << QList<double>{0} << "en-US"
                                                << QJsonArray{QJsonObject{{"status", 500}, {"raw", ""}}} << false
                                                << "OpenAI answered 500." << QStringList{prep, one}
                                                << QStringList{"captions-0.wav"};
        QTest::newRow("other status with a message (plain text)")
            << QList<double>{0} << "en-US"
            << QJsonArray{QJsonObject{
                   {"status", 400}, {"json", QJsonObject{{"error", QJsonObject{{"message", "<b>Bad</b> file"}}}}}}}
            << false << "<b>Bad</b> file" << QStringList{prep, one} << QStringList{"captions-0.wav"};
        QTest::newRow("a later part fails: earlier words dropped")
            << QList<double>{0, 601} << "en-US" << QJsonArray{first, QJsonObject{{"status", 500}, {"raw", ""}}}
            << false << "OpenAI answered 500." << QStringList{prep, p1, p2}
            << QStringList{"captions-0.wav", "captions-1.wav"};
        // An answer that isn't a transcript is an error naming it, never a
        // draft without speech.
        QTest::newRow("HTML page")
            << QList<double>{0} << "en-US"
            << QJsonArray{QJsonObject{{"status", 200}, {"raw", "<html>\n<body>Proxy sign-in</body></html>"}}}
            << false << "OpenAI's answer isn't a transcript: “<html> <body>Proxy sign-in</body></html>”"
            << QStringList{prep, one} << QStringList{"captions-0.wav"};
        QTest::newRow("another JSON shape")
            << QList<double>{0} << "en-US" << QJsonArray{QJsonObject{{"status", 200}, {"json", QJsonObject{{"words", "none"}}}}}
            << false << "OpenAI's answer isn't a transcript: “{\"words\": \"none\"}”" << QStringList{prep, one}
            << QStringList{"captions-0.wav"};
        QTest::newRow("empty answer")
            << QList<double>{0} << "en-US" << QJsonArray{QJsonObject{{"status", 200}, {"raw", ""}}} << false
            << "OpenAI's answer was empty, not a transcript." << QStringList{prep, one}
            << QStringList{"captions-0.wav"};
        QTest::newRow("a transcript without speech")
            << QList<double>{0} << "en-US"
            << QJsonArray{QJsonObject{{"status", 200}, {"json", QJsonObject{{"text", ""}, {"words", QJsonArray{}}}}}}
            << true << "" << QStringList{prep, one} << QStringList{"captions-0.wav"};
        QTest::newRow("a language outside the table uploads as en")
            << QList<double>{0} << "pt-BR" << QJsonArray{first} << true << "Hello,@0.4-0.8 world.@0.9-1.3"
            << QStringList{prep, one} << QStringList{"captions-0.wav"};
    }

    void scenarios()
    {
        QFETCH(QList<double>, speechAt);
        QFETCH(QString, language);
        QFETCH(QJsonArray, answers);
        QFETCH(bool, ok);
        QFETCH(QString, result);
        QFETCH(QStringList, progress);
        QFETCH(QStringList, uploads);
        QVERIFY(peer.script(answers));
        Project draft = spokenDraft(speechAt);
        HttpClient http;
        captions::TranscriptCache cache{QStringLiteral("old"), {{QStringLiteral("old"), 1, 2}}};
        const Run r = run(&draft, language, &cache, &http);
        QCOMPARE(r.ok, ok);
        if (ok) {
            QCOMPARE(describe(r.words), result);
            QCOMPARE(cache.key, captions::transcriptKey(draft, language));
            QVERIFY(cache.key.endsWith(QLatin1Char('|') + language));
            QCOMPARE(describe(cache.words), result);
        } else {
            QCOMPARE(r.error, result);
            QCOMPARE(describe(r.words), QStringLiteral("untouched@0-0"));
            QCOMPARE(cache.key, QStringLiteral("old"));
        }
        QCOMPARE(r.progress, progress);
        const QJsonArray log = peer.log();
        verifyUploadsClean(log);
        QStringList files;
        for (const QJsonValue& v : log) {
            files << v.toObject().value("file").toString();
            QCOMPARE(v.toObject().value("language").toString(),
                     language == QLatin1String("pt-BR") ? QStringLiteral("en") : language.left(2));
        }
        QCOMPARE(files, uploads);
        // The first part of a long draft is a full ten minutes.
        if (log.size() > 1)
            QCOMPARE(log[0].toObject().value("samples").toInt(), 9600000);
    }

    void cacheAndKey()
    {
        Project draft = spokenDraft({0});
        HttpClient http;
        captions::TranscriptCache cache;
        QVERIFY(peer.script(
            {test::TranscriptionPeer::words({{"hello", 0.4, 0.8}}, "Hello."),
             test::TranscriptionPeer::words({{"ciao", 0.4, 0.8}}, "Ciao!")}));
        QVERIFY(run(&draft, QStringLiteral("en-US"), &cache, &http).ok);
        QCOMPARE(peer.log().size(), 1);

        // Captions and titles don't change the key; the cached words come back
        // at once, even without a key.
        draft.addText(0, QStringLiteral("A title"), 1);
        draft.textOverlays.last().isCaption = true;
        AssistantChat::setApiKey(AssistantChat::ChatGPT, QString());
        Run again = run(&draft, QStringLiteral("en-US"), &cache, &http);
        QVERIFY(again.ok);
        QCOMPARE(describe(again.words), QStringLiteral("Hello.@0.4-0.8"));
        QVERIFY(again.progress.isEmpty());
        QCOMPARE(peer.log().size(), 1);

        // Another language needs the key: without one nothing is uploaded.
        Run other = run(&draft, QStringLiteral("it-IT"), &cache, &http);
        QVERIFY(!other.ok);
        QCOMPARE(other.error, QStringLiteral("Captions use OpenAI's speech-to-text. Add your OpenAI API key in "
                                             "Settings \u203A Plugins first."));
        QCOMPARE(peer.log().size(), 1);
        AssistantChat::setApiKey(AssistantChat::ChatGPT, kKey);
        other = run(&draft, QStringLiteral("it-IT"), &cache, &http);
        QVERIFY(other.ok);
        QCOMPARE(describe(other.words), QStringLiteral("Ciao!@0.4-0.8"));
        QCOMPARE(peer.log().size(), 2);
        QCOMPARE(peer.log()[1].toObject().value("language").toString(), QStringLiteral("it"));

        // No draft.
        const Run none = run(nullptr, QStringLiteral("en-US"), &cache, &http);
        QVERIFY(!none.ok);
        QCOMPARE(none.error, QStringLiteral("No draft is open."));
    }

    void fingerprint()
    {
        Project p = spokenDraft({0});
        p.appendVideo(speech, speechLength);
        p.addOverlay(speech, 1, 0);
        const QString base = captions::fingerprint(p);
        QCOMPARE(base.size(), 40);
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{40}$")).match(base).hasMatch());

        Project captioned = p;
        captioned.addText(0, QStringLiteral("cap"), 1);
        captioned.textOverlays.last().isCaption = true;
        captioned.textOverlays.last().text = QStringLiteral("CAP");
        QCOMPARE(captions::fingerprint(captioned), base);

        Project louder = p;
        louder.audioClips[0].volume = 0.5;
        QVERIFY(captions::fingerprint(louder) != base);
        Project trimmed = p;
        trimmed.trimTail(0, -0.5);
        QVERIFY(captions::fingerprint(trimmed) != base);
        Project moved = p;
        moved.overlays[0].video.timelineRange.start = 0.5;
        QVERIFY(captions::fingerprint(moved) != base);

        // An overlay without a stored id (written by another device) gets a
        // fresh one on every write; the fingerprint stays the same.
        Project noId = p;
        noId.overlays[0].raw.remove(QStringLiteral("id"));
        QCOMPARE(captions::fingerprint(noId), captions::fingerprint(noId));
    }

    void stopBeforeUploadAndDuringIt()
    {
        Project draft = spokenDraft({0});
        HttpClient http;
        captions::TranscriptCache cache;
        // keepGoing false: nothing is uploaded.
        Run r = run(&draft, QStringLiteral("en-US"), &cache, &http, [] { return false; });
        QVERIFY(!r.ok);
        QCOMPARE(r.error, QStringLiteral("Stopped."));
        QCOMPARE(peer.log().size(), 0);

        // A stalled upload is cancelled from inside the wait.
        QVERIFY(peer.script({QJsonObject{{"stall", true}}}));
        bool cancelled = false;
        r = run(&draft, QStringLiteral("en-US"), &cache, &http, {}, [&](const QString& s) {
            if (s.startsWith(QStringLiteral("Transcribing")))
                QTimer::singleShot(800, [&] {
                    cancelled = true;
                    http.cancel();
                });
        });
        QVERIFY(cancelled);
        QVERIFY(!r.ok);
        QCOMPARE(r.error, QStringLiteral("Stopped."));
        QVERIFY(cache.key.isEmpty());
        QCOMPARE(peer.log().size(), 1);
    }

    // The answer belongs to the draft that was open when the run started.
    void draftChangedWhileTranscribing_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("ok");
        QTest::newRow("another draft opened") << "open" << false;
        QTest::newRow("a clip changed") << "clip" << false;
        QTest::newRow("the draft closed") << "close" << false;
        QTest::newRow("a caption added") << "caption" << true;
    }

    void draftChangedWhileTranscribing()
    {
        QFETCH(QString, change);
        QFETCH(bool, ok);
        Project draft = spokenDraft({0});
        Project other = spokenDraft({0});
        other.audioClips = draft.audioClips; // same media, another draft
        HttpClient http;
        captions::TranscriptCache cache;
        QVERIFY(peer.script({test::TranscriptionPeer::words({{"hello", 0.4, 0.8}}, "Hello.")}));
        const Project* current = nullptr;
        const Run r = run(&draft, QStringLiteral("en-US"), &cache, &http, {},
                          [&](const QString& s) {
                              if (!s.startsWith(QStringLiteral("Transcribing")))
                                  return;
                              if (change == QLatin1String("open"))
                                  current = &other;
                              else if (change == QLatin1String("clip"))
                                  draft.audioClips[0].timelineRange.start = 0.25;
                              else if (change == QLatin1String("close"))
                                  current = nullptr;
                              else
                                  draft.addText(0, QStringLiteral("caption"), 1);
                          },
                          &current);
        QCOMPARE(r.ok, ok);
        if (!ok) {
            QCOMPARE(r.error, QStringLiteral("The draft changed while transcribing."));
            QVERIFY(cache.key.isEmpty());
            QCOMPARE(describe(r.words), QStringLiteral("untouched@0-0"));
        }
    }

    // Last: with the peer gone the port is closed.
    void closedPort()
    {
        peer.stop();
        Project draft = spokenDraft({0});
        HttpClient http;
        captions::TranscriptCache cache;
        const Run r = run(&draft, QStringLiteral("en-US"), &cache, &http);
        QVERIFY(!r.ok);
        QVERIFY2(r.error.startsWith(QStringLiteral("Couldn't reach OpenAI: ")), qPrintable(r.error));
        QVERIFY(r.error.size() > QStringLiteral("Couldn't reach OpenAI: ").size());
    }

    void cleanupTestCase() { secrets.reset(); }
};

// A child run with KAVO_ORIGIN_CHILD set only prints the OpenAI origin.
int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsSet("KAVO_ORIGIN_CHILD")) {
        QCoreApplication app(argc, argv);
        std::printf("%s\n", qPrintable(openaiApiOrigin().toString()));
        return 0;
    }
    test::useFreshSettingsFolders();
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Oxeli"));
    QApplication::setApplicationName(QStringLiteral("Kavo Studio"));
    QApplication::setApplicationVersion(QStringLiteral("0.2.0"));
    TestTranscription test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_transcription.moc"
