/*
 * Runs unrtf on the file with HTML output and lets QTextDocument turn that HTML into plain text,
 * keeping each non-blank line, trimmed.
 */
#include "support/unrtf_text.h"

#include "support/child_process.h"

#include <gtest/gtest.h>

#include <QString>
#include <QTextDocument>

std::vector<std::string> UnrtfLines(const std::string &path)
{
    int code = -1;
    const std::string html = RunAndCapture({kUnrtfPath, "--html", path}, code);
    EXPECT_EQ(code, 0);
    QTextDocument document;
    document.setHtml(QString::fromStdString(html));
    std::vector<std::string> lines;
    for (const QString &line :
         document.toPlainText().replace(QChar::LineSeparator, QLatin1Char('\n')).split(QLatin1Char('\n'))) {
        if (!line.trimmed().isEmpty())
            lines.push_back(line.trimmed().toStdString());
    }
    return lines;
}
