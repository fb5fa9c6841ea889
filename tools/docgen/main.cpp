// Turns a Markdown document into a PDF file: the user guide is written as
// Markdown in the repository and installed as PDF, which every desktop can
// show.
//
//     kestrune_docgen INPUT.md OUTPUT.pdf TITLE

#include <QFile>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextDocument>

#include <cstdio>

int main(int argc, char *argv[])
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: kestrune_docgen INPUT.md OUTPUT.pdf TITLE\n");
        return 2;
    }
    // Text layout needs the GUI module, but never a screen.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    QFile input(QString::fromLocal8Bit(argv[1]));
    if (!input.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "kestrune_docgen: cannot read %s\n", argv[1]);
        return 1;
    }
    QTextDocument document;
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSize(11);
    document.setDefaultFont(font);
    document.setMarkdown(QString::fromUtf8(input.readAll()));

    const QString outputPath = QString::fromLocal8Bit(argv[2]);
    QPdfWriter writer(outputPath);
    writer.setTitle(QString::fromUtf8(argv[3]));
    writer.setCreator(QStringLiteral("Kestrune"));
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(20, 20, 20, 20), QPageLayout::Millimeter);
    document.print(&writer);
    if (!QFile::exists(outputPath)) {
        std::fprintf(stderr, "kestrune_docgen: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
