#pragma once

// Finds links in free text: addresses with a scheme ("https://…", "ftp://…", "mailto:…"),
// addresses that begin with "www." (read as http) and bare e-mail addresses (read as mailto).
// Punctuation that ends a sentence or closes a bracket opened before the link is not part of
// it. Bare domains without "www." ("example.com") are not taken for links.
//
// The search is linear in the length of the text: notes pasted from e-mails can be long.

#include <QStringView>
#include <QUrl>

#include <optional>

namespace LinkDetector {

struct Link {
    qsizetype start = 0;  // position in the text, in UTF-16 code units
    qsizetype length = 0; // how much of the text the link covers
    QUrl url;             // may be invalid when the text is not a well-formed address
};

// The first link that begins at or after `from`; nothing when there is none.
[[nodiscard]] std::optional<Link> find(QStringView text, qsizetype from = 0);

} // namespace LinkDetector
