#pragma once

// Links built from the user's text (a maps page for a location, a search) carry that text in
// their query. Qt's QUrlQuery leaves "+", "&" and "=" of a value as they are, and servers read
// a "+" in a query as a space, so "C++" would arrive as "C  ". These encode every character
// but the unreserved ones (letters, digits, "-", ".", "_", "~"), so a value arrives as it was
// written and no space, CR or LF can enter the link's text.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringView>
#include <QUrl>

#include <utility>

namespace PercentEncoding {

// The UTF-8 bytes of the text with every byte outside the unreserved set written as %XX.
[[nodiscard]] QByteArray component(QStringView text);

// "name=value&name=value" in the given order, names and values encoded by component().
[[nodiscard]] QByteArray query(const QList<std::pair<QString, QString>> &items);

// The base address with its query replaced by query(items); none when the base is invalid.
[[nodiscard]] QUrl withQuery(const QUrl &base, const QList<std::pair<QString, QString>> &items);

} // namespace PercentEncoding
