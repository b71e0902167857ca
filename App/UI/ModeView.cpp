/*
 * Focus is given with the shortcut reason, so focus handlers can tell it from a click.
 */
#include "ModeView.h"

ModeView::ModeView(QWidget *parent)
    : QWidget(parent)
{}

ModeView::~ModeView() = default;

void ModeView::takeFocus()
{
    setFocus(Qt::ShortcutFocusReason);
}
