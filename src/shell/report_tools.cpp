#include "shell/report_tools.h"

#include <QPlainTextEdit>
#include <QPrinter>
#include <QTextDocument>

#include "common/ui_services.h"
#include "platform/file_bytes.h"
#include "shell/rtf_writer.h"
#include "shell/shell_dialogs.h"

namespace {

TTools *g_tools = nullptr;

} // namespace

TTools *GlobalTools()
{
    return g_tools;
}

void SetGlobalTools(TTools *tools)
{
    g_tools = tools;
}

TTools::TTools(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("Tools"));
    setWindowTitle(QStringLiteral("Tools"));
    resize(268, 146);
    PrintData = new QPlainTextEdit(this);
    PrintData->setObjectName(QStringLiteral("PrintData"));
    PrintData->setReadOnly(true);
    PrintData->setVisible(false);
}

void TTools::Clear()
{
    lines_.clear();
    PrintData->clear();
}

void TTools::AddLine(const std::string &text)
{
    lines_.push_back(text);
    PrintData->appendPlainText(QString::fromStdString(text));
}

bool TTools::Output(int print)
{
    return print != 0 ? Print() : SaveRtf();
}

bool TTools::Print()
{
    QPrinter printer(QPrinter::HighResolution);
    bool printed = false;
    if (AskPrinter(printer)) {
        QTextDocument document;
        document.setPlainText(PrintData->toPlainText());
        document.print(&printer);
        printed = printer.printerState() != QPrinter::Error;
        if (!printed)
            ShowMessageBox("Не удалось напечатать отчёт", kCaptionError, MessageBoxButtons::Ok, MessageBoxIcon::Error);
    }
    Clear();
    return printed;
}

bool TTools::SaveRtf()
{
    bool saved = false;
    const auto path = AskSaveFileName(kSaveTitle, "Файлы RTF (*.rtf);;Все файлы (*)", "rtf");
    if (path) {
        // A new file renamed over the old one once it is whole on disk: a
        // failed save leaves the old report as it was, and a FIFO or a device
        // chosen as the target is refused rather than written into.
        const platform::FileSaveResult result = platform::ReplaceFileText(*path, RtfDocument(lines_));
        saved = result.Saved;
        if (!saved)
            ShowMessageBox("Не удалось записать файл " + *path + " (" + result.Failure + ")", kCaptionError,
                           MessageBoxButtons::Ok, MessageBoxIcon::Error);
    }
    Clear();
    return saved;
}
