#include "core/secret_store.h"

#include <QHash>
#include <QMutex>

// libsecret's headers use "signals" as a name, which Qt defines as a macro.
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

#include <memory>

namespace kavo {

namespace {

const char* const kNameAttribute = "name";

// Items are matched on the name attribute alone, so an item made by another
// Secret Service client with the same name (secret-tool, for one) is the same
// secret.
const SecretSchema* schema()
{
    static const SecretSchema s = {
        "com.oxeli.KavoStudio.Secret",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {
            {kNameAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &s;
}

struct HashTableFree {
    void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
struct ValueFree {
    void operator()(SecretValue* v) const { secret_value_unref(v); }
};
struct ErrorFree {
    void operator()(GError* e) const { g_error_free(e); }
};
using Attributes = std::unique_ptr<GHashTable, HashTableFree>;

class Store {
public:
    static Store& instance()
    {
        static Store store;
        return store;
    }

    QString read(const QString& name)
    {
        QMutexLocker lock(&mutex_);
        if (!service_)
            return memory_.value(name);
        const QByteArray item = itemName(name);
        Attributes attributes = attributesFor(item);
        std::unique_ptr<SecretValue, ValueFree> value(
            secret_service_lookup_sync(service_, schema(), attributes.get(), nullptr, nullptr));
        if (!value)
            return {};
        gsize length = 0;
        const gchar* bytes = secret_value_get(value.get(), &length);
        return QString::fromUtf8(bytes, qsizetype(length));
    }

    void write(const QString& name, const QString& value)
    {
        QMutexLocker lock(&mutex_);
        if (!service_) {
            memory_.insert(name, value);
            return;
        }
        const QByteArray item = itemName(name);
        const QByteArray bytes = value.toUtf8();
        Attributes attributes = attributesFor(item);
        std::unique_ptr<SecretValue, ValueFree> secret(
            secret_value_new(bytes.constData(), bytes.size(), "text/plain"));
        // Stored without a schema name, so the item's attributes are exactly
        // {name}: the keyring then replaces an item with the same name, ours or
        // another client's, and each secret stays one item.
        secret_service_store_sync(service_, nullptr, attributes.get(), SECRET_COLLECTION_DEFAULT,
                                  item.constData(), secret.get(), nullptr, nullptr);
    }

    bool inKeyring()
    {
        QMutexLocker lock(&mutex_);
        return service_ != nullptr;
    }

    void remove(const QString& name)
    {
        QMutexLocker lock(&mutex_);
        if (!service_) {
            memory_.remove(name);
            return;
        }
        const QByteArray item = itemName(name);
        Attributes attributes = attributesFor(item);
        secret_service_clear_sync(service_, schema(), attributes.get(), nullptr, nullptr);
    }

private:
    Store()
    {
        // Asked once: a desktop without a keyring won't grow one while we run,
        // and every later call would wait for the same failure again. Opening
        // a session makes the service answer now, not at the first secret.
        GError* raw = nullptr;
        service_ = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &raw);
        std::unique_ptr<GError, ErrorFree> error(raw);
        if (error && service_) {
            g_object_unref(service_);
            service_ = nullptr;
        }
    }
    ~Store()
    {
        if (service_)
            g_object_unref(service_);
    }

    static QByteArray itemName(const QString& name) { return QStringLiteral("Kavo Studio/").append(name).toUtf8(); }

    // The table borrows item's bytes; keep item alive while it is used.
    static Attributes attributesFor(const QByteArray& item)
    {
        Attributes attributes(g_hash_table_new(g_str_hash, g_str_equal));
        g_hash_table_insert(attributes.get(), const_cast<char*>(kNameAttribute),
                            const_cast<char*>(item.constData()));
        return attributes;
    }

    QMutex mutex_;
    SecretService* service_ = nullptr;
    QHash<QString, QString> memory_;
};

}  // namespace

QString readSecret(const QString& name)
{
    return Store::instance().read(name);
}

void writeSecret(const QString& name, const QString& value)
{
    if (value.isEmpty())
        Store::instance().remove(name);
    else
        Store::instance().write(name, value);
}

void removeSecret(const QString& name)
{
    Store::instance().remove(name);
}

bool secretsInKeyring()
{
    return Store::instance().inKeyring();
}

}  // namespace kavo
