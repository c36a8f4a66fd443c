// The common sheet host: an option tree whose item the user changes; the callback sees the
// change with its reason; OK gives CPSUI_OK and the page set's result, Cancel CPSUI_CANCEL.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cpsui_control.h"
#include "user_fixture.h"
#include "win/cpsui.h"

namespace {

using namespace hxt::user::test;
namespace ct = hxt::cpsui::test;

// One call of TreeCallback: its reason, the current item's index (-1 when none), the selection
// before the change and the item's selection when called (0 without an item).
struct Seen {
    WORD reason;
    int item;
    LONG oldSel, newSel;
};

// The COMPROPSHEETUI points into these parameters, types and items, so they live here for as long
// as the sheet runs; the vectors record what the callbacks saw, for the tests to check.
struct Tree {
    OPTPARAM orient[2]{}, copies[2]{}, paper[3]{};
    OPTTYPE orientType{}, copiesType{}, paperType{};
    OPTITEM items[4]{};
    COMPROPSHEETUI cps{};
    std::vector<Seen> seen;
    std::vector<WORD> reasons;  // of the page set
    std::vector<LRESULT> results;
    // Set by a test before the sheet starts; INIT then spoils item 2 so the add fails, and
    // addError receives the sheet's error.
    bool addFails = false;
    LONG addError = 0;
    bool reinitOnPaper = false;  // a change of paper makes every item again
};

// PageSetProc reaches the running test's Tree only through this pointer, which the fixture's SetUp
// points at its own tree.
Tree* g_tree = nullptr;

LONG TreeCallback(PCPSUICBPARAM p)
{
    // UserData was set to the Tree at INIT, so the callback and the page set work on the same
    // record.
    Tree* t = reinterpret_cast<Tree*>(p->UserData);
    // The index comes from pointer arithmetic: a pCurItem of &pOptItem[3] gives 3.
    int index = p->pCurItem ? int(p->pCurItem - p->pOptItem) : -1;
    t->seen.push_back({p->Reason, index, p->OldSel, p->pCurItem ? p->pCurItem->Sel : 0});
    // This check must come before the next one, which also matches a paper change; with
    // reinitOnPaper the callback asks for every item to be made again instead of changing the
    // copies.
    if (p->Reason == CPSUICB_REASON_SEL_CHANGED && index == 3 && t->reinitOnPaper)
        return CPSUICB_ACTION_REINIT_ITEMS;
    if (p->Reason == CPSUICB_REASON_SEL_CHANGED && index == 3) {
        // A change of paper changes the copies too.
        p->pOptItem[2].Sel = 5;
        p->pOptItem[2].Flags |= OPTIF_CHANGED;
        return CPSUICB_ACTION_OPTIF_CHANGED;
    }
    // Applying is acknowledged with ITEMS_APPLIED; every other reason asks for nothing.
    return p->Reason == CPSUICB_REASON_APPLYNOW ? CPSUICB_ACTION_ITEMS_APPLIED : CPSUICB_ACTION_NONE;
}

void Param(OPTPARAM& p, const char16_t* text, ULONG_PTR icon = 0, LPARAM value = 0)
{
    p.cbSize = sizeof p;
    p.pData = const_cast<LPWSTR>(text);
    p.IconID = icon;
    p.lParam = value;
}

void Type(OPTTYPE& t, BYTE type, OPTPARAM* params, WORD count)
{
    t.cbSize = sizeof t;
    t.Type = type;
    t.Count = count;
    t.pOptParam = params;
}

void MakeItem(OPTITEM& i, const char16_t* name, BYTE level, OPTTYPE* type, LONG sel)
{
    i.cbSize = sizeof i;
    i.Level = level;
    i.pName = const_cast<LPWSTR>(name);
    i.pOptType = type;
    i.Sel = sel;
    // Only items with a type call back, so the heading item 0 never reaches TreeCallback.
    i.Flags = type ? OPTIF_CALLBACK : 0;
}

LONG PageSetProc(PPROPSHEETUI_INFO info, LPARAM lParam)
{
    Tree* t = g_tree;
    t->reasons.push_back(info->Reason);
    switch (info->Reason) {
    case PROPSHEETUI_REASON_INIT: {
        Param(t->orient[0], MAKEINTRESOURCEW(64753));
        Param(t->orient[1], MAKEINTRESOURCEW(64754));
        Param(t->copies[0], u"Pages");
        // For an up-down arrow the second parameter holds the range: IconID is the lowest count
        // (1) and lParam the highest (9999).
        Param(t->copies[1], nullptr, 1, 9999);
        Param(t->paper[0], u"Carte");
        Param(t->paper[1], u"Enveloppe");
        Param(t->paper[2], u"Étiquette");
        Type(t->orientType, TVOT_2STATES, t->orient, 2);
        Type(t->copiesType, TVOT_UDARROW, t->copies, 2);
        Type(t->paperType, TVOT_LISTBOX, t->paper, 3);
        MakeItem(t->items[0], u"Document", 1, nullptr, 0);
        MakeItem(t->items[1], u"Orientation d'impression", 2, &t->orientType, 0);
        MakeItem(t->items[2], u"Copies", 2, &t->copiesType, 1);
        MakeItem(t->items[3], MAKEINTRESOURCEW(64747), 2, &t->paperType, 0);
        t->cps.cbSize = sizeof t->cps;
        t->cps.Flags = CPSUIF_ABOUT_CALLBACK | CPSUIF_UPDATE_PERMISSION;
        t->cps.hInstCaller = reinterpret_cast<HINSTANCE>(1);
        t->cps.pCallerName = const_cast<LPWSTR>(u"hxtdrv");
        t->cps.pOptItemName = const_cast<LPWSTR>(u"Avancé");
        t->cps.UserData = ULONG_PTR(t);
        t->cps.pfnCallBack = TreeCallback;
        t->cps.pOptItem = t->items;
        t->cps.cOptItem = 4;
        t->cps.pDlgPage = CPSUI_PDLGPAGE_TREEVIEWONLY;
        // A cbSize of 3 is too small for an OPTITEM, so the add is refused with
        // ERR_CPSUI_INVALID_OPTITEM_CBSIZE.
        if (t->addFails)
            t->items[2].cbSize = 3;
        LONG_PTR h = info->pfnComPropSheet(info->hComPropSheet, CPSFUNC_ADD_PCOMPROPSHEETUIW, LPARAM(&t->cps),
                                           LPARAM(&t->addError));
        // A null handle from the add makes INIT return -1, and the whole sheet then fails with
        // ERR_CPSUI_GETLASTERROR.
        return h ? 1 : -1;
    }
    case PROPSHEETUI_REASON_GET_INFO_HEADER: {
        auto* h = reinterpret_cast<PPROPSHEETUI_INFO_HEADER>(lParam);
        h->Flags = PSUIHDRF_NOAPPLYNOW | PSUIHDRF_PROPTITLE;
        h->pTitle = const_cast<LPWSTR>(u"Imprimante de test");
        return 1;
    }
    case PROPSHEETUI_REASON_SET_RESULT: {
        auto* r = reinterpret_cast<PSETRESULT_INFO>(lParam);
        t->results.push_back(r->Result);
        // The result set here is what CommonPropertySheetUIW hands back through its result
        // pointer; after Cancel no SET_RESULT comes and the result is 0.
        info->Result = ULONG_PTR(r->Result);
        return 1;
    }
    default: return 1;
    }
}

class CommonSheetTest : public hxt::test::UserTest {
protected:
    void SetUp() override
    {
        UserTest::SetUp();
        // The base SetUp runs first, and g_tree must be set before any sheet calls PageSetProc.
        g_tree = &tree;
    }
    Tree tree;
};

TEST_F(CommonSheetTest, OkAppliesTheChangedItemAndReturnsOk)
{
    std::vector<std::u16string> rows;
    // These steps only queue; they run one at a time inside the modal loop of the
    // CommonPropertySheetUIW call below.
    Do([] { SelectTreeItem(Item(ct::kTree), u"Format du papier"); });
    Do([] { Pick(Item(ct::kList), 2); });
    Do([&] {
        rows = ct::TreeRows(Item(ct::kTree));
        ASSERT_TRUE(SavePicture(ActiveDialog(), PicturePath("common-sheet")));
    });
    PressLater(IDOK);
    DWORD result = 99;
    EXPECT_EQ(CommonPropertySheetUIW(nullptr, PageSetProc, 7, &result), CPSUI_OK);
    EXPECT_EQ(result, DWORD(CPSUI_OK));
    EXPECT_EQ(tree.items[3].Sel, 2);
    // Item 2 was never touched by the user: 5 is what TreeCallback set when the paper changed.
    EXPECT_EQ(tree.items[2].Sel, 5);
    bool sawChange = false, sawApply = false;
    for (const Seen& s : tree.seen) {
        // Paper goes from its first entry (0) to its third (2).
        if (s.reason == CPSUICB_REASON_SEL_CHANGED && s.item == 3 && s.oldSel == 0 && s.newSel == 2)
            sawChange = true;
        if (s.reason == CPSUICB_REASON_APPLYNOW)
            sawApply = true;
    }
    EXPECT_TRUE(sawChange);
    EXPECT_TRUE(sawApply);
    EXPECT_EQ(tree.results, (std::vector<LRESULT>{CPSUI_OK}));
    EXPECT_EQ(tree.reasons.front(), PROPSHEETUI_REASON_INIT);
    EXPECT_EQ(tree.reasons.back(), PROPSHEETUI_REASON_DESTROY);
    // The rows show the values; the callback's change of the copies is shown too.
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(hxt::test::Narrow(rows[1]), "Orientation d'impression : Portrait");
    EXPECT_EQ(hxt::test::Narrow(rows[2]), "Copies : 5 Pages");
    EXPECT_EQ(hxt::test::Narrow(rows[3]), "Format du papier : Étiquette");
}

// A count of one reads in the singular, in the row and beside the edit; more, in the plural.
TEST_F(CommonSheetTest, OneOfAUnitReadsInTheSingular)
{
    std::u16string rowAtOne, unitAtOne, rowAtTwo, unitAtTwo;
    auto unit = [] {
        WCHAR text[32] = {};
        GetWindowTextW(Item(ct::kEditorUnit), text, 32);
        return std::u16string(text);
    };
    Do([] { SelectTreeItem(Item(ct::kTree), u"Copies"); });
    Do([&] {
        // Row 2 is Copies, at its starting selection of 1.
        rowAtOne = ct::TreeRows(Item(ct::kTree))[2];
        unitAtOne = unit();
        // The next step reads the row and unit only after the messages of this replacement are
        // handled.
        Replace(Item(ct::kEdit), u"2");
    });
    Do([&] {
        rowAtTwo = ct::TreeRows(Item(ct::kTree))[2];
        unitAtTwo = unit();
    });
    PressLater(IDCANCEL);
    DWORD result = 0;
    CommonPropertySheetUIW(nullptr, PageSetProc, 7, &result);
    EXPECT_EQ(hxt::test::Narrow(rowAtOne), "Copies : 1 Page");
    EXPECT_EQ(hxt::test::Narrow(unitAtOne), "Page");
    EXPECT_EQ(hxt::test::Narrow(rowAtTwo), "Copies : 2 Pages");
    EXPECT_EQ(hxt::test::Narrow(unitAtTwo), "Pages");
}

TEST_F(CommonSheetTest, CancelReturnsCancelAndAppliesNothing)
{
    Do([] { SelectTreeItem(Item(ct::kTree), u"Orientation"); });
    Do([] { Click(Item(ct::kChoiceFirst + 1)); });
    PressLater(IDCANCEL);
    DWORD result = 99;
    EXPECT_EQ(CommonPropertySheetUIW(nullptr, PageSetProc, 7, &result), CPSUI_CANCEL);
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(tree.items[1].Sel, 1);  // the item changed as the user chose; nothing applied it
    EXPECT_TRUE(tree.results.empty());
    for (const Seen& s : tree.seen)
        EXPECT_NE(s.reason, CPSUICB_REASON_APPLYNOW);
    EXPECT_EQ(tree.reasons.back(), PROPSHEETUI_REASON_DESTROY);
}

// Moving between items leaves only the editors of the item now selected (a control of the
// one before would show through between the new ones).
TEST_F(CommonSheetTest, EachItemShowsOnlyItsOwnEditors)
{
    // Every editor control; Item returns null for those the selected item does not show.
    const std::vector<int> ids = {ct::kEditorUnit, ct::kEdit, ct::kUpDown, ct::kChoiceFirst, ct::kChoiceFirst + 1,
                                  ct::kList};
    struct Step {
        const char16_t* item;
        std::vector<int> present;
    };
    const Step steps[] = {
        {u"Copies", {ct::kEditorUnit, ct::kEdit, ct::kUpDown}},
        {u"Orientation", {ct::kChoiceFirst, ct::kChoiceFirst + 1}},
        {u"Format du papier", {ct::kList}},
        {u"Copies", {ct::kEditorUnit, ct::kEdit, ct::kUpDown}},
        {u"Document", {}},
    };
    for (const Step& step : steps) {
        Do([&] {
            SelectTreeItem(Item(ct::kTree), step.item);
            std::vector<int> present;
            for (int id : ids)
                if (Item(id))
                    present.push_back(id);
            EXPECT_EQ(present, step.present) << hxt::test::Narrow(step.item);
            // Only the Orientation step shows two controls, so the picture is taken just after
            // leaving Copies.
            if (step.present.size() == 2) {
                ASSERT_TRUE(SavePicture(ActiveDialog(), PicturePath("common-sheet-after-copies")));
            }
        });
    }
    PressLater(IDCANCEL);
    EXPECT_EQ(CommonPropertySheetUIW(nullptr, PageSetProc, 7, nullptr), CPSUI_CANCEL);
}

// The editors made again after a change keep the keyboard: each arrow key moves the choice on.
TEST_F(CommonSheetTest, ArrowKeysGoOnChoosingWhenTheChangeRemakesTheEditors)
{
    // Each paper change now remakes all items, so each Down key press below lands on editors made
    // anew.
    tree.reinitOnPaper = true;
    bool focused = false;
    Do([] { SelectTreeItem(Item(ct::kTree), u"Format du papier"); });
    Do([&] {
        SetFocus(Item(ct::kList));
        Key(VK_DOWN);
        Key(VK_DOWN);
        focused = GetFocus() == Item(ct::kList);
    });
    PressLater(IDOK);
    EXPECT_EQ(CommonPropertySheetUIW(nullptr, PageSetProc, 7, nullptr), CPSUI_OK);
    // Two Down presses move the paper from 0 to 2, even though the editors were remade after the
    // first.
    EXPECT_EQ(tree.items[3].Sel, 2);
    EXPECT_TRUE(focused);
}

TEST_F(CommonSheetTest, TheAboutButtonCallsBack)
{
    // The About button is there because of CPSUIF_ABOUT_CALLBACK; pressing it sends
    // CPSUICB_REASON_ABOUT to TreeCallback.
    Do([] { Click(Item(ct::kAbout)); });
    PressLater(IDCANCEL);
    CommonPropertySheetUIW(nullptr, PageSetProc, 7, nullptr);
    ASSERT_FALSE(tree.seen.empty());
    EXPECT_TRUE(std::any_of(tree.seen.begin(), tree.seen.end(),
                            [](const Seen& s) { return s.reason == CPSUICB_REASON_ABOUT; }));
}

TEST_F(CommonSheetTest, ABadTreeIsRefusedWithItsError)
{
    tree.addFails = true;
    EXPECT_EQ(CommonPropertySheetUIW(nullptr, PageSetProc, 7, nullptr), ERR_CPSUI_GETLASTERROR);
    EXPECT_EQ(tree.addError, ERR_CPSUI_INVALID_OPTITEM_CBSIZE);
    // Even when INIT fails, the page set still gets DESTROY last.
    EXPECT_EQ(tree.reasons.back(), PROPSHEETUI_REASON_DESTROY);
}

}  // namespace
