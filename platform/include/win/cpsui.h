// The common property-sheet UI: page sets built by a caller's PFNPROPSHEETUI, option trees
// (COMPROPSHEETUI) shown as a tree-view page, and added property-sheet pages.
#pragma once

#include "win/commctrl.h"

// Declared ahead so the POPTITEM and _CPSUICALLBACK aliases exist before EXTPUSH and _OPTITEM,
// which use them.
struct _OPTITEM;
struct _CPSUICBPARAM;
using POPTITEM = _OPTITEM*;
using _CPSUICALLBACK = LONG (*)(_CPSUICBPARAM*);

// One choice of an option type: pData is its text and Flags takes OPTPF_ bits to hide or disable
// just this choice.
struct OPTPARAM {
    WORD cbSize;
    BYTE Flags;
    BYTE Style;
    LPWSTR pData;
    ULONG_PTR IconID;
    LPARAM lParam;
    ULONG_PTR dwReserved[2];
};
using POPTPARAM = OPTPARAM*;
#define OPTPF_HIDE 0x01
#define OPTPF_DISABLED 0x02

// The kind of control an item shows: Type is a TVOT_ value and pOptParam points at Count OPTPARAM
// choices; Style takes OTS_ bits.
struct OPTTYPE {
    WORD cbSize;
    BYTE Type;
    BYTE Flags;
    WORD Count;
    WORD BegCtrlID;
    POPTPARAM pOptParam;
    WORD Style;
    WORD wReserved[3];
    ULONG_PTR dwReserved[3];
};
using POPTTYPE = OPTTYPE*;
#define TVOT_2STATES 0
#define TVOT_3STATES 1
#define TVOT_UDARROW 2
#define TVOT_TRACKBAR 3
#define TVOT_SCROLLBAR 4
#define TVOT_LISTBOX 5
#define TVOT_COMBOBOX 6
#define TVOT_EDITBOX 7
#define TVOT_PUSHBUTTON 8
#define TVOT_CHKBOX 9
#define OTS_LBCB_SORT 0x0001
#define OTS_LBCB_NO_ICON16_IN_ITEM 0x0010
#define OTS_PUSH_ENABLE_ALWAYS 0x0080

// A push button beside an item. EPF_PUSH_TYPE_DLGPROC picks DlgProc over pfnCallBack in the first
// union, and EPF_USE_HDLGTEMPLATE picks hDlgTemplate over DlgTemplateID in the second.
struct EXTPUSH {
    WORD cbSize;
    WORD Flags;
    LPWSTR pTitle;
    union {
        DLGPROC DlgProc;
        _CPSUICALLBACK pfnCallBack;
    };
    ULONG_PTR IconID;
    union {
        WORD DlgTemplateID;
        HANDLE hDlgTemplate;
    };
    ULONG_PTR dwReserved[3];
};
using PEXTPUSH = EXTPUSH*;
#define EPF_PUSH_TYPE_DLGPROC 0x0001
#define EPF_INCL_SETUP_TITLE 0x0002
#define EPF_NO_DOT_DOT_DOT 0x0004
#define EPF_USE_HDLGTEMPLATE 0x0080

// A check box beside an item; its checked state is the OPTIF_ECB_CHECKED bit of the owning item's
// Flags.
struct EXTCHKBOX {
    WORD cbSize;
    WORD Flags;
    LPWSTR pTitle;
    LPWSTR pSeparator;
    LPWSTR pCheckedName;
    ULONG_PTR IconID;
    WORD wReserved[4];
    ULONG_PTR dwReserved[2];
};
using PEXTCHKBOX = EXTCHKBOX*;

// One node of the option tree. Level gives its depth. The first union holds a selection index
// (Sel) or text (pSel), depending on the control pOptType describes. OPTIF_EXT_IS_EXTPUSH picks
// pExtPush over pExtChkBox in the second union.
struct _OPTITEM {
    WORD cbSize;
    BYTE Level;
    BYTE DlgPageIdx;
    DWORD Flags;
    ULONG_PTR UserData;
    LPWSTR pName;
    union {
        LONG Sel;
        LPWSTR pSel;
    };
    union {
        PEXTCHKBOX pExtChkBox;
        PEXTPUSH pExtPush;
    };
    POPTTYPE pOptType;
    DWORD HelpIndex;
    BYTE DMPubID;
    BYTE UserItemID;
    WORD wReserved;
    void* pOIExt;
    ULONG_PTR dwReserved[3];
};
using OPTITEM = _OPTITEM;
#define OPTIF_COLLAPSE 0x00000001
#define OPTIF_HIDE 0x00000002
#define OPTIF_CALLBACK 0x00000004
#define OPTIF_CHANGED 0x00000008
#define OPTIF_CHANGEONCE 0x00000010
#define OPTIF_DISABLED 0x00000020
#define OPTIF_ECB_CHECKED 0x00000040
#define OPTIF_EXT_HIDE 0x00000080
#define OPTIF_EXT_DISABLED 0x00000100
#define OPTIF_SEL_AS_HICON 0x00000200
#define OPTIF_EXT_IS_EXTPUSH 0x00000400
#define OPTIF_NO_GROUPBOX_NAME 0x00000800
#define OPTIF_INITIAL_TVITEM 0x00008000

// The record passed to a COMPROPSHEETUI callback: Reason is a CPSUICB_REASON_ value. pOptItem and
// cOptItem give the whole item array, and pCurItem the item concerned. OldSel holds that item's
// selection before the change. The callback answers with a CPSUICB_ACTION_ value.
struct _CPSUICBPARAM {
    WORD cbSize;
    WORD Reason;
    HWND hDlg;
    POPTITEM pOptItem;
    WORD cOptItem;
    WORD Flags;
    POPTITEM pCurItem;
    union {
        LONG OldSel;
        LPWSTR pOldSel;
    };
    ULONG_PTR UserData;
    ULONG_PTR Result;
};
using CPSUICBPARAM = _CPSUICBPARAM;
using PCPSUICBPARAM = _CPSUICBPARAM*;
#define CPSUICB_REASON_SEL_CHANGED 0
#define CPSUICB_REASON_PUSHBUTTON 1
#define CPSUICB_REASON_ECB_CHANGED 2
#define CPSUICB_REASON_DLGPROC 3
#define CPSUICB_REASON_UNDO_CHANGES 4
#define CPSUICB_REASON_EXTPUSH 5
#define CPSUICB_REASON_APPLYNOW 6
#define CPSUICB_REASON_OPTITEM_SETFOCUS 7
#define CPSUICB_REASON_ITEMS_REVERTED 8
#define CPSUICB_REASON_ABOUT 9
#define CPSUICB_REASON_SETACTIVE 10
#define CPSUICB_REASON_KILLACTIVE 11
#define CPSUICB_ACTION_NONE 0
#define CPSUICB_ACTION_OPTIF_CHANGED 1
#define CPSUICB_ACTION_REINIT_ITEMS 2
#define CPSUICB_ACTION_NO_APPLY_EXIT 3
#define CPSUICB_ACTION_ITEMS_APPLIED 4

// One page a caller adds: a template (DlgTemplateID, or hDlgTemplate) run by DlgProc under the tab
// pTabName.
struct DLGPAGE {
    WORD cbSize;
    WORD Flags;
    DLGPROC DlgProc;
    LPWSTR pTabName;
    ULONG_PTR IconID;
    union {
        WORD DlgTemplateID;
        HANDLE hDlgTemplate;
    };
};
using PDLGPAGE = DLGPAGE*;
// The sheet's own pages a DLGPAGE may name instead of a caller's template.
#define DP_STD_TREEVIEWPAGE 0xFFFF
// Small integers cast to PDLGPAGE, not addresses of records. A caller puts one in pDlgPage in
// place of an array to ask for one of the sheet's standard page sets.
#define CPSUI_PDLGPAGE_DOCPROP (reinterpret_cast<PDLGPAGE>(1))
#define CPSUI_PDLGPAGE_ADVDOCPROP (reinterpret_cast<PDLGPAGE>(2))
#define CPSUI_PDLGPAGE_PRINTERPROP (reinterpret_cast<PDLGPAGE>(3))
#define CPSUI_PDLGPAGE_TREEVIEWONLY (reinterpret_cast<PDLGPAGE>(4))

// An option tree with its pages. pOptItem has cOptItem entries and pDlgPage has cDlgPage entries,
// or names a standard set. The ERR_CPSUI_NULL_HINST, _NULL_CALLERNAME and _NULL_OPTITEMNAME
// results name a null hInstCaller, pCallerName or pOptItemName.
struct COMPROPSHEETUI {
    WORD cbSize;
    WORD Flags;
    HINSTANCE hInstCaller;
    LPWSTR pCallerName;
    ULONG_PTR UserData;
    LPWSTR pHelpFile;
    _CPSUICALLBACK pfnCallBack;
    POPTITEM pOptItem;
    PDLGPAGE pDlgPage;
    WORD cOptItem;
    WORD cDlgPage;
    WORD IconID;
    LPWSTR pOptItemName;
    WORD CallerVersion;
    WORD OptItemVersion;
    ULONG_PTR dwReserved[4];
};
using PCOMPROPSHEETUI = COMPROPSHEETUI*;
#define CPSUIF_UPDATE_PERMISSION 0x0001
#define CPSUIF_ICONID_AS_HICON 0x0002
#define CPSUIF_ABOUT_CALLBACK 0x0004

using PFNCOMPROPSHEET = LONG_PTR (*)(HANDLE hComPropSheet, UINT function, LPARAM lParam1, LPARAM lParam2);
// Given to a PFNPROPSHEETUI along with a PROPSHEETUI_REASON_ value in Reason. The callback builds
// its pages by calling pfnComPropSheet with hComPropSheet and a CPSFUNC_ code. UserData carries
// its own state from call to call, and Result takes its answer.
struct PROPSHEETUI_INFO {
    WORD cbSize;
    WORD Version;
    WORD Flags;
    WORD Reason;
    HANDLE hComPropSheet;
    PFNCOMPROPSHEET pfnComPropSheet;
    LPARAM lParamInit;
    ULONG_PTR UserData;
    ULONG_PTR Result;
};
using PPROPSHEETUI_INFO = PROPSHEETUI_INFO*;
using PFNPROPSHEETUI = LONG (*)(PPROPSHEETUI_INFO info, LPARAM lParam);
#define PSUIINFO_UNICODE 0x0001
#define PROPSHEETUI_INFO_VERSION 0x0100
// INIT comes before any other reason and DESTROY comes last; GET_INFO_HEADER asks the callback to
// fill a PROPSHEETUI_INFO_HEADER.
#define PROPSHEETUI_REASON_INIT 0
#define PROPSHEETUI_REASON_GET_INFO_HEADER 1
#define PROPSHEETUI_REASON_DESTROY 2
#define PROPSHEETUI_REASON_SET_RESULT 3
#define PROPSHEETUI_REASON_GET_ICON 4

// The sheet's title, owner and icon. PSUIHDRF_USEHICON picks hIcon over IconID in the union.
struct PROPSHEETUI_INFO_HEADER {
    WORD cbSize;
    WORD Flags;
    LPWSTR pTitle;
    HWND hWndParent;
    HINSTANCE hInst;
    union {
        HICON hIcon;
        ULONG_PTR IconID;
    };
};
using PPROPSHEETUI_INFO_HEADER = PROPSHEETUI_INFO_HEADER*;
#define PSUIHDRF_OBSOLETE 0x0001
#define PSUIHDRF_NOAPPLYNOW 0x0002
#define PSUIHDRF_PROPTITLE 0x0004
#define PSUIHDRF_USEHICON 0x0008
#define PSUIHDRF_DEFTITLE 0x0010
#define PSUIHDRF_EXACT_PTITLE 0x0020

// Passed with PROPSHEETUI_REASON_SET_RESULT: hSetResult is the page set whose outcome Result
// reports.
struct SETRESULT_INFO {
    WORD cbSize;
    WORD wReserved;
    HANDLE hSetResult;
    LRESULT Result;
};
using PSETRESULT_INFO = SETRESULT_INFO*;

// Function codes for pfnComPropSheet. The A and W forms differ only in whether the record passed
// in lParam1 holds narrow or wide strings.
#define CPSFUNC_ADD_HPROPSHEETPAGE 0
#define CPSFUNC_ADD_PROPSHEETPAGEW 1
#define CPSFUNC_ADD_PCOMPROPSHEETUIA 2
#define CPSFUNC_ADD_PCOMPROPSHEETUIW 3
#define CPSFUNC_ADD_PFNPROPSHEETUIA 4
#define CPSFUNC_ADD_PFNPROPSHEETUIW 5
#define CPSFUNC_DELETE_HCOMPROPSHEET 6
#define CPSFUNC_SET_HSTARTPAGE 7
#define CPSFUNC_GET_PAGECOUNT 8
#define CPSFUNC_SET_RESULT 9
#define CPSFUNC_GET_HPSUIPAGES 10
#define CPSFUNC_LOAD_CPSUI_STRINGW 12

// Results of CommonPropertySheetUIW.
#define CPSUI_CANCEL 0
// Non-negative results report how the sheet closed; negative ones are ERR_CPSUI_ failures.
#define CPSUI_OK 1
#define CPSUI_RESTARTWINDOWS 2
#define CPSUI_REBOOTSYSTEM 3
// The failure reason is then found through GetLastError.
#define ERR_CPSUI_GETLASTERROR (-1)
#define ERR_CPSUI_ALLOCMEM_FAILED (-2)
#define ERR_CPSUI_INVALID_PDATA (-3)
#define ERR_CPSUI_INVALID_LPARAM (-4)
#define ERR_CPSUI_NULL_HINST (-5)
#define ERR_CPSUI_NULL_CALLERNAME (-6)
#define ERR_CPSUI_NULL_OPTITEMNAME (-7)
#define ERR_CPSUI_NO_PROPSHEETPAGE (-8)
#define ERR_CPSUI_TOO_MANY_PROPSHEETPAGES (-9)
#define ERR_CPSUI_CREATEPROPPAGE_FAILED (-10)
#define ERR_CPSUI_MORE_THAN_ONE_TVPAGE (-11)
#define ERR_CPSUI_INVALID_PDLGPAGE (-13)
#define ERR_CPSUI_NULL_POPTITEM (-18)
#define ERR_CPSUI_INVALID_OPTITEM_CBSIZE (-19)
#define ERR_CPSUI_INVALID_OPTTYPE_CBSIZE (-20)
#define ERR_CPSUI_INVALID_OPTTYPE_COUNT (-21)
#define ERR_CPSUI_NULL_POPTPARAM (-22)
#define ERR_CPSUI_INVALID_OPTPARAM_CBSIZE (-23)
#define ERR_CPSUI_INVALID_TVOT_TYPE (-34)

extern "C" {
// Runs the page sets that pfn builds as one modal sheet over owner. The result is CPSUI_OK,
// CPSUI_CANCEL or an ERR_CPSUI_ value; *result (when given) receives the page set's Result.
LONG CommonPropertySheetUIW(HWND owner, PFNPROPSHEETUI pfn, LPARAM lParam, LPDWORD result);
}
