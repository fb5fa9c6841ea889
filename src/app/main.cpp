/*
 * Creates the application from the command-line arguments, then runs the program with
 * ProgramParts.
 */
#include "frames/frame_parts.h"
#include "shell/application.h"
#include "shell/kestrune_application.h"
#include "shell/program_run.h"

int main(int argc, char *argv[])
{
    KestruneApplication app(argc, argv);
    return RunProgram(ProgramParts);
}
