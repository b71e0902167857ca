#pragma once

// The update feed: one JSON object that names the newest release.
//
//   {"version": "1.4.0", "build": "212", "url": "https://…/Quillmere-1.4.0.AppImage",
//    "length": 48213504, "sha256": "<64 hex digits: the SHA-256 digest of the file>",
//    "notes": "What changed, as plain text.",
//    "signature": "<base64 Ed25519 signature of the feed's signed text>"}
//
// The signature covers the feed, not the file: its signed text (signedText) holds the version,
// build, length, digest and notes, so none of them can be changed or taken from an older
// release without the key. The file is then known by its length and digest.
// "build" and "notes" may be missing (they sign as empty); everything else must be there and
// well formed.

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
    QByteArray sha256;    // 32 raw bytes: the digest of the file
    QByteArray signature; // 64 raw bytes: the signature of signedText()
    QString notes;
};

namespace UpdateFeed {

// The largest download a feed may announce: far above any application image, far below what
// would fill a disk.
inline constexpr qint64 kMaxDownloadBytes = qint64(1) << 30; // 1 GiB

// The item of a feed document; nothing when the text is not a feed as described above (not
// JSON, a field missing or of the wrong type, a version that is not a version number, a
// download address that is not HTTPS, a length that is not a positive whole number or is
// above kMaxDownloadBytes, a digest that is not 64 hex digits, a build with a line break or
// another control character, a signature that is not 64 bytes of base64). The signature is
// not checked here.
[[nodiscard]] std::optional<UpdateItem> parse(const QByteArray &json);

// The text the feed's signature is made over, in UTF-8, each line ending in a line feed:
//
//   Quillmere update feed 1
//   version <version as the feed writes it>
//   build <build, or nothing>
//   length <length in decimal>
//   sha256 <digest in lowercase hex>
//   notes
//   <the notes as they are, to the end of the text, with no line feed added>
[[nodiscard]] QByteArray signedText(const UpdateItem &item);

// Whether `item` is a newer release than the running `currentVersion` (a version number as
// the information dictionary writes it); only the version numbers are compared.
[[nodiscard]] bool isNewer(const UpdateItem &item, const QString &currentVersion);

} // namespace UpdateFeed
