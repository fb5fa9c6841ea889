#include <QMessageBox>

#include "frames/frame_parts.h"
#include "shell/application.h"
#include "shell/exception_boundary.h"
#include "shell/kestrune_application.h"

int main(int argc, char *argv[])
{
    KestruneApplication app(argc, argv);
    try {
        Application application(ProgramParts());
        application.Show();
        application.Exec();
    } catch (...) {
        // The program's windows may be gone: a plain box without a parent.
        QMessageBox::critical(nullptr, QStringLiteral("Ошибка"),
                              QString::fromStdString(ExceptionText(std::current_exception())));
    }
    return 0;
}
