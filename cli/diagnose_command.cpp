// diagnose: asks the NXT and the device on port 1 what they are and how they
// behave, and prints the report a user sends back; with --out it also goes
// to a file, with the telegram trace of the run beside it, and with
// --scenario-out the brick as measured goes to a scenario file.
#include "cli/commands.h"
#include "cli/diagnosis.h"
#include "cli/exit_codes.h"
#include "driver/trace.h"
#include "files/regular_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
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

// Whether `a` and `b` name one file: the same file on disk when both are
// there, or the same name.
bool NamesOneFile(const std::string& a, const std::string& b)
{
    struct stat first;
    struct stat second;
    if (stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0)
        return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
    return a == b;
}

// The scenario file is written over; it must not be a file this run reads
// (the device-type file, the scenario NXT_SIMULATOR names) or writes
// otherwise (the report and its trace). Says which one it is, if any.
bool ScenarioOutClashes(CliContext& context)
{
    const CliOptions& options = context.options;
    std::vector<std::pair<std::string, const char*>> others = {{options.configPath, "the device-type file"}};
    const char* simulator = std::getenv("NXT_SIMULATOR");
    if (simulator != nullptr && *simulator != '\0' && std::strcmp(simulator, "demo") != 0)
        others.emplace_back(simulator, "the scenario file NXT_SIMULATOR names");
    if (options.hasOut) {
        others.emplace_back(options.outPath, "the report file");
        others.emplace_back(options.outPath + ".trace", "the trace file");
    }
    for (const auto& other : others) {
        if (!NamesOneFile(options.scenarioOutPath, other.first))
            continue;
        context.terminal.Message("quellbrook-upgrader-cli: cannot write the scenario file " +
                                 wxString(options.scenarioOutPath.c_str(), wxConvFile) + ": it is " + other.second);
        return true;
    }
    return false;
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
    if (scenarioOut && ScenarioOutClashes(context))
        return kExitBadInput;

    // Both files are opened before the NXT is spoken to, so a name that
    // cannot be written is refused with nothing sent.
    FILE* reportFile = nullptr;
    const std::string tracePath = context.options.outPath + ".trace";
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
