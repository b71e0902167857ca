#pragma once

// Ed25519 signatures of downloaded updates, checked with libsodium.

#include <QByteArray>
#include <QString>

#include <optional>

namespace UpdateSignature {

// The 32-byte public key written in base64 (as the information dictionary holds it); nothing
// when the text is not that.
[[nodiscard]] std::optional<QByteArray> publicKey(const QString &base64);

// Whether `signature` (64 bytes) is the key's signature of the whole of the file at
// `filePath`. False as well when the file cannot be read or libsodium cannot start.
[[nodiscard]] bool verifyFile(const QString &filePath, const QByteArray &signature,
                              const QByteArray &publicKey);

} // namespace UpdateSignature
