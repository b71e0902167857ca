#pragma once

// The screen shown in place of the calendar while the application lacks full access to the
// calendars: what is missing, the calendar folder it is about, and one button that fixes it.
// While the folder does not exist, "Allow Access" asks for access, which creates it with one
// local calendar; nothing else creates it. While it cannot be read (or is not a folder),
// "Show Folder" opens the nearest folder above it in the file manager, so that the user can
// mend its permissions. The screen follows the store's status.

#include "CalendarDatabase/CalendarTypes.h"
#include "FormStyle.h"

#include <QString>
#include <QWidget>

#include <optional>

class CalendarStore;
class QLabel;
class QPushButton;

class AccessView : public QWidget {
    Q_OBJECT

public:
    // What the button does.
    enum class Action { requestAccess, showFolder };

    // The texts and the button for a status of the calendar folder `root`; nothing under full
    // access. `folder` names the folder (the home folder as "~").
    struct Content {
        QString description;
        QString folder;
        QString button;
        Action action;
    };
    [[nodiscard]] static std::optional<Content> content(caldb::AuthorizationStatus status,
                                                        const QString &root);
    // The folder "Show Folder" opens for the calendar folder `root`: the nearest one, from
    // `root` up, that exists and can be listed.
    [[nodiscard]] static QUrl folderToShow(const QString &root);

    // `store` must outlive the view. `openUrl` opens the folder for "Show Folder".
    explicit AccessView(CalendarStore &store, QWidget *parent = nullptr,
                        UrlOpener openUrl = desktopUrlOpener());

protected:
    void changeEvent(QEvent *event) override;

private:
    void showStatus();
    void act();
    void styleButton();

    CalendarStore &m_store;
    UrlOpener m_openUrl;
    QLabel *m_description;
    QLabel *m_folder;
    QPushButton *m_button;
    std::optional<Action> m_action;
};
