#include "studio/export_name.h"

#include <QList>

namespace kavo {

namespace {

constexpr qsizetype kMostNameBytes = 200;

bool unsafe(char32_t c)
{
    if (c < 0x20 || (c >= 0x7f && c < 0xa0) || c == 0x2028 || c == 0x2029)
        return true;
    switch (c) {
    case U'/': case U'\\': case U':': case U'*': case U'?': case U'"': case U'<': case U'>': case U'|':
        return true;
    default:
        return false;
    }
}

qsizetype utf8Bytes(char32_t c)
{
    return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

} // namespace

QString exportFileName(const QString& draftName)
{
    QString safe;
    qsizetype bytes = 0;
    // Whole code points only, so a cut never leaves half a surrogate pair.
    for (const uint c : draftName.toUcs4()) {
        const char32_t kept = unsafe(c) ? U'-' : char32_t(c);
        if (bytes + utf8Bytes(kept) > kMostNameBytes)
            break;
        bytes += utf8Bytes(kept);
        safe += QString::fromUcs4(&kept, 1);
    }
    // Leading dots would hide the file; trailing dots and spaces are dropped
    // by some file systems.
    qsizetype first = 0;
    while (first < safe.size() && (safe.at(first) == QLatin1Char('.') || safe.at(first).isSpace()))
        ++first;
    qsizetype last = safe.size();
    while (last > first && (safe.at(last - 1) == QLatin1Char('.') || safe.at(last - 1).isSpace()))
        --last;
    safe = safe.mid(first, last - first);
    if (safe.isEmpty())
        safe = QStringLiteral("Untitled");
    return safe + QStringLiteral(".mp4");
}

} // namespace kavo
