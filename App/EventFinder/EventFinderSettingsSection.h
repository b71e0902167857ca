#pragma once

// The settings form's section about finding events in images.

#include <QWidget>

class EventFinderSettingsSection : public QWidget {
    Q_OBJECT

public:
    explicit EventFinderSettingsSection(QWidget *parent = nullptr);
};
