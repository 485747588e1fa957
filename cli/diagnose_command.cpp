// diagnose: asks the NXT and the device on port 1 what they are and how they
// behave, and prints the report a user sends back; with --out it also goes
// to a file, with the telegram trace of the run beside it, and with
// --scenario-out the brick as measured goes to a scenario file.
#include "cli/commands.h"
#include "cli/diagnosis.h"
#include "cli/exit_codes.h"
#include "cli/separate_files.h"
#include "driver/trace.h"
#include "files/regular_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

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

// Writes `text` to `file` and closes it; a failure is reported, naming `what`.
void WriteAndClose(CliContext& context, FILE* file, const std::string& text, const char* what, const std::string& path)
{
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    if (std::fclose(file) != 0 || !written)
        context.terminal.Message(wxString("quellbrook-upgrader-cli: writing the ") + what + " " +
                                 wxString(path.c_str(), wxConvFile) + " failed: " + wxString(std::strerror(errno)));
}

}  // namespace

int RunDiagnose(CliContext& context)
{
    if (!ChooseTypeFromOptions(context))
        return kExitBadInput;
    const bool scenarioOut = !context.options.scenarioOutPath.empty();
    const std::string tracePath = context.options.outPath + ".trace";
    // Every output is checked against the inputs and the others, and opened,
    // before the NXT is spoken to, so a name that cannot be written is
    // refused with nothing sent. With --out the run's trace goes to the
    // trace file in place of NXT_TRACE.
    std::vector<RunFile> outputs;
    if (context.options.hasOut) {
        outputs.push_back({context.options.outPath, "the report file"});
        outputs.push_back({tracePath, "the trace file"});
    }
    if (scenarioOut)
        outputs.push_back({context.options.scenarioOutPath, "the scenario file"});
    if (!OutputsAreSeparate(context, outputs, context.options.hasOut))
        return kExitBadInput;

    FILE* reportFile = nullptr;
    if (context.options.hasOut) {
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
    FILE* scenarioFile = nullptr;
    if (scenarioOut) {
        scenarioFile = OpenOutput(context, context.options.scenarioOutPath, "scenario file");
        if (scenarioFile == nullptr) {
            if (reportFile != nullptr)
                std::fclose(reportFile);
            return kExitBadInput;
        }
    }

    if (!context.options.quiet)
        context.terminal.Message("Asking the NXT and the device on port 1; this takes a few seconds ...");
    const Diagnosis diagnosis = Diagnose();
    wxString report = DiagnosisReport(diagnosis);
    if (context.options.hasOut)
        report += "\nThe telegram trace of this run is in " + wxString(tracePath.c_str(), wxConvFile) +
                  "; send it with this report.\n";
    context.terminal.Result(report.BeforeLast('\n'));

    if (reportFile != nullptr)
        WriteAndClose(context, reportFile, ToLocalText(report), "report file", context.options.outPath);
    if (scenarioFile != nullptr)
        WriteAndClose(context, scenarioFile, DiagnosisScenario(diagnosis), "scenario file",
                      context.options.scenarioOutPath);
    return DiagnosisExitCode(diagnosis);
}
