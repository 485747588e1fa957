// diagnose: asks the NXT and the device on port 1 what they are and how they
// behave, and prints the report a user sends back; with --out it also goes
// to a file, with the telegram trace of the run beside it.
#include "cli/commands.h"
#include "cli/diagnosis.h"
#include "cli/exit_codes.h"
#include "cli/separate_files.h"
#include "driver/trace.h"
#include "files/regular_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Opens `path` to write, or says why it cannot be written.
FILE* OpenOutput(CliContext& context, const std::string& path, const char* what)
{
    std::string refusal;
    FILE* file = OpenRegularFileToWrite(path.c_str(), refusal);
    if (file == nullptr)
        context.terminal.Message(wxString("quellbrook-upgrader-cli: cannot write the ") + what + " " +
                                 wxString(path.c_str(), wxConvFile) + ": " +
                                 wxString(refusal.empty() ? std::strerror(errno) : "it " + refusal));
    return file;
}

}  // namespace

int RunDiagnose(CliContext& context)
{
    if (!ChooseTypeFromOptions(context))
        return kExitBadInput;

    // Both files are opened before the NXT is spoken to, so a name that
    // cannot be written is refused with nothing sent.
    FILE* reportFile = nullptr;
    const std::string tracePath = context.options.outPath + ".trace";
    if (context.options.hasOut) {
        // The run's trace goes to the trace file in place of NXT_TRACE.
        if (!OutputsAreSeparate(context, {{context.options.outPath, "the report file"}, {tracePath, "the trace file"}},
                                true))
            return kExitBadInput;
        reportFile = OpenOutput(context, context.options.outPath, "report file");
        if (reportFile == nullptr)
            return kExitBadInput;
        FILE* traceFile = OpenOutput(context, tracePath, "trace file");
        if (traceFile == nullptr) {
            std::fclose(reportFile);
            return kExitBadInput;
        }
        std::fclose(traceFile);
        nxtdriver::SetTraceFile(tracePath.c_str());
    }

    if (!context.options.quiet)
        context.terminal.Message("Asking the NXT and the device on port 1; this takes a few seconds ...");
    const Diagnosis diagnosis = Diagnose();
    wxString report = DiagnosisReport(diagnosis);
    if (context.options.hasOut)
        report += "\nThe telegram trace of this run is in " + wxString(tracePath.c_str(), wxConvFile) +
                  "; send it with this report.\n";
    context.terminal.Result(report.BeforeLast('\n'));

    if (reportFile != nullptr) {
        const std::string text = ToLocalText(report);
        const bool written = std::fwrite(text.data(), 1, text.size(), reportFile) == text.size();
        if (std::fclose(reportFile) != 0 || !written)
            context.terminal.Message("quellbrook-upgrader-cli: writing the report file " +
                                     wxString(context.options.outPath.c_str(), wxConvFile) + " failed: " +
                                     wxString(std::strerror(errno)));
    }
    return DiagnosisExitCode(diagnosis);
}
