#pragma once

#include <string>
#include <vector>

#include <QWidget>

class QPlainTextEdit;
class QPrinter;
class QTextDocument;

// The report tool: a buffer of text lines that is printed (the system's
// print dialog; a PDF file is one of its printers) or saved as an RTF file.
// Used as Clear, any number of AddLine, then Output once; the buffer is
// emptied after every output, also when the dialog was cancelled, so two
// exports in a row never mix. The form itself is never shown.
class TTools : public QWidget
{
    Q_OBJECT

public:
    explicit TTools(QWidget *parent = nullptr);

    void Clear();
    void AddLine(const std::string &text);
    // Non-zero: Print; zero: SaveRtf. True when the report was written.
    bool Output(int print);
    bool Print();
    bool SaveRtf();

    const std::vector<std::string> &Lines() const { return lines_; }

    // The save dialog's title, as the user knows it.
    static constexpr const char *kSaveTitle = "Запись файла  в  формате  RTF ";

    QPlainTextEdit *PrintData;

private:
    // A print into a PDF file, saved whole or not at all.
    bool PrintToFile(QTextDocument &document, const QPrinter &printer);

    std::vector<std::string> lines_;
};

// The program's report tool (null before start-up has built it).
TTools *GlobalTools();
void SetGlobalTools(TTools *tools);
