#pragma once

// Where event details put the iCalendar files they share. Each running instance has a folder
// of its own in the user's private folder, held by a lock for as long as the instance runs;
// each detail gets a fresh folder inside it and removes it when it closes. Folders of instances
// that are no longer running are removed when an instance first needs its folder; a folder
// whose lock a running instance holds is never touched.

#include <QLockFile>
#include <QString>

#include <memory>
#include <optional>

class ShareFolder {
public:
    // The instances' folders live in `root`, which must be the user's own (0700). Nothing is
    // made or removed before the first newDetailFolder().
    explicit ShareFolder(QString root);
    ~ShareFolder();
    ShareFolder(const ShareFolder &) = delete;
    ShareFolder &operator=(const ShareFolder &) = delete;

    // The process's share folder, in the user's private folder.
    [[nodiscard]] static ShareFolder &shared();

    // A new, not yet created folder for one detail's file, inside this instance's folder;
    // none when that folder cannot be had (nothing is then shared as a file).
    [[nodiscard]] std::optional<QString> newDetailFolder();

    // Removes a detail's folder and what it holds; ignores failures.
    static void remove(const QString &detailFolder);

private:
    bool claim();

    QString m_root;
    bool m_claimed = false;
    QString m_folder; // empty when unusable
    std::unique_ptr<QLockFile> m_lock;
};
