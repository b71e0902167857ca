#pragma once

// The update feed's Ed25519 signature, checked with libsodium, and the SHA-256 digest of a
// downloaded file, which the signed feed names.

#include <QByteArray>
#include <QString>

#include <optional>

namespace UpdateSignature {

// The 32-byte public key written in base64 (as the information dictionary holds it); nothing
// when the text is not that.
[[nodiscard]] std::optional<QByteArray> publicKey(const QString &base64);

// Whether `signature` (64 bytes) is the key's signature of `message`. False as well when
// libsodium cannot start.
[[nodiscard]] bool verify(const QByteArray &message, const QByteArray &signature,
                          const QByteArray &publicKey);

// The SHA-256 digest of the file at `filePath`, read a piece at a time (never whole), so it
// may run on any thread; nothing when the file cannot be read.
[[nodiscard]] std::optional<QByteArray> fileSha256(const QString &filePath);

} // namespace UpdateSignature
