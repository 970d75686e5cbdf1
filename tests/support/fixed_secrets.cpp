#include "fixed_secrets.h"

#include "core/secret_store.h"
#include "process_helpers.h"

#include <QDir>

namespace kavo::test {

FixedSecrets::FixedSecrets(const QStringList& names)
{
    QDir().mkpath(tempRoot());
    lock_ = std::make_unique<QLockFile>(tempRoot() + QStringLiteral("/kavo-fixed-secrets.lock"));
    // A holder is only overtaken when its process is gone, however long it runs.
    lock_->setStaleLockTime(0);
    lock_->lock();
    for (const QString& name : names)
        saved_.append({name, readSecret(name)});
}

FixedSecrets::~FixedSecrets()
{
    for (const auto& [name, value] : saved_)
        writeSecret(name, value);
    lock_->unlock();
}

} // namespace kavo::test
