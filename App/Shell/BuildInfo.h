#pragma once

// What the about section says of this build: the version, build number, bundle identifier
// and commit from the application's information dictionary (Platform/Bundle).

#include <QString>

class Bundle;

struct BuildInfo {
    QString version;  // "CFBundleShortVersionString" when it is text, else "?"
    QString build;    // "CFBundleVersion" when it is text, else "?"
    QString bundleID; // "CFBundleIdentifier" when it is text, else "?"
    QString commit;   // the first 7 characters of "CorvaneCommit" when it is text, else ""

    // The main bundle's values, read once, on first use.
    [[nodiscard]] static const BuildInfo &main();
    // The values of any bundle, read now.
    [[nodiscard]] static BuildInfo from(const Bundle &bundle);

    // "Release", or "Release · <commit>" when the commit is known.
    [[nodiscard]] QString kind() const;
    // "<version> (<build>)".
    [[nodiscard]] QString versionAndBuild() const;
};
