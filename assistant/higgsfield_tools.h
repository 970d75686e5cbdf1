#pragma once

// Making sense of a generative-media MCP server whose tool names are not
// known in advance: which tool does what (by the words in its name), the
// arguments fitted to each tool's own schema, and the job ids, media links,
// model choices, credits and failures dug out of results whose layout the
// server does not fix. Pure functions; missing or mistyped keys give empty
// results, never an error.

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace kavo::wire::higgsfield {

enum ToolRole {
    PictureGenerator = 0,
    VideoGenerator = 1,
    FallbackGenerator = 2,
    ModelList = 3,
    Balance = 4,
    JobStatus = 6,
};

// Role number -> the name of the first tool (in list order) that qualifies.
QHash<int, QString> toolRoles(const QJsonArray& tools);
// lowerName holds "generate", "create", "text_to" or "image_to".
bool isGeneratorName(const QString& lowerName);
// "inputSchema"."properties", empty when either is missing or no object.
QJsonObject schemaProperties(const QJsonObject& tool);

// The arguments of a generation call, under the keys the tool declares;
// only a tool declaring no arguments at all gets "prompt" unasked.
QJsonObject toolArguments(const QJsonObject& tool, const QString& prompt, const QString& model,
                          const QString& aspect, std::optional<int> seconds);
// {key: jobId}, the key being the tool's id-like required argument, else
// its first id-like property, else "job_id".
QJsonObject statusArguments(const QJsonObject& statusTool, const QString& jobId);

std::optional<QString> jobID(const QJsonObject& result);
// Picture and video links (http or https, one of the nine media
// extensions) in order of discovery, without duplicates.
QList<QUrl> mediaURLs(const QJsonObject& result);
// The nine media extensions, lower case.
bool isMediaExtension(const QString& lowerExtension);
// The part of the URL's decoded file name after its last ".", lower case
// (the whole file name when it has no ".").
QString urlExtension(const QUrl& url);

QStringList modelChoicesFromSchema(const QJsonObject& tool);
QStringList modelChoicesFromResult(const QJsonObject& result);
// The credits as display text; "—" when the result has none.
QString creditsText(const QJsonObject& result);
// The status result's text holds a failure mark ("failed" quoted,
// status: failed, "error"…).
bool jobFailed(const QJsonObject& result);

} // namespace kavo::wire::higgsfield
