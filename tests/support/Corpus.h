#pragma once

// Where the tests find the real-world iCalendar files, which live beside the project rather
// than in it. A clone on its own has none: the tests that read them skip, saying where they
// looked, instead of failing. Where the folder is there, those tests read it and fail on any
// file that misbehaves.

#include <QString>

#include <gtest/gtest.h>

#include <string>

namespace testing_support {

// The environment variable that points the tests at another corpus folder.
inline constexpr char kCorpusVariable[] = "QUILLMERE_CORPUS_DIR";

// The corpus folder: the environment variable when set and not empty, else the folder the
// build was configured with (QUILLMERE_CORPUS_DIR in CMake).
[[nodiscard]] QString corpusDir();
// A path below the corpus folder ("libical/recur.txt").
[[nodiscard]] QString corpusPath(const QString &relativePath);
// Whether the corpus folder exists.
[[nodiscard]] bool hasCorpus();
// The one line a test gives when it skips for want of the corpus.
[[nodiscard]] std::string missingCorpusMessage();

} // namespace testing_support

// Skips the current test when the corpus folder is missing. Use it at the top of a test body.
#define QUILLMERE_SKIP_WITHOUT_CORPUS()                                                            \
    if (::testing_support::hasCorpus()) {                                                          \
    } else                                                                                         \
        GTEST_SKIP() << ::testing_support::missingCorpusMessage()
