#pragma once

// Stream keys, API keys and sign-in tokens live in the desktop keyring (the
// Secret Service: GNOME Keyring, KWallet), one item per secret, never in the
// settings or a draft. Each item carries the attribute "name" = "Kavo Studio/"
// + the secret's name and the same text as its label; the value is stored as
// UTF-8 text.
//
// When no keyring answers (no D-Bus session, no Secret Service), secrets are
// kept in memory for the running program only; nothing is written to disk.
//
// Nothing is reported: a secret that can't be read reads as empty, and a
// failed write or delete leaves the keyring as it was.

#include <QString>

namespace kavo {

QString readSecret(const QString& name);
// An empty value removes the secret.
void writeSecret(const QString& name, const QString& value);
void removeSecret(const QString& name);

// True when the desktop keyring answered, false when secrets are kept only in
// memory until the program quits. Decided once, at the first use of the store.
bool secretsInKeyring();

}  // namespace kavo
