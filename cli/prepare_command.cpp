// prepare: reads and prepares a firmware file for a device type, without an
// NXT. The result is the window program's "File processed" line; with
// --lines it is every line an upgrade would send, in order, so a dry run can
// be compared with what a device received; with --explain it is followed by
// what the preparation did with each record.
#include "app/state.h"
#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "firmware/firmware_image_prep.h"

int RunPrepare(CliContext& context)
{
    if (!ChooseTypeFromOptions(context))
        return kExitBadInput;
    FirmwareNotes notes;
    notes.explain = context.options.explain;
    const bool loaded = LoadFirmwareFileFromOptions(context, &notes);
    if (!loaded || !context.options.lines) {
        PrintResultLine(context, loaded);
        for (const wxString& line : notes.explanation)
            context.terminal.Result(line);
        return loaded ? kExitSuccess : kExitBadInput;
    }

    // Standard output holds the lines alone, ready to compare; the summary
    // goes beside them.
    context.terminal.Message(context.log.Record().lastStatus);
    char line[kHexLineBufferSize];
    for (int k = 0; k < g_firmwareImage.recordCount; ++k) {
        FormatHexRecord(g_firmwareImage.records[k], line);
        context.terminal.Result(wxString(line, wxConvISO8859_1));
    }
    return kExitSuccess;
}
