#pragma once

// What the updater shows the user. The updater calls these on the main thread and never waits
// for them: a question's answer comes back through its callback, whenever the user gives it
// (or never, when the dialog is dismissed). Tests put a presenter of their own in place of
// the dialogs.

#include "UpdateFeed.h"

#include <QString>

#include <functional>

class UpdatePresenter {
public:
    virtual ~UpdatePresenter() = default;

    // The one-time question whether to check for updates automatically.
    virtual void askAutomaticChecks(std::function<void(bool check)> answer) = 0;
    // "You're up to date": the running version is the newest.
    virtual void showUpToDate(const QString &currentVersion) = 0;
    // "Version X is available", with the release notes; `answer` says whether to install.
    virtual void offerUpdate(const UpdateItem &item, const QString &currentVersion,
                             std::function<void(bool install)> answer) = 0;
    // A check or an update that failed, in one sentence.
    virtual void showFailure(const QString &message) = 0;
    // A verified update handed to the user: shows `filePath` in the file manager together
    // with one sentence on how to install it.
    virtual void showHandedOff(const QString &filePath, const QString &howToInstall) = 0;
};
