#pragma once

// One calendar's row in the settings form: a dot in the calendar's colour, its title with the
// mirror note below it when it has one, and a switch for whether the calendar is shown.
//
// The row is named "calendarToggle-<calendar identifier>": titles repeat across accounts
// ("Calendar", "Work"), identifiers do not.

#include "CalendarDatabase/CalendarTypes.h"

#include <QString>
#include <QWidget>

#include <optional>

class FormSwitch;
class QLabel;

class CalendarToggle : public QWidget {
    Q_OBJECT

public:
    // The dot's diameter at the designed-for body text size; it scales with the text.
    static constexpr qreal kDotDiameter = 12.0;

    CalendarToggle(const caldb::Calendar &calendar, const std::optional<QString> &mirrorNote,
                   bool isOn, QWidget *parent = nullptr);

    [[nodiscard]] QString calendarIdentifier() const { return m_calendarIdentifier; }
    [[nodiscard]] bool isOn() const;
    // Shows the state without telling anyone: the store already knows it.
    void setOn(bool on);
    [[nodiscard]] FormSwitch *switchButton() const { return m_switch; }
    // The note's text; empty when the row has none.
    [[nodiscard]] QString mirrorNote() const;
    // The dot's diameter in pixels for the current text size.
    [[nodiscard]] static int dotDiameter();

Q_SIGNALS:
    // The user turned the switch.
    void toggled(bool on);

protected:
    // A click anywhere on the row turns the switch, as on its label.
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QString m_calendarIdentifier;
    FormSwitch *m_switch;
    QLabel *m_note = nullptr;
};
