// Steps that several commands share: choosing the type, loading the file,
// the result line.
#include "app/log_in.h"
#include "app/state.h"
#include "cli/commands.h"
#include "cli/device_type_choice.h"
#include "cli/exit_codes.h"
#include "cli/interrupt.h"
#include "device/device_search.h"
#include "firmware/firmware_file.h"
#include "nxt/connect_sequence.h"

#include <wx/filename.h>

bool ChooseTypeFromOptions(CliContext& context)
{
    if (!context.options.hasType)
        return true;
    int index = 0;
    std::string error;
    if (!FindDeviceType(context.options.type, index, error)) {
        context.terminal.Message("quellbrook-upgrader-cli: " + wxString(error.c_str(), wxConvLibc));
        return false;
    }
    ChooseDeviceType(index);
    return true;
}

bool LoadFirmwareFileFromOptions(CliContext& context, FirmwareNotes* notes)
{
    FirmwareNotes own;
    if (notes == nullptr)
        notes = &own;
    // The window program's file dialog gives a full path; so does this.
    wxFileName path(wxString(context.options.file.c_str(), wxConvFile));
    path.MakeAbsolute();
    if (LoadFirmwareFile(path.GetFullPath(), notes))
        return true;
    // The window program names only the file; a script's user gets the
    // reason and its line as well.
    if (!notes->refusal.empty())
        context.terminal.Message("quellbrook-upgrader-cli: " + notes->refusal);
    return false;
}

int ConnectForSearch(CliContext& context)
{
    CatchInterrupts();
    if (!ConnectOnDemand())
        return kExitNoNxt;
    // A device that answers at once is found without a pulse, so a signal
    // caught while connecting is honoured here.
    if (g_interruptRequested) {
        context.terminal.Message(kSearchCancelledText);
        return InterruptedExitCode();
    }
    return kExitSuccess;
}

void PrintResultLine(CliContext& context, bool succeeded)
{
    const wxString& result = context.log.Record().lastStatus;
    if (result.empty())
        return;
    if (succeeded)
        context.terminal.Result(result);
    else if (!context.options.verbose)  // --verbose has shown it already
        context.terminal.Message(result);
}
