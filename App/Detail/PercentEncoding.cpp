#include "PercentEncoding.h"

namespace PercentEncoding {

QByteArray component(QStringView text)
{
    // QUrl::toPercentEncoding() leaves exactly the unreserved characters unencoded.
    return QUrl::toPercentEncoding(text.toString());
}

QByteArray query(const QList<std::pair<QString, QString>> &items)
{
    QByteArray encoded;
    for (const auto &[name, value] : items) {
        if (!encoded.isEmpty())
            encoded += '&';
        encoded += component(name);
        encoded += '=';
        encoded += component(value);
    }
    return encoded;
}

QUrl withQuery(const QUrl &base, const QList<std::pair<QString, QString>> &items)
{
    if (!base.isValid())
        return {};
    QUrl url = base;
    // StrictMode takes the escapes as they are: "%2B" stays "%2B" and never turns into "+".
    const QByteArray encoded = query(items);
    url.setQuery(encoded.isEmpty() ? QString() : QString::fromLatin1(encoded), QUrl::StrictMode);
    return url.isValid() ? url : QUrl();
}

} // namespace PercentEncoding
