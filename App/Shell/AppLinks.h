#pragma once

// The maker's web pages that the about section links to.

#include <QUrl>
#include <QUrlQuery>

namespace AppLinks {

// The maker's web host.
inline constexpr char kHost[] = "quillmere.app";

[[nodiscard]] inline QUrl privacy()
{
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(QString::fromLatin1(kHost));
    url.setPath(QStringLiteral("/quillmere/privacy"));
    return url;
}

[[nodiscard]] inline QUrl support()
{
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(QString::fromLatin1(kHost));
    url.setPath(QStringLiteral("/support"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("app"), QStringLiteral("Quillmere"));
    url.setQuery(query);
    return url;
}

} // namespace AppLinks
