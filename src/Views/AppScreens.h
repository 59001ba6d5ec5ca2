#pragma once

#include "Views/ContentView.h"

class AccountServices;
class AppModel;
class QDialog;
class QWidget;

// The screens of signing in and of making sounds with AI, made over the one app model for the
// main window: the Create screen, the account item of the toolbar and the three sheets.
namespace AppScreens {

// The account services every one of these screens shares; made on first use, it lives as long
// as the model.
AccountServices& accounts(AppModel& model);

// The Create screen with the seven example ideas. It makes the model's Gemini bridge when there
// is none yet.
QWidget* createScreen(AppModel& model, QWidget* parent);

// The account item of the toolbar.
QWidget* accountMenu(AppModel& model, QWidget* parent);

// The dialog that shows a sheet over parent's window. The sheet ends by clearing its flag on the
// model, which the content view answers by closing the dialog.
QDialog* sheet(AppModel& model, ContentView::Sheet which, QWidget* parent);

} // namespace AppScreens
