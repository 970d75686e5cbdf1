/*
 * Reads the help address from the settings on each call, checks it and hands it to the desktop,
 * with a message box for either failure.
 */
#include "app/website.h"

#include <QDesktopServices>
#include <QMessageBox>
#include <QSettings>

namespace kavo {

QUrl websiteUrl()
{
    const QSettings settings(QStringLiteral("Oxeli"), QStringLiteral("Kavo Studio"));
    const QString text = settings.value(QStringLiteral("help/website"), QStringLiteral("https://kavo.studio/")).toString();
    // Strict parsing turns a malformed address into an invalid URL instead of repairing it, which
    // openWebsite() then rejects; stray outer spaces are trimmed first.
    return QUrl(text.trimmed(), QUrl::StrictMode);
}

void openWebsite(QWidget* parent)
{
    const QUrl url = websiteUrl();
    const QString scheme = url.scheme().toLower();
    // The scheme alone isn't enough: "https:" passes that test but names no host.
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("https") && scheme != QLatin1String("http"))) {
        QMessageBox::warning(parent, QObject::tr("Kavo website"),
                             QObject::tr("The website address in the settings isn't an http:// or https:// address."));
        return;
    }
    if (!QDesktopServices::openUrl(url)) {
        QMessageBox::warning(parent, QObject::tr("Kavo website"),
                             QObject::tr("Couldn't open the browser. The website is %1").arg(url.toDisplayString()));
    }
}

} // namespace kavo
