/*
 * Wraps the libsodium and Qt calls that check an update: decoding the public key, verifying a
 * signature over a message, and hashing a file. The functions share no state of their own, and
 * unusable input gives nothing or false.
 */
#include "UpdateSignature.h"

#include <sodium.h>

#include <QCryptographicHash>
#include <QFile>

std::optional<QByteArray> UpdateSignature::publicKey(const QString &base64)
{
    const auto decoded = QByteArray::fromBase64Encoding(base64.trimmed().toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != crypto_sign_PUBLICKEYBYTES)
        return std::nullopt;
    return decoded.decoded;
}

bool UpdateSignature::verify(const QByteArray &message, const QByteArray &signature,
                             const QByteArray &publicKey)
{
    // libsodium gets the signature and key as bare pointers and would read past a shorter array,
    // so both lengths are checked first. sodium_init() may be called repeatedly; it returns 1 once
    // initialised.
    if (sodium_init() < 0 || signature.size() != crypto_sign_BYTES
        || publicKey.size() != crypto_sign_PUBLICKEYBYTES)
        return false;
    return crypto_sign_verify_detached(
               reinterpret_cast<const unsigned char *>(signature.constData()),
               reinterpret_cast<const unsigned char *>(message.constData()),
               static_cast<unsigned long long>(message.size()),
               reinterpret_cast<const unsigned char *>(publicKey.constData()))
           == 0;
}

std::optional<QByteArray> UpdateSignature::fileSha256(const QString &filePath)
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return std::nullopt;
    constexpr qint64 kPieceBytes = 1 << 20;
    QByteArray piece(kPieceBytes, Qt::Uninitialized);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (;;) {
        const qint64 read = file.read(piece.data(), kPieceBytes);
        // An error must not pass for the end of the file, or the digest of a part would be
        // returned as that of the whole.
        if (read < 0)
            return std::nullopt;
        if (read == 0)
            break;
        // Only the bytes just read are hashed, as the rest of the buffer is uninitialised or left
        // from an earlier piece.
        hash.addData(QByteArrayView(piece.constData(), read));
    }
    return hash.result();
}
