#pragma once

class QWidget;

// Makes the widget and every menu below it (at any depth) frameless popups
// without the platform's shadow and with a see-through background, so that
// the rounded panel drawn by a menu style sheet is all that shows.
void applyMenuPopupFlags(QWidget *widget);
