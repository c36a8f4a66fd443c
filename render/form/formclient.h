// The form-overlay client: ovlformk bound beside the driver, the job-description records
// stored in every form, creating a form and printing with a stored one.
#pragma once

#include <string>

#include "overlay/container/formfile.h"
#include "overlay/ovlformk/ovlformk.h"
#include "render/pdev.h"

constexpr DWORD kFormReadPiece = 30720;
constexpr size_t kFormPathUnits = 256;

// OVERLAYCLIENT: one per use of a form (engine allocation, tag "Dpsm").
struct FORMCLIENT {
    HFORM form;
    HANDLE image;
    PFN_Form_Read formRead;
    PFN_Form_Write formWrite;
    PFN_Form_WriteEMF formWriteEMF;
    PFN_Form_CopyBits formCopyBits;
    WCHAR path[kFormPathUnits + 1];  // the file written: a recording's temporary file beside the form
    WCHAR formPath[kFormPathUnits + 1];  // the form a recording replaces once it is whole
};
using OVERLAYCLIENT = FORMCLIENT;

// Loads ovlformk from the driver's folder and binds Form_Read, Form_Write, Form_WriteEMF
// and Form_CopyBits; the image handle, or NULL (nothing left loaded).
HANDLE InitForm(FORMCLIENT* client, HDEV hdev);
void InitFormInfo(const PDEV* pdev, FORMINFO1* info1, FORMINFO2* info2);

// The form file a device mode names: a plain "<name>.olf" in the forms folder (printer data
// "FormFolder", else C:\FORMS), given bare or with that folder in front. Empty when the name
// has folders of its own, "..", a drive, a device or UNC name, or another extension.
std::u16string FormFilePath(const PDEV* pdev, const char* formName);
// A new empty file, created exclusively beside the form, that a recording of it is written
// to until it is whole: the form's name with ".<hex number>.tmp" after it, unique to this
// recording. Empty when none could be made.
std::u16string CreateRecordingFile(const std::u16string& formPath);
// Moves a whole recording over its form (a DOS path each); FALSE when it could not be moved.
BOOL ReplaceFormFile(const WCHAR* recording, const WCHAR* form);

FORMCLIENT* CreateOverlay(const char* formPath, HDEV hdev, PDEV* pdev);
FORMCLIENT* OpenOverlay(const char* formPath, HDEV hdev, PDEV* pdev);
// Closes the form and unloads the module; FALSE when the form could not be completed (the
// module then removed it). NULL does nothing and reports TRUE.
BOOL CloseOverlay(FORMCLIENT* client);
// Reads the form's data section into the output stream: 1, 0 for a NULL client, no memory
// or a failed write.
int DataSendOverlay(FORMCLIENT* client, PDEV* pdev);

// Whether a stored form's data section, read to its end with Form_Read, is whole: it begins
// with the form's PJL line ("@PJL FORMOVERLAY ADDFORM=0"), reads through as PJL lines and HXL
// commands in either encoding (every operand, data block and length within the section),
// ends with the page end of a recorded page (endpage and escape), and every piece but the
// last is as long as asked. An empty section is whole (it sends nothing).
enum FormDataCheck {
    kFormDataWhole = 0,
    kFormDataUnreadable,
    kFormDataNoStart,
    kFormDataNoEnd,
    kFormDataShort,
    kFormDataBroken,
};
int CheckFormData(PFN_Form_Read read, HFORM form);
// What a check's result says of the form, for a person; empty when it is whole.
const char* FormDataProblemText(int check);
DWORD AddDataOverlay(FORMCLIENT* client, const BYTE* bytes, DWORD length);
// Writes page framing into the form being recorded, behind what the output stream holds:
// the length written, -1 (and the record failed) when the form took fewer bytes.
LONG WriteFormBytes(PDEV* pdev, const BYTE* bytes, DWORD length);
// Records a 24-bit band (rows padded to 4 bytes) covering rect as a picture of the form.
LONG AddBitmapOverlay(FORMCLIENT* client, const RECTL* rect, const BYTE* bits);

// The page sequence's form steps: at the first page, print with the stored form (mode 2)
// or start recording a new one (modes 3, 4); FALSE fails the page. At the end of the
// document the form being recorded is closed, or removed when the document failed or was
// aborted; FALSE when it could not be completed.
BOOL StartFormOverlay(PDEV* pdev);
BOOL EndFormOverlay(PDEV* pdev, BOOL discard);
