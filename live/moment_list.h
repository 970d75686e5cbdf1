#pragma once

// The moments of the current stream, worth cutting into clips afterwards:
// marked by hand, found when the chat suddenly speeds up, or marked for a
// large gift. Times are seconds since going live, given by the caller.

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <deque>
#include <optional>

namespace kavo {

struct Moment {
    enum Kind : int { Marked = 0, ChatSpike = 1, Gift = 2 };

    QString id;
    double time = 0;     // seconds since the live start
    int kind = Kind::Marked;
    double before = 30;  // seconds of recording a clip starts before time
    double after = 15;   // seconds a clip runs after time
    bool queued = false;

    // "marked", "chat spike", "gift"; empty for any other kind.
    QString kindName() const;
    // "HH:MM:SS" (hours may run past two digits).
    QString timeLabel() const;
};

// Says when the chat's recent rate (last 8 s, at least 6 messages) is more
// than 3.5 times its background rate (the rest of the last 90 s), at most
// once every 45 s.
class ChatSpikeDetector {
public:
    // Records one message arriving at now (UTC); true when it makes a spike.
    bool add(const QDateTime& now);
    void clear();

private:
    std::deque<QDateTime> times;
    std::optional<QDateTime> lastSpike;
};

class MomentList : public QObject {
    Q_OBJECT
public:
    explicit MomentList(QObject* parent = nullptr);

    const QList<Moment>& moments() const { return list; }
    // A new moment, or nothing when another lies within 2 s.
    std::optional<Moment> mark(double time, int kind);
    // Every chat message while live; may mark a chat spike at time.
    void onChatMessage(double time, const QDateTime& nowUtc);
    // Every gift while live (before onChatMessage); 99 coins or more mark a moment.
    void onGift(double time, int amount);
    // The next moment after id that isn't queued, wrapping past the end.
    std::optional<Moment> nextAfter(const QString& id) const;
    void setQueued(const QString& id, bool queued);
    QList<Moment> queuedMoments() const;
    void clear();

signals:
    void changed();

private:
    QList<Moment> list;
    ChatSpikeDetector spikes;
};

}  // namespace kavo
