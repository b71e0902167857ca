#pragma once

// The updater's dialogs, as window-less message windows that do not block: each is shown and
// deletes itself when closed, and a question answers through its callback when the user
// picks a button (not at all when the dialog is dismissed).

#include "UpdatePresenter.h"

class DialogUpdatePresenter final : public UpdatePresenter {
public:
    void askAutomaticChecks(std::function<void(bool check)> answer) override;
    void showUpToDate(const QString &currentVersion) override;
    void offerUpdate(const UpdateItem &item, const QString &currentVersion,
                     std::function<void(bool install)> answer) override;
    void showFailure(const QString &message) override;
    void showHandedOff(const QString &filePath, const QString &howToInstall) override;
};
