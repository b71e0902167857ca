#pragma once

// The update feed: one JSON object that names the newest release.
//
//   {"version": "1.4.0", "build": "212", "url": "https://…/Quillmere-1.4.0.AppImage",
//    "length": 48213504, "signature": "<base64 Ed25519 signature of the file>",
//    "notes": "What changed, as plain text."}
//
// "build" and "notes" may be missing; everything else must be there and well formed.

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QVersionNumber>

#include <optional>

struct UpdateItem {
    QVersionNumber version;
    QString versionText; // as the feed writes it, for the dialogs
    QString build;
    QUrl url;
    qint64 length = 0;
    QByteArray signature; // 64 raw bytes
    QString notes;
};

namespace UpdateFeed {

// The item of a feed document; nothing when the text is not a feed as described above (not
// JSON, a field missing or of the wrong type, a version that is not a version number, a
// download address that is not HTTPS, a length that is not a positive whole number, a
// signature that is not 64 bytes of base64).
[[nodiscard]] std::optional<UpdateItem> parse(const QByteArray &json);

// Whether `item` is a newer release than the running `currentVersion` (a version number as
// the information dictionary writes it); only the version numbers are compared.
[[nodiscard]] bool isNewer(const UpdateItem &item, const QString &currentVersion);

} // namespace UpdateFeed
