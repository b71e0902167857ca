#pragma once

// "Events from Images" in the settings form: whether the on-device model that finds events is
// available, and the address of the model server on this computer that it runs on. The
// address is stored when its editing finishes; an empty address turns the model off. Main
// thread only.

#include "EventFinder.h"
#include "FormStyle.h"

#include <QString>
#include <QTimer>

#include <functional>

class QLabel;
class QLineEdit;
class QShowEvent;

class EventFinderSettingsSection : public FormSection {
    Q_OBJECT

public:
    // Where the section reads the model's status; AppleIntelligence::status() in the
    // application. It must return at once.
    using StatusSource = std::function<AppleIntelligence::Status()>;

    explicit EventFinderSettingsSection(QWidget *parent = nullptr);
    explicit EventFinderSettingsSection(StatusSource status, QWidget *parent = nullptr);
    // An address still being edited is stored.
    ~EventFinderSettingsSection() override;

    // The word shown for an availability: "Available", "Turned off", …
    [[nodiscard]] static QString availabilityText(AppleIntelligence::Status::Availability value);

    [[nodiscard]] QLabel *availabilityLabel() const { return m_availability; }
    [[nodiscard]] QLineEdit *serverEdit() const { return m_server; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    // Shows the status now, and again a few times while a check started by reading it may
    // still be answering.
    void refreshSoon();
    void showStatus();
    // Stores the edited address; true when it changed.
    bool storeServer();

    StatusSource m_statusSource;
    QLabel *m_availability = nullptr;
    QLineEdit *m_server = nullptr;
    QTimer m_followUp;
    int m_followUpsLeft = 0;
};
