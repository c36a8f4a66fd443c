// lprunins's program entry.
#include "uninstall.h"

int main()
{
    lprunins::CUninstallApp app;
    return app.Run();
}
