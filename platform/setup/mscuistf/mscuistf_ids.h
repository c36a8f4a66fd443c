// Control ids of the dialog library's templates.
#pragma once

enum MscuistfControl {
    kIdContinue = 1,
    kIdCancel = 2,
    kIdBack = 3,
    kIdExit = 4,
    kIdHelp = 5,
    kIdPath = 6,
    kIdButton1 = 11,  // kIdButton1 + n - 1: button n ("BTN<n>"); 1 to 3 are the check boxes
    kIdEdit = 20,
    kIdStatus1 = 31,  // status items 1 to 3
    kIdDrive1 = 41,   // drive items 1 to 7
};
