#pragma once

// A window's toolbar. "Today" at the leading edge, the title button in the middle (it opens
// the title popover, and its chevron points up while that is open), and at the trailing edge
// one of two forms, by the width of the window:
//
//   at least kWideWidth (or not measured yet): the segmented view picker, a gap, the "More"
//   menu (Open Google Calendar, Settings) and the "Add" menu;
//   narrower: the mode menu (the modes, Open Google Calendar, Settings) and the "Add" menu.
//
// The "Add" menu's items (New Event, Events from Image…) are disabled while the calendars
// cannot be read.
//
// Controls that automation finds carry object names: "titleZoom", "viewPicker", "viewMode",
// "moreMenu", "addMenu". Everything acts on the root view's navigation. Main thread only.

#include "TitlePopover.h"
#include "ViewMode.h"

#include <QPointer>
#include <QToolBar>

class QAbstractButton;
class QActionGroup;
class QButtonGroup;
class QMenu;
class QToolButton;
class RootView;

class WindowToolbar : public QToolBar {
    Q_OBJECT

public:
    static constexpr int kWideWidth = 880;

    // `root` must outlive the toolbar.
    explicit WindowToolbar(RootView &root, QWidget *parent = nullptr);
    ~WindowToolbar() override;

    // Whether the wide form shows.
    [[nodiscard]] bool showsPicker() const;
    [[nodiscard]] QToolButton *titleButton() const { return m_title; }
    [[nodiscard]] TitlePopover *popover() const { return m_popover; }
    [[nodiscard]] QAction *todayAction() const { return m_today; }
    // The picker's button for a mode.
    [[nodiscard]] QAbstractButton *pickerButton(ViewMode mode) const;
    // The chevron's symbol name as drawn now.
    [[nodiscard]] QString chevron() const;

protected:
    void changeEvent(QEvent *event) override;

private:
    [[nodiscard]] QWidget *buildPicker();
    [[nodiscard]] QToolButton *menuButton(const QString &name, const QString &label, QMenu *menu);
    [[nodiscard]] QMenu *buildAddMenu();
    [[nodiscard]] QMenu *buildMoreMenu();
    [[nodiscard]] QMenu *buildModeMenu();
    void addOtherAppAndSettings(QMenu &menu);
    // Shows the form for the width.
    void updateForm();
    // The title, the chevron, the picked mode and the mode menu's symbol.
    void updateState();
    void updateIcons();
    void showPopover(bool show);

    RootView &m_root;
    QAction *m_today = nullptr;
    QToolButton *m_title = nullptr;
    QWidget *m_picker = nullptr;
    QButtonGroup *m_pickerButtons = nullptr;
    QActionGroup *m_modeActions = nullptr;
    QToolButton *m_modeMenu = nullptr;
    QToolButton *m_addMenu = nullptr;
    QToolButton *m_moreMenu = nullptr;
    // The toolbar's actions of the wide and the narrow form.
    QList<QAction *> m_wide;
    QList<QAction *> m_narrow;
    QPointer<TitlePopover> m_popover;
};
