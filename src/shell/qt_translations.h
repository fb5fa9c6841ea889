#pragma once

#include <memory>

#include <QDialogButtonBox>
#include <QString>

class QTranslator;

// Qt's own texts (the standard buttons of message boxes and dialogs, the
// context menus of edit fields) in the program's language: Russian, like
// every text of the program, whatever the system's locale.

// Qt's Russian catalogue, installed into the application; null when Qt's
// translations folder has none (the texts stay English, which the log
// notes). Removing the translator from the application is the caller's.
std::unique_ptr<QTranslator> InstallQtTranslations();

// The catalogue InstallQtTranslations looks for.
inline constexpr const char *kQtCatalogue = "qtbase_ru";

// The caption of a standard button as Qt's own dialogs show it: from the
// catalogue installed, so a dialog of the program's own says "Отмена" where
// the message boxes do. Read when the button is made.
QString StandardButtonText(QDialogButtonBox::StandardButton button);
