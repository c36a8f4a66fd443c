// The form steps of the page sequence.
#include <cstring>

#include "render/form/formclient.h"
#include "render/layout/kvix.h"
#include "render/output/stream.h"

BOOL StartFormOverlay(PDEV* pdev)
{
    const char* name = pdev->devmode.main.overlayFormName;
    if (CreatingForm(pdev)) {
        pdev->form = CreateOverlay(name, pdev->hdev, pdev);
        return pdev->form ? TRUE : FALSE;
    }
    if (pdev->formMode != kFormPrint)
        return TRUE;
    // The stored form travels as a spool page of its own ahead of the document's first page,
    // and only whole: its data section is read through once before any of it is sent.
    FORMCLIENT* client = OpenOverlay(name, pdev->hdev, pdev);
    if (!client)
        return FALSE;
    const int check = CheckFormData(client->formRead, client->form);
    CloseOverlay(client);
    if (check != kFormDataWhole)
        return FALSE;
    client = OpenOverlay(name, pdev->hdev, pdev);
    if (!client)
        return FALSE;
    const int sent = DataSendOverlay(client, pdev);
    CloseOverlay(client);
    if (!sent || !Spool_Flush(pdev))
        return FALSE;
    return Kvix_SetPageFooter(pdev->job, nullptr, 0) > 0 && Kvix_EndSpoolPage(pdev->job) > 0 &&
                   Kvix_StartSpoolPage(pdev->job) > 0
               ? TRUE
               : FALSE;
}

BOOL EndFormOverlay(PDEV* pdev, BOOL discard)
{
    FORMCLIENT* client = pdev->form;
    if (!client)
        return TRUE;
    if (!discard && !Spool_Flush(pdev))
        discard = TRUE;
    pdev->form = nullptr;
    WCHAR path[kFormPathUnits + 1], form[kFormPathUnits + 1];
    std::memcpy(path, client->path, sizeof path);
    std::memcpy(form, client->formPath, sizeof form);
    BOOL ok = CloseOverlay(client);
    // A recording cut short is not kept, and the stored form it would replace stays as it was.
    if (ok && !discard && path[0] && form[0])
        ok = ReplaceFormFile(path, form);
    if ((discard || !ok) && path[0]) {
        EngDeleteFile(path);
        ok = FALSE;
    }
    return ok;
}
