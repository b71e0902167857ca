#include "ModeView.h"

ModeView::ModeView(QWidget *parent)
    : QWidget(parent)
{}

ModeView::~ModeView() = default;
