// The Higgsfield client's tool discovery, model choices, generation jobs and
// downloads. A generation is one tool call and, when its answer holds no
// media yet, polling of the job-status tool from a timer, so several jobs
// poll side by side and the program is back in its main loop between two
// status calls. The job list may change during any call, so a job is looked
// up by id after each one.

#include "assistant/higgsfield.h"

#include "assistant/higgsfield_tools.h"
#include "assistant/oauth_messages.h"
#include "core/settings.h"
#include "media/media_probe.h"
#include "model/json_fields.h"
#include "tools/tool_result.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>

namespace kavo {

namespace hf = wire::higgsfield;

namespace {

const QString kModelKey = QStringLiteral("higgsfield/model");
const QStringList kAspectKeys = {"aspect_ratio", "aspectRatio", "ratio"};
const QStringList kDurationKeys = {"duration", "duration_seconds", "seconds", "length"};
// Generated files are pictures and short videos; anything larger is no
// result of this service.
constexpr qint64 kMaxDownloadBytes = qint64(2) << 30;
// A job the user signed out under ends with this.
const QString kSignedOut = QStringLiteral("Signed out of Higgsfield.");

int pollIntervalMs = 5000;
int pollLimitMs = 900000;

bool declaresAny(const QJsonObject& properties, const QStringList& keys)
{
    for (const QString& key : keys)
        if (properties.contains(key))
            return true;
    return false;
}

// The text of an error answer, never an empty sentence.
QString failureText(const QJsonObject& result)
{
    const QString text = wire::toolResultText(result).trimmed();
    return text.isEmpty() ? QStringLiteral("Higgsfield reported an error.") : text;
}

} // namespace

// A job waiting for its media: what each status call needs.
struct Higgsfield::Poll {
    QString jobId;
    QString serverJob;
    QString statusName;
    QJsonObject statusTool;
    QJsonObject last;      // the latest answer, shown when the job ends without media
    QElapsedTimer clock;
    quint64 epoch = 0;
};

void Higgsfield::setPollTimingForTests(int intervalMs, int limitMs)
{
    pollIntervalMs = intervalMs;
    pollLimitMs = limitMs;
}

void Higgsfield::refreshAccount()
{
    const QString tool = roles.value(hf::Balance);
    if (tool.isEmpty())
        return;
    const quint64 epoch = m_epoch;
    const QPointer<Higgsfield> alive(this);
    const McpResult r = callTool(tool, QJsonObject());
    if (!alive || signedOutSince(epoch) || r.code != McpResult::Success)
        return;
    accountText = hf::creditsText(r.result);
    emit changed();
}

void Higgsfield::refreshModels()
{
    QStringList choices = hf::modelChoicesFromSchema(currentTool());
    const QString listTool = roles.value(hf::ModelList);
    if (choices.isEmpty() && !listTool.isEmpty()) {
        const quint64 epoch = m_epoch;
        const QPointer<Higgsfield> alive(this);
        const McpResult r = callTool(listTool, QJsonObject());
        if (!alive || signedOutSince(epoch))
            return;
        if (r.code == McpResult::Success)
            choices = hf::modelChoicesFromResult(r.result);
    }
    modelChoices = choices;
    if (!choices.isEmpty() && !choices.contains(model)) {
        model = choices.first();
        settings().setValue(kModelKey, model);
        emit changed();
    }
    emit changed();
}

void Higgsfield::setMode(int newMode)
{
    if (newMode == mode)
        return;
    mode = newMode;
    refreshModels();
    emit changed();
}

void Higgsfield::setModel(const QString& newModel)
{
    model = newModel;
    settings().setValue(kModelKey, model);
    emit changed();
}

QJsonObject Higgsfield::currentTool() const
{
    QString name = roles.value(mode == 1 ? hf::VideoGenerator : hf::PictureGenerator);
    if (name.isEmpty())
        name = roles.value(hf::FallbackGenerator);
    return findTool(name);
}

QJsonObject Higgsfield::findTool(const QString& name) const
{
    for (const QJsonValue& value : tools) {
        const QJsonObject tool = value.toObject();
        if (tool.value(QStringLiteral("name")).isString() && tool.value(QStringLiteral("name")).toString() == name)
            return tool;
    }
    return {};
}

bool Higgsfield::modelHasAspectRatio() const
{
    return declaresAny(hf::schemaProperties(currentTool()), kAspectKeys);
}

void Higgsfield::generate(const QString& prompt, const QString& aspect, int seconds)
{
    const QString text = prompt.trimmed();
    const QJsonObject tool = currentTool();
    const QString toolName = tool.value(QStringLiteral("name")).toString();
    if (text.isEmpty() || toolName.isEmpty())
        return;
    const QJsonObject properties = hf::schemaProperties(tool);
    std::optional<int> duration;
    if (mode == 1 && declaresAny(properties, kDurationKeys))
        duration = seconds;
    const QString aspectText = declaresAny(properties, kAspectKeys) ? aspect : QString();
    const QJsonObject arguments = hf::toolArguments(tool, text, model, aspectText, duration);

    Job job;
    job.id = newId();
    job.prompt = text;
    job.mode = mode;
    job.state = 0;
    job.message = QStringLiteral("Starting…");
    const QString id = job.id;
    jobs.prepend(job);
    emit changed();

    // The client may go while the call waits (the pane closed); nothing of
    // it may be touched afterwards.
    const quint64 epoch = m_epoch;
    const QPointer<Higgsfield> alive(this);
    const McpResult r = callTool(toolName, arguments);
    if (!alive)
        return;
    if (signedOutSince(epoch))
        return updateJob(id, 3, kSignedOut, {});
    if (r.code != McpResult::Success)
        return updateJob(id, 3, r.message, {});
    if (wire::toolResultIsError(r.result))
        return updateJob(id, 3, failureText(r.result), {});

    const QList<QUrl> media = hf::mediaURLs(r.result);
    const QString statusName = roles.value(hf::JobStatus);
    const std::optional<QString> serverJob = media.isEmpty() ? hf::jobID(r.result) : std::nullopt;
    if (media.isEmpty() && !statusName.isEmpty() && serverJob) {
        auto poll = std::make_shared<Poll>();
        poll->jobId = id;
        poll->serverJob = *serverJob;
        poll->statusName = statusName;
        poll->statusTool = findTool(statusName);
        poll->last = r.result;
        poll->epoch = epoch;
        poll->clock.start();
        return schedulePoll(poll);
    }
    if (!media.isEmpty())
        updateJob(id, 1, QString(), media);
    else
        updateJob(id, 2, wire::toolResultText(r.result), {});
    refreshAccount();
}

void Higgsfield::schedulePoll(const std::shared_ptr<Poll>& poll)
{
    if (poll->clock.elapsed() >= pollLimitMs) {
        updateJob(poll->jobId, 2, wire::toolResultText(poll->last), {});
        return refreshAccount();
    }
    updateJob(poll->jobId, 0, QStringLiteral("Generating… %1s").arg(poll->clock.elapsed() / 1000), {});
    QTimer::singleShot(pollIntervalMs, this, [this, poll] { pollOnce(poll); });
}

void Higgsfield::pollOnce(const std::shared_ptr<Poll>& poll)
{
    const QString& id = poll->jobId;
    if (signedOutSince(poll->epoch))
        return updateJob(id, 3, kSignedOut, {});
    const QPointer<Higgsfield> alive(this);
    const McpResult status = callTool(poll->statusName, hf::statusArguments(poll->statusTool, poll->serverJob));
    if (!alive)
        return;
    if (signedOutSince(poll->epoch))
        return updateJob(id, 3, kSignedOut, {});
    if (status.code != McpResult::Success)
        return updateJob(id, 3, status.message, {});
    // An error answer is the end of the job, not one more wait.
    if (wire::toolResultIsError(status.result))
        return updateJob(id, 3, failureText(status.result), {});
    poll->last = status.result;
    const QList<QUrl> media = hf::mediaURLs(poll->last);
    if (media.isEmpty() && hf::jobFailed(poll->last))
        return updateJob(id, 3, failureText(poll->last), {});
    if (media.isEmpty())
        return schedulePoll(poll);
    updateJob(id, 1, QString(), media);
    refreshAccount();
}

Higgsfield::Job* Higgsfield::findJob(const QString& id)
{
    for (Job& job : jobs)
        if (job.id == id)
            return &job;
    return nullptr;
}

void Higgsfield::updateJob(const QString& jobId, int jobState, const QString& message, const QList<QUrl>& media)
{
    if (Job* job = findJob(jobId)) {
        job->state = jobState;
        job->message = message;
        job->media = media;
    }
    emit changed();
}

void Higgsfield::markAdded(const QString& id, const QUrl& url)
{
    if (Job* job = findJob(id))
        job->added << url;
    emit changed();
}

QString Higgsfield::downloadFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::MoviesLocation) + QStringLiteral("/Kavo/Higgsfield");
}

QString Higgsfield::download(const QUrl& url, QString* error)
{
    const auto fail = [error](const QString& sentence) {
        if (error)
            *error = sentence;
        return QString();
    };
    if (!usableFromServer(url))
        return fail(QStringLiteral("Only https links (or http from a server on this computer) are downloaded."));
    const QString extension = hf::urlExtension(url);
    if (!hf::isMediaExtension(extension))
        return fail(QStringLiteral("That link isn't a picture or video Kavo Studio can add."));

    const QString folder = downloadFolder();
    QDir().mkpath(folder);
    const QString path = folder + QStringLiteral("/higgsfield-") + newId().left(8).toLower() + QLatin1Char('.')
                         + extension;
    QString why;
    if (!web.getToFile(url, path, &why, kMaxDownloadBytes))
        return fail(why);
    // A file that doesn't read as a picture or video would only fail later,
    // inside the draft; it isn't kept.
    const MediaInfo info = probeMedia(path);
    if (!info.ok || !info.hasVideo) {
        QFile::remove(path);
        return fail(QStringLiteral("The downloaded file isn't a picture or video that can be read."));
    }
    return path;
}

} // namespace kavo
