/*
 * Spawns a program directly with posix_spawnp, with its standard input and output tied to
 * /dev/null and its error output tied to a pipe. The parent reads the pipe until end of file, then
 * reaps the child with waitpid and fills in ProcessResult.
 */
#include "platform/process_launch.h"

#include "platform/system_error.h"

#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace platform {

ProcessResult RunProcess(const std::vector<std::string> &arguments)
{
    ProcessResult result;
    if (arguments.empty()) {
        result.ErrorOutput = "no program given";
        return result;
    }
    int pipeEnds[2];
    // O_CLOEXEC keeps both pipe ends out of the child. The one exception is the dup2 onto
    // descriptor 2, which does not carry the flag over.
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
        result.ErrorOutput = SystemErrorMessage(LastSystemError());
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);

    std::vector<char *> argv;
    argv.reserve(arguments.size() + 1);
    for (const std::string &argument : arguments)
        argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);

    pid_t child = 0;
    const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops its write end so that read sees end of file once the child's copy is
    // closed; otherwise the loop below would never end.
    close(pipeEnds[1]);
    if (spawned != 0) {
        close(pipeEnds[0]);
        result.ErrorOutput = SystemErrorMessage(spawned);
        return result;
    }
    result.Started = true;

    // The pipe is read to the end before waiting, so a child that writes a lot of error text never
    // blocks on a full pipe. The cap is checked before each append, so the text can run up to 511
    // bytes past 4096.
    char buffer[512];
    for (;;) {
        const ssize_t n = read(pipeEnds[0], buffer, sizeof buffer);
        if (n > 0) {
            // Enough of it to show the user; the rest is read and dropped.
            if (result.ErrorOutput.size() < 4096)
                result.ErrorOutput.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break;
    }
    close(pipeEnds[0]);

    int status = 0;
    // A wait that fails for any reason other than EINTR returns at once, with ExitStatus still -1.
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return result;
    }
    if (WIFEXITED(status))
        result.ExitStatus = WEXITSTATUS(status);
    while (!result.ErrorOutput.empty() &&
           (result.ErrorOutput.back() == '\n' || result.ErrorOutput.back() == '\r'))
        result.ErrorOutput.pop_back();
    return result;
}

} // namespace platform
