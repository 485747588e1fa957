// The end of a device command that met a lost brick: the command runs on
// this wrapper of its user interface, which remembers the panel's last line
// of news. When the command is over and the brick has stopped answering, it
// lets the brick go (ReleaseLostNXT) and shows the panel again with that
// news, now without the connection, so that the next command connects anew.
#pragma once

#include "device/command_ui.h"

class LostBrickRelease : public DeviceCommandUi {
public:
    explicit LostBrickRelease(DeviceCommandUi& ui) : ui_(ui) {}
    ~LostBrickRelease() override;
    LostBrickRelease(const LostBrickRelease&) = delete;
    LostBrickRelease& operator=(const LostBrickRelease&) = delete;

    std::unique_ptr<ProgressSink> OpenProgress(const wxString& title, const wxString& message, int maximum) override
    {
        return ui_.OpenProgress(title, message, maximum);
    }
    void RefreshPanel(const wxString& message) override
    {
        news_ = message;
        ui_.RefreshPanel(message);
    }

private:
    DeviceCommandUi& ui_;
    wxString news_;
};
