// lprunins's program entry: its dialog shows on the display.
#include "uninstall.h"

int main()
{
    if (!hxt::user::RunAsProgram("lprunins", hxt::user::ProgramDisplay::Needed))
        return 1;
    lprunins::CUninstallApp app;
    return app.Run();
}
