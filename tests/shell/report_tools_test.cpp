/*
 * Checks RtfEscape case by case, then the TTools exports: saving as RTF, printing into a PDF file,
 * a cancelled dialog, an unwritable path and an export that cannot finish. It also checks what
 * TAboutForm shows. The fixture installs scripted dialogs and user-interface services for the
 * lifetime of each test, so Output takes the file or printer answer queued with AnswerFile or
 * AnswerPrinter, and message boxes are counted by ui. After each Output the line buffer must be
 * empty, whatever the outcome. unrtf and pdftotext read the files back, and a test is skipped when
 * the tool is missing, unless CI is exactly "true".
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>
#include <QTextEdit>

#include "kestrune_version.h"
#include "shell/about_form.h"
#include "shell/report_tools.h"
#include "shell/rtf_writer.h"
#include "support/child_process.h"
#include "support/failing_saves.h"
#include "support/scripted_shell_dialogs.h"
#include "support/scripted_ui_services.h"
#include "support/temp_settings.h"
#include "support/unrtf_text.h"

namespace {

// A peer tool that is missing skips the test on a developer's machine and
// fails it in CI, where the environment must have it.
void RequireTool(const std::string &path, const std::string &package)
{
    if (std::filesystem::exists(path))
        return;
    // Only the exact value "true" counts as CI; any other value or no variable gives a skip.
    const char *ci = std::getenv("CI");
    if (ci != nullptr && std::string(ci) == "true")
        FAIL() << path << " is missing (package " << package << ")";
    GTEST_SKIP() << path << " is missing (package " << package << ")";
}

std::string ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class ReportToolsTest : public TempSettingsTest
{
protected:
    ScriptedShellDialogs dialogs;
    ScopedShellDialogs scopedDialogs{dialogs};
    ScriptedUiServices ui;
    ScopedUiServices scopedUi{ui};
    // Members are built in the order they are declared and destroyed in the reverse order, so the
    // scripted services are installed before TTools exists and stay installed until after it is
    // gone.
    TTools tools;

    std::string Path(const std::string &name) const { return settings.Directory() + "/" + name; }
};

} // namespace

TEST(RtfWriter, EscapesControlCharactersAndWritesUnicodeUnits)
{
    struct Case
    {
        std::string in;
        std::string out;
    } cases[] = {
        {"plain", "plain"},
        {"a\\b{c}d", "a\\\\b\\{c\\}d"},
        {"Ж", "\\u1046\\'3f"},
        // U+FFFD and above U+7FFF are negative 16-bit units.
        {"\xEF\xBF\xBD", "\\u-3\\'3f"},
        // Beyond the basic plane: a surrogate pair.
        {"\xF0\x9F\x98\x80", "\\u-10179\\'3f\\u-8704\\'3f"},
        // A broken sequence does not swallow the next character.
        {"\xD0x", "\\u-3\\'3fx"},
        {"one\ntwo", "one\\line two"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(RtfEscape(c.in), c.out) << c.in;
}

TEST_F(ReportToolsTest, SavedRtfReadsBackToTheSameText)
{
    RequireTool(kUnrtfPath, "unrtf");
    const std::vector<std::string> lines = {"Журнал событий: ток фазы А", R"(C:\путь\к\файлу {скобки} и } {)",
                                            "plain ASCII line 42"};
    tools.Clear();
    for (const std::string &line : lines)
        tools.AddLine(line);
    // Three lines joined by two newlines: PrintData separates the lines but does not end the last
    // one.
    EXPECT_EQ(tools.PrintData->toPlainText().count('\n'), 2);
    const std::string path = Path("report.rtf");
    dialogs.AnswerFile(path);
    // Mode 0 saves through the file dialog, which must be asked exactly once, with
    // TTools::kSaveTitle.
    ASSERT_TRUE(tools.Output(0));
    EXPECT_EQ(dialogs.Requests(), std::vector<std::string>{std::string("ChooseSaveFile ") + TTools::kSaveTitle});

    const std::string rtf = ReadFile(path);
    // rfind with position 0 tests for a prefix, so the file must begin with the RTF header.
    EXPECT_EQ(rtf.rfind("{\\rtf1", 0), 0u) << "rich text even for plain lines";
    for (unsigned char c : rtf)
        EXPECT_LT(c, 0x80) << "an RTF file is 7-bit text";
    // Reading the file back through unrtf must give the original lines, including the backslashes
    // and the unbalanced braces.
    EXPECT_EQ(UnrtfLines(path), lines);
    EXPECT_TRUE(tools.Lines().empty()) << "the buffer is emptied after output";
}

TEST_F(ReportToolsTest, ACancelledDialogWritesNothingAndEmptiesTheBuffer)
{
    tools.AddLine("first export");
    // No answer is queued, so the save dialog gives no file; Output returns false but still
    // empties the buffer and PrintData.
    EXPECT_FALSE(tools.Output(0)) << "no file chosen";
    EXPECT_TRUE(tools.Lines().empty());
    EXPECT_TRUE(tools.PrintData->toPlainText().isEmpty());
    EXPECT_FALSE(tools.Output(1)) << "print dialog cancelled";

    // The next export holds only its own lines.
    tools.AddLine("second export");
    const std::string path = Path("second.rtf");
    dialogs.AnswerFile(path);
    ASSERT_TRUE(tools.Output(0));
    const std::string rtf = ReadFile(path);
    EXPECT_NE(rtf.find("second export"), std::string::npos);
    EXPECT_EQ(rtf.find("first export"), std::string::npos);
}

TEST_F(ReportToolsTest, AnUnwritableFileIsReported)
{
    tools.AddLine("line");
    // The folder does not exist, so the file cannot be opened; exactly one message box reports
    // this and the buffer is still emptied.
    dialogs.AnswerFile(Path("no/such/folder/report.rtf"));
    EXPECT_FALSE(tools.Output(0));
    EXPECT_EQ(ui.CountOf("ShowMessageBox"), 1u);
    EXPECT_TRUE(tools.Lines().empty());
}

// Saved as RTF or printed into a PDF file, a report that cannot be written
// whole leaves the user's earlier file as it was and says why.
TEST_F(ReportToolsTest, AnExportThatCannotCompleteKeepsTheOldFileAndSaysWhy)
{
    struct Export
    {
        const char *name;
        const char *file;
        // 0 saves as RTF; any other value prints, here into the file named by AnswerPrinter.
        int print; // as Output takes it
    };
    const Export exports[] = {
        {"saved as RTF", "journal.rtf", 0},
        {"printed into a PDF file", "journal.pdf", 1},
    };
    for (const Export &e : exports) {
        SCOPED_TRACE(e.name);
        const std::string root = Path("saves-") + e.file;
        std::filesystem::create_directories(root);
        ExpectEverySaveSafe(root, ui,
                            {.PathIn = [&](const std::string &folder) { return folder + "/" + e.file; },
                             .Save =
                                 [&](const std::string &file) {
                                     // Output empties the buffer each time, so each call of Save
                                     // adds the line again and supplies the dialog answer for that
                                     // call.
                                     tools.AddLine("Журнал событий: ток фазы А");
                                     if (e.print != 0)
                                         dialogs.AnswerPrinter(file);
                                     else
                                         dialogs.AnswerFile(file);
                                     tools.Output(e.print);
                                 },
                             .NameAsText = e.print != 0});
    }
}

TEST_F(ReportToolsTest, PrintingToAPdfFileKeepsTheText)
{
    RequireTool("/usr/bin/pdftotext", "poppler-utils");
    tools.AddLine("Отчёт о проверке");
    tools.AddLine("Адрес 17, скорость 9600");
    const std::string pdf = Path("report.pdf");
    dialogs.AnswerPrinter(pdf);
    ASSERT_TRUE(tools.Output(1));
    int code = -1;
    // pdftotext writes the PDF's text as UTF-8 to standard output ("-"); code receives its exit
    // status.
    const std::string text = RunAndCapture({"/usr/bin/pdftotext", "-enc", "UTF-8", pdf, "-"}, code);
    EXPECT_EQ(code, 0);
    EXPECT_NE(text.find("Отчёт о проверке"), std::string::npos) << text;
    EXPECT_NE(text.find("Адрес 17, скорость 9600"), std::string::npos) << text;
    EXPECT_TRUE(tools.Lines().empty());
}

namespace {

class NonModalAboutForm : public TAboutForm
{
public:
    int runs = 0;

protected:
    // Counts the calls instead of entering a modal loop, so ShowAbout returns at once inside the
    // test.
    void RunModal() override { ++runs; }
};

} // namespace

TEST(AboutForm, ShowsTheBuildVersionFirstEveryTime)
{
    NonModalAboutForm form;
    form.ShowAbout();
    form.ShowAbout();
    EXPECT_EQ(form.runs, 2);
    const QStringList lines = form.AboutMemo->toPlainText().split('\n');
    // After two calls there must still be five lines; a second call that appended would give more.
    ASSERT_EQ(lines.size(), 5) << "filled afresh, not appended";
    // KESTRUNE_VERSION joins the literal as a string, so the first line is the version label
    // followed by the build version.
    EXPECT_EQ(lines[0], QStringLiteral("Версия программы: " KESTRUNE_VERSION));
    EXPECT_EQ(form.windowTitle(), "О программе");
    EXPECT_EQ(form.findChild<QPushButton *>("DeviceSetSpeedButton")->text(), "Ok");
    EXPECT_TRUE(form.AboutMemo->isReadOnly());
}
