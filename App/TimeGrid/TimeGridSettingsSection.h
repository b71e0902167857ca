#pragma once

// "Day & Week Views" in the settings form: fitting the hours to the screen and the hours to
// fit. Every change is stored at once and the open views follow. Main thread only.

#include <QString>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QFormLayout;
class QLabel;

class TimeGridSettingsSection : public QWidget {
    Q_OBJECT

public:
    explicit TimeGridSettingsSection(QWidget *parent = nullptr);

    // The text of an hour (0 to 24) in the pickers: "8 AM", "20", "Midnight".
    [[nodiscard]] static QString label(int hour);

    [[nodiscard]] QCheckBox *fitToggle() const { return m_fit; }
    [[nodiscard]] QComboBox *startPicker() const { return m_start; }
    [[nodiscard]] QComboBox *endPicker() const { return m_end; }
    [[nodiscard]] QLabel *footer() const { return m_footer; }

private:
    // Shows the stored values; the pickers offer what the clamped range allows.
    void refresh();
    void chooseStart(int hour);
    void chooseEnd(int hour);
    void stored();

    QCheckBox *m_fit = nullptr;
    QComboBox *m_start = nullptr;
    QComboBox *m_end = nullptr;
    QFormLayout *m_pickers = nullptr;
    QLabel *m_footer = nullptr;
    bool m_refreshing = false;
};
