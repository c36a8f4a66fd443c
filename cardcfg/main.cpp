// cardcfg: the network-card set-up utility.
#include "forms.h"

int main()
{
    return RunCardcfg();
}
