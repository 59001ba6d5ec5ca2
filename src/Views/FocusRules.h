#pragma once

#include <QString>

class QWidget;

// Three rules of the keyboard focus that hold in every window of the application:
//
// - Space never presses a control outside the dialogs: on a focused button, chip, switch or
//   swatch (any QAbstractButton) the press and its release go on to the widgets around it, where
//   a screen starts and stops the playback with it; the control itself is left alone. In a dialog
//   (a sheet, a file dialog, a message box) Space presses the focused button, as the desktop does.
// - A control that takes the focus from the keyboard (Tab, Shift+Tab, a shortcut), not from a
//   click, is scrolled into view in every scroll area around it; the focused control is kept in
//   view when its page lays out again (FocusInView).
// - A control that loses the focus because it is disabled (a button while its work runs) or
//   because it is rebuilt (a chip row made anew on each choice) does not hand it to the next
//   control: the focus is nowhere meanwhile, and comes back to the control when it is enabled
//   again, or to the rebuilt control with the same key (setKey) when that one shows. Tab and
//   Shift+Tab meanwhile go on from where the control stands in the Tab order. Any move of the
//   focus meanwhile (Tab, a click, a field taking it) drops the return.
namespace FocusRules {

// Starts the rules for the running application. More calls change nothing.
void install();

// Keeps the Tab order of the controls inside root in the order its layouts place them (each
// layout's items in turn, a widget's children outside layouts after them): a screen whose layouts
// are built top to bottom and left to right is walked in its reading order, and a control made
// later (a row rebuilt, a field for the next sound) takes its place in it, not the end of the
// window's order. The order is set again after every change of root's widgets. Installs the rules.
void followLayouts(QWidget* root);

// Names a control that its screen rebuilds: a control shown later in the same window with the
// same key counts as the same control. Keys are plain texts the screens choose, unique in a window.
void setKey(QWidget* control, const QString& key);
QString key(const QWidget* control);

} // namespace FocusRules
