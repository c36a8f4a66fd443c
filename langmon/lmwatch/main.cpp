// lmwatch: the watcher runs unseen until a watched printer is about to be removed.
#include "watcher.h"

int main()
{
    CWatcherApp app(nullptr);
    app.InitInstance();
    return 0;
}
