// cardcfg: the network-card set-up utility; its windows show on the display.
#include "forms.h"
#include "win/user.h"

int main()
{
    if (!hxt::user::RunAsProgram("cardcfg", hxt::user::ProgramDisplay::Needed))
        return 1;
    return RunCardcfg();
}
