#pragma once

// The screen shown in place of the calendar while the application lacks full access to the
// calendars: what is missing, and one button that fixes it. "Allow Access" asks for access
// (which creates the calendar folder with one local calendar); "Open Settings", shown when
// the folder cannot be read, opens the folder that holds it in the file manager so the user
// can mend its permissions. The screen follows the store's status.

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
    enum class Action { requestAccess, openSettings };

    // The description and the button for a status; nothing under full access.
    struct Content {
        QString description;
        QString button;
        Action action;
    };
    [[nodiscard]] static std::optional<Content> content(caldb::AuthorizationStatus status);

    // `store` must outlive the view. `openUrl` opens the folder for "Open Settings".
    explicit AccessView(CalendarStore &store, QWidget *parent = nullptr,
                        UrlOpener openUrl = desktopUrlOpener());

    // The folder "Open Settings" opens: the one holding the calendar folder.
    [[nodiscard]] QUrl settingsUrl() const;

protected:
    void changeEvent(QEvent *event) override;

private:
    void showStatus();
    void act();
    void styleButton();

    CalendarStore &m_store;
    UrlOpener m_openUrl;
    QLabel *m_description;
    QPushButton *m_button;
    std::optional<Action> m_action;
};
