#include "UpdateSignature.h"

#include <sodium.h>

#include <QFile>

std::optional<QByteArray> UpdateSignature::publicKey(const QString &base64)
{
    const auto decoded = QByteArray::fromBase64Encoding(base64.trimmed().toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != crypto_sign_PUBLICKEYBYTES)
        return std::nullopt;
    return decoded.decoded;
}

bool UpdateSignature::verifyFile(const QString &filePath, const QByteArray &signature,
                                 const QByteArray &publicKey)
{
    if (sodium_init() < 0 || signature.size() != crypto_sign_BYTES
        || publicKey.size() != crypto_sign_PUBLICKEYBYTES)
        return false;
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Ed25519 signs the message whole, so the file is read whole; update files are a few tens
    // of megabytes.
    const QByteArray contents = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return false;
    const auto *bytes = reinterpret_cast<const unsigned char *>(contents.constData());
    return crypto_sign_verify_detached(
               reinterpret_cast<const unsigned char *>(signature.constData()), bytes,
               static_cast<unsigned long long>(contents.size()),
               reinterpret_cast<const unsigned char *>(publicKey.constData()))
           == 0;
}
