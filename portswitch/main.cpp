// portrest's program entry: the command line after the program name goes to WinMain.
#include <string>

#include "portrest.h"
#include "win/user.h"

int main(int argc, char** argv)
{
    if (!hxt::user::RunAsProgram("portrest", hxt::user::ProgramDisplay::Needed))
        return 1;
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            line += ' ';
        line += argv[i];
    }
    return portrest::WinMain(nullptr, nullptr, line.data(), 1);
}
