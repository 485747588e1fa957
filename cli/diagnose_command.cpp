// diagnose: asks the NXT and the device on port 1 what they are and how they
// behave, and prints the report a user sends back; with --out it also goes
// to a file, with the telegram trace of the run beside it, and with
// --scenario-out the brick as measured goes to a scenario file. The files
// are made new and renamed into place, so one that cannot be written whole
// leaves the file of that name as it was. The report and the scenario the
// user named go where a link of that name leads; the trace, whose name the
// user never gave, replaces a link of its name rather than write through it.
#include "cli/commands.h"
#include "cli/diagnosis.h"
#include "cli/exit_codes.h"
#include "cli/separate_files.h"
#include "driver/trace.h"
#include "files/regular_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void SayCannotWrite(CliContext& context, const std::string& path, const char* what, const std::string& why)
{
    context.terminal.Message(wxString("quellbrook-upgrader-cli: cannot write the ") + what + " " +
                             wxString(path.c_str(), wxConvFile) + ": " + wxString(why.c_str(), wxConvLibc));
}

// Whether a new file can take the name `path`: one that names a folder, a
// pipe or a device is refused; a regular file or a link is replaced. Says
// why not.
bool CanReplace(CliContext& context, const std::string& path, const char* what)
{
    struct stat info;
    if (lstat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode)) {
        SayCannotWrite(context, path, what, "it " + NotRegularFileReason(info));
        return false;
    }
    std::string temporary;
    FILE* file = CreateReplacementFile(path, temporary);
    if (file == nullptr) {
        SayCannotWrite(context, path, what, std::strerror(errno));
        return false;
    }
    std::fclose(file);
    unlink(temporary.c_str());
    return true;
}

// The file a report the user named goes to: `path`, or where a link of that
// name leads. False (said why, naming `what`) for a link that leads nowhere.
bool ReportTarget(CliContext& context, const std::string& path, std::string& target, const char* what)
{
    struct stat info;
    target = path;
    if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
        return true;
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved) == nullptr) {
        SayCannotWrite(context, path, what, std::strerror(errno));
        return false;
    }
    target = resolved;
    return true;
}

// Puts a new, empty trace file in place of `path` for the run to write to
// as it goes; false (said why) when it cannot.
bool StartTraceFile(CliContext& context, const std::string& path)
{
    std::string temporary;
    FILE* file = CreateReplacementFile(path, temporary);
    if (file == nullptr) {
        SayCannotWrite(context, path, "trace file", std::strerror(errno));
        return false;
    }
    std::fclose(file);
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        SayCannotWrite(context, path, "trace file", std::strerror(errno));
        unlink(temporary.c_str());
        return false;
    }
    nxtdriver::SetTraceFile(path.c_str());
    return true;
}

// Writes `text` whole to a new file and renames it onto `path`; false (said
// why, naming `what`, the new file removed) when any step fails, a full disk
// say.
bool WriteWholeFile(CliContext& context, const std::string& path, const std::string& text, const char* what)
{
    std::string temporary;
    FILE* file = CreateReplacementFile(path, temporary);
    int cause = errno;
    bool written = file != nullptr;
    if (written) {
        written = std::fwrite(text.data(), 1, text.size(), file) == text.size() && std::fflush(file) == 0 &&
                  fsync(fileno(file)) == 0;
        cause = errno;
        written = std::fclose(file) == 0 && written;
        if (written && std::rename(temporary.c_str(), path.c_str()) != 0) {
            cause = errno;
            written = false;
        }
        if (!written)
            unlink(temporary.c_str());
    }
    if (!written)
        context.terminal.Message(wxString("quellbrook-upgrader-cli: writing the ") + what + " " +
                                 wxString(path.c_str(), wxConvFile) + " failed: " + wxString(std::strerror(cause)));
    return written;
}

}  // namespace

int RunDiagnose(CliContext& context)
{
    if (!ChooseTypeFromOptions(context))
        return kExitBadInput;

    // Every output is checked against the inputs and the others, and its
    // name tried, before the NXT is spoken to, so one that cannot be written
    // is refused with nothing sent and nothing left behind. With --out the
    // run's trace goes to the trace file in place of NXT_TRACE.
    const CliOptions& options = context.options;
    const std::string& reportPath = options.outPath;
    const std::string tracePath = reportPath + ".trace";
    const bool scenarioOut = !options.scenarioOutPath.empty();
    std::vector<RunFile> outputs;
    if (options.hasOut) {
        outputs.push_back({reportPath, "the report file"});
        outputs.push_back({tracePath, "the trace file"});
    }
    if (scenarioOut)
        outputs.push_back({options.scenarioOutPath, "the scenario file"});
    if (!OutputsAreSeparate(context, outputs, options.hasOut))
        return kExitBadInput;
    std::string reportTarget;
    std::string scenarioTarget;
    if (scenarioOut && (!ReportTarget(context, options.scenarioOutPath, scenarioTarget, "scenario file") ||
                        !CanReplace(context, scenarioTarget, "scenario file")))
        return kExitBadInput;
    if (options.hasOut) {
        if (!ReportTarget(context, reportPath, reportTarget, "report file") ||
            !CanReplace(context, reportTarget, "report file") || !CanReplace(context, tracePath, "trace file") ||
            !StartTraceFile(context, tracePath))
            return kExitBadInput;
    }

    if (!options.quiet)
        context.terminal.Message("Asking the NXT and the device on port 1; this takes a few seconds ...");
    const Diagnosis diagnosis = Diagnose();
    const wxString report = DiagnosisReport(diagnosis);
    const bool scenarioWritten =
        !scenarioOut || WriteWholeFile(context, scenarioTarget, DiagnosisScenario(diagnosis), "scenario file");
    if (!options.hasOut) {
        context.terminal.Result(report.BeforeLast('\n'));
        return scenarioWritten ? DiagnosisExitCode(diagnosis) : kExitOutputNotWritten;
    }

    // Sending the files is advised only when both are whole.
    const bool traceWhole = !nxtdriver::TraceFailed();
    const wxString sendBoth = "\nThe telegram trace of this run is in " + wxString(tracePath.c_str(), wxConvFile) +
                              "; send it with this report.\n";
    const bool reportWritten =
        WriteWholeFile(context, reportTarget, ToLocalText(traceWhole ? report + sendBoth : report), "report file");
    if (!traceWhole)
        context.terminal.Message("quellbrook-upgrader-cli: the trace file " + wxString(tracePath.c_str(), wxConvFile) +
                                 " could not be written whole");
    context.terminal.Result((reportWritten && traceWhole ? report + sendBoth : report).BeforeLast('\n'));
    return reportWritten && traceWhole && scenarioWritten ? DiagnosisExitCode(diagnosis) : kExitOutputNotWritten;
}
