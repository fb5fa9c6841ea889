/*
 * Loads Qt's Russian catalogue from Qt's translations folder and installs it application-wide, and
 * reads a standard button's caption from a temporary button box so it matches the installed
 * catalogue.
 */
#include "shell/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QPushButton>
#include <QTranslator>

#include "common/append_log.h"

std::unique_ptr<QTranslator> InstallQtTranslations()
{
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(QString::fromLatin1(kQtCatalogue), folder)) {
        AppendLog("Qt translations not found: " + folder.toStdString() + "/" + kQtCatalogue + ".qm");
        return nullptr;
    }
    // On a failed install the unique_ptr destroys the translator.
    if (!QCoreApplication::installTranslator(translator.get()))
        return nullptr;
    return translator;
}

QString StandardButtonText(QDialogButtonBox::StandardButton button)
{
    const QDialogButtonBox box(button);
    const QPushButton *made = box.button(button);
    return made != nullptr ? made->text() : QString();
}
