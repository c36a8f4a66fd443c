// portrest's program entry: the command line after the program name goes to WinMain.
#include <string>

#include "portrest.h"
#include "win/user.h"

int main(int argc, char** argv)
{
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            line += ' ';
        line += argv[i];
    }
    // A restore without reboot shows no window: it runs with a display or without one.
    const bool windowless = portrest::ParseCommandLine(line.c_str()) &&
                            !(portrest::Switcher().mode & (portrest::kModeInst | portrest::kModeReboot));
    portrest::ResetSwitcher();
    if (!hxt::user::RunAsProgram("portrest", windowless ? hxt::user::ProgramDisplay::IfAny
                                                        : hxt::user::ProgramDisplay::Needed))
        return 1;
    return portrest::WinMain(nullptr, nullptr, line.data(), 1);
}
