#include "BuildInfo.h"

#include "Bundle/Bundle.h"

namespace {

// A commit is shown by its short form, as git abbreviates it.
constexpr qsizetype kShortCommitLength = 7;

QString textOr(const Bundle &bundle, const char *key, const QString &missing)
{
    return bundle.string(QString::fromLatin1(key)).value_or(missing);
}

} // namespace

const BuildInfo &BuildInfo::main()
{
    // Initialized by the first caller and kept until the process ends, so the returned reference
    // stays valid.
    static const BuildInfo info = from(Bundle::main());
    return info;
}

BuildInfo BuildInfo::from(const Bundle &bundle)
{
    const QString unknown = QStringLiteral("?");
    // The values go by position and are all strings, so a changed field order would compile and
    // mix them up.
    return BuildInfo{
        textOr(bundle, BundleKey::kShortVersion, unknown),
        textOr(bundle, BundleKey::kVersion, unknown),
        textOr(bundle, BundleKey::kIdentifier, unknown),
        textOr(bundle, BundleKey::kCommit, QString()).left(kShortCommitLength),
    };
}

QString BuildInfo::kind() const
{
    const QString release = QStringLiteral("Release");
    if (commit.isEmpty())
        return release;
    return release + QStringLiteral(" \u00B7 ") + commit;
}

QString BuildInfo::versionAndBuild() const
{
    return version + QStringLiteral(" (") + build + u')';
}
