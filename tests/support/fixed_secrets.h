#pragma once

// Some features keep their secret under a fixed name (the assistants' API
// keys). Tests of those features in different programs share the session's
// one keyring while CTest runs them in parallel, so they take this lock for
// their whole run; it also puts back what was stored before, so a run against
// a user's own keyring leaves their keys as they were.

#include <QList>
#include <QLockFile>
#include <QPair>
#include <QString>
#include <QStringList>

#include <memory>

namespace kavo::test {

class FixedSecrets {
public:
    // Waits for the lock, then remembers the stored values of names.
    explicit FixedSecrets(const QStringList& names);
    // Restores the remembered values (removing names that had none) and unlocks.
    ~FixedSecrets();
    FixedSecrets(const FixedSecrets&) = delete;
    FixedSecrets& operator=(const FixedSecrets&) = delete;

private:
    std::unique_ptr<QLockFile> lock_;
    QList<QPair<QString, QString>> saved_;
};

} // namespace kavo::test
