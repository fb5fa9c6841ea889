#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QPrinter>

#include "shell/shell_dialogs.h"

// The shell's dialogs for tests: answers come from a script (a request
// without a scripted answer is cancelled) and every request is recorded.
// User-interface thread only, like the dialogs it stands for.
class ScriptedShellDialogs : public ShellDialogs
{
public:
    void AnswerPassword(std::optional<std::int64_t> password) { passwords_.push_back(password); }
    void AnswerPasswordChange(std::optional<std::pair<std::int64_t, std::int64_t>> passwords)
    {
        passwordChanges_.push_back(passwords);
    }
    void AnswerFile(std::optional<std::string> path) { files_.push_back(std::move(path)); }
    // The print dialog: a PDF file to print into, or nullopt to cancel.
    void AnswerPrinter(std::optional<std::string> pdfPath) { printers_.push_back(std::move(pdfPath)); }

    // "InputPassword" (-1 offered), "InputPassword required" (not offered), "InputPasswordChange", "ChooseOpenFile <caption>", "ChooseSaveFile <caption>",
    // "ChoosePrinter".
    const std::vector<std::string> &Requests() const { return requests_; }

    bool InputPassword(std::int64_t &password, NoPassword noPassword) override
    {
        requests_.push_back(noPassword != NoPassword::Refused ? "InputPassword" : "InputPassword required");
        const auto answer = Next(passwords_);
        if (!answer)
            return false;
        password = *answer;
        return true;
    }

    bool InputPasswordChange(std::int64_t &oldPassword, std::int64_t &newPassword) override
    {
        requests_.push_back("InputPasswordChange");
        const auto answer = Next(passwordChanges_);
        if (!answer)
            return false;
        oldPassword = answer->first;
        newPassword = answer->second;
        return true;
    }

    std::optional<std::string> ChooseOpenFile(const std::string &caption, const std::string & /*filter*/) override
    {
        requests_.push_back("ChooseOpenFile " + caption);
        return Next(files_);
    }

    std::optional<std::string> ChooseSaveFile(const std::string &caption, const std::string & /*filter*/,
                                              const std::string & /*defaultSuffix*/) override
    {
        requests_.push_back("ChooseSaveFile " + caption);
        return Next(files_);
    }

    bool ChoosePrinter(QPrinter &printer) override
    {
        requests_.push_back("ChoosePrinter");
        const auto answer = Next(printers_);
        if (!answer)
            return false;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(*answer));
        return true;
    }

private:
    template <class T>
    static std::optional<T> Next(std::deque<std::optional<T>> &answers)
    {
        if (answers.empty())
            return std::nullopt;
        std::optional<T> answer = std::move(answers.front());
        answers.pop_front();
        return answer;
    }

    std::deque<std::optional<std::int64_t>> passwords_;
    std::deque<std::optional<std::pair<std::int64_t, std::int64_t>>> passwordChanges_;
    std::deque<std::optional<std::string>> files_;
    std::deque<std::optional<std::string>> printers_;
    std::vector<std::string> requests_;
};

// Installs scripted dialogs for the lifetime of the object (only in tests
// linked with the shell).
class ScopedShellDialogs
{
public:
    explicit ScopedShellDialogs(ShellDialogs &dialogs) : previous_(SetCurrentShellDialogs(&dialogs)) {}
    ~ScopedShellDialogs() { SetCurrentShellDialogs(previous_); }
    ScopedShellDialogs(const ScopedShellDialogs &) = delete;
    ScopedShellDialogs &operator=(const ScopedShellDialogs &) = delete;

private:
    ShellDialogs *previous_;
};
