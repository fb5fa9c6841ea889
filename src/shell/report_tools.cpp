#include "shell/report_tools.h"

#include <string_view>

#include <QBuffer>
#include <QPdfWriter>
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
        if (printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty()) {
            printed = PrintToFile(document, printer);
        } else {
            document.print(&printer);
            printed = printer.printerState() != QPrinter::Error;
            if (!printed)
                ShowMessageBox("Не удалось напечатать отчёт", kCaptionError, MessageBoxButtons::Ok,
                               MessageBoxIcon::Error);
        }
    }
    Clear();
    return printed;
}

bool TTools::PrintToFile(QTextDocument &document, const QPrinter &printer)
{
    const QString name = printer.outputFileName();
    if (const auto refusal = ChosenNameRefusal(name)) {
        ShowMessageBox(*refusal, kCaptionError, MessageBoxButtons::Ok, MessageBoxIcon::Error);
        return false;
    }
    // The toolkit would write the file in place: a full disk would cut the
    // user's earlier file and a FIFO would hold the program. The pages are
    // made in memory, as the dialog set them up, and saved as every other
    // file is.
    QByteArray pdf;
    {
        QBuffer buffer(&pdf);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setPdfVersion(printer.pdfVersion());
        writer.setResolution(printer.resolution());
        writer.setPageLayout(printer.pageLayout());
        writer.setPageRanges(printer.pageRanges());
        writer.setTitle(printer.docName());
        writer.setCreator(printer.creator());
        document.print(&writer);
    }
    const std::string path = name.toStdString();
    const platform::FileSaveResult result =
        platform::ReplaceFileText(path, std::string_view(pdf.constData(), static_cast<std::size_t>(pdf.size())));
    if (!result.Saved)
        ShowMessageBox("Не удалось напечатать отчёт в файл " + path + " (" + result.Failure + ")", kCaptionError,
                       MessageBoxButtons::Ok, MessageBoxIcon::Error);
    return result.Saved;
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
