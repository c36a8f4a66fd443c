// lmwatch: the watcher runs unseen until a watched printer is about to be removed. Its hidden
// dialog waits for the system's power and device messages; a message box it shows goes to the
// display when there is one.
#include "watcher.h"

int main()
{
    if (!hxt::user::RunAsProgram("lmwatch", hxt::user::ProgramDisplay::IfAny))
        return 1;
    CWatcherApp app(nullptr);
    app.InitInstance();
    return 0;
}
