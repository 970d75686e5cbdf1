#pragma once

// Pasted text cleaning and the parsing of an RTMP(S) ingest address and
// stream key into the parts the live outputs need.

#include <QString>

#include <optional>

namespace kavo {

struct StreamTarget {
    QString serverUrl;  // scheme://host[:port][/path], never the query
    QString path;       // path without outer "/", then "?" + query when there is one
    QString key;        // the stream key, cleaned
    bool tls = false;   // rtmps
};

// Drops no-break and zero-width characters (which pasting from web pages
// brings along) anywhere in the text, then trims white space at both ends.
QString stripInvisible(const QString& text);

// Empty when the pair can't be used: an empty address or key, an address that
// isn't a valid rtmp:// or rtmps:// URL, or one without a host.
std::optional<StreamTarget> parseStreamTarget(const QString& serverUrl, const QString& key);

}  // namespace kavo
