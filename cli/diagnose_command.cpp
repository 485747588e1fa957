// diagnose: asks the NXT and the device on port 1 what they are and how they
// behave, and prints the report a user sends back; with --out it also goes
// to a file, with the telegram trace of the run beside it. Both files are
// made new and renamed into place, so a report that cannot be written whole
// leaves the file of that name as it was. The report the user named goes
// where a link of that name leads; the trace, whose name the user never
// gave, replaces a link of its name rather than write through it.
#include "cli/commands.h"
#include "cli/diagnosis.h"
#include "cli/exit_codes.h"
#include "driver/trace.h"
#include "files/regular_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

// The file the report goes to: `path`, or where a link of that name leads.
// False (said why) for a link that leads nowhere.
bool ReportTarget(CliContext& context, const std::string& path, std::string& target)
{
    struct stat info;
    target = path;
    if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
        return true;
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved) == nullptr) {
        SayCannotWrite(context, path, "report file", std::strerror(errno));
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
// why, the new file removed) when any step fails, a full disk say.
bool WriteReportFile(CliContext& context, const std::string& path, const std::string& text)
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
        context.terminal.Message("quellbrook-upgrader-cli: writing the report file " +
                                 wxString(path.c_str(), wxConvFile) + " failed: " + wxString(std::strerror(cause)));
    return written;
}

}  // namespace

int RunDiagnose(CliContext& context)
{
    if (!ChooseTypeFromOptions(context))
        return kExitBadInput;

    // Both names are tried before the NXT is spoken to, so one that cannot
    // be written is refused with nothing sent and nothing left behind.
    const std::string& reportPath = context.options.outPath;
    const std::string tracePath = reportPath + ".trace";
    std::string reportTarget;
    if (context.options.hasOut) {
        if (!ReportTarget(context, reportPath, reportTarget) || !CanReplace(context, reportTarget, "report file") ||
            !CanReplace(context, tracePath, "trace file") || !StartTraceFile(context, tracePath))
            return kExitBadInput;
    }

    if (!context.options.quiet)
        context.terminal.Message("Asking the NXT and the device on port 1; this takes a few seconds ...");
    const Diagnosis diagnosis = Diagnose();
    const wxString report = DiagnosisReport(diagnosis);
    if (!context.options.hasOut) {
        context.terminal.Result(report.BeforeLast('\n'));
        return DiagnosisExitCode(diagnosis);
    }

    // Sending the files is advised only when both are whole.
    const bool traceWhole = !nxtdriver::TraceFailed();
    const wxString sendBoth = "\nThe telegram trace of this run is in " + wxString(tracePath.c_str(), wxConvFile) +
                              "; send it with this report.\n";
    const bool reportWritten = WriteReportFile(context, reportTarget, ToLocalText(traceWhole ? report + sendBoth : report));
    if (!traceWhole)
        context.terminal.Message("quellbrook-upgrader-cli: the trace file " + wxString(tracePath.c_str(), wxConvFile) +
                                 " could not be written whole");
    context.terminal.Result((reportWritten && traceWhole ? report + sendBoth : report).BeforeLast('\n'));
    return reportWritten && traceWhole ? DiagnosisExitCode(diagnosis) : kExitOutputNotWritten;
}
