/*
 * Settles which corpus folder to use, from the environment or the build setting, and builds paths
 * and the skip message on it; the environment is read anew on each call, with nothing cached.
 */
#include "Corpus.h"

#include <QDir>
#include <QFileInfo>

namespace testing_support {

QString corpusDir()
{
    const QString chosen = qEnvironmentVariable(kCorpusVariable);
    return QDir::cleanPath(chosen.isEmpty() ? QStringLiteral(QUILLMERE_CORPUS_DIR) : chosen);
}

QString corpusPath(const QString &relativePath)
{
    return corpusDir() + QLatin1Char('/') + relativePath;
}

bool hasCorpus()
{
    return QFileInfo(corpusDir()).isDir();
}

std::string missingCorpusMessage()
{
    return "No real-world calendar files at " + QDir::toNativeSeparators(corpusDir()).toStdString()
           + "; set " + kCorpusVariable + " to the folder that holds them.";
}

} // namespace testing_support
