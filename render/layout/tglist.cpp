/*
 * Singly linked list of untyped items behind a sentinel head_ node. tail_ points at the last node,
 * or at head_ when the list is empty, so appending takes one step. count_ follows every add and
 * remove, and removal works on the node after an iterator's.
 */
#include "render/layout/tglist.h"

void* TgListBase::AddItem(void* item)
{
    auto* node = static_cast<TgListNode*>(KvAlloc(sizeof(TgListNode)));
    // On allocation failure the list stays unchanged and nullptr is returned.
    if (!node)
        return nullptr;
    node->item = item;
    node->next = nullptr;
    tail_->next = node;
    tail_ = node;
    ++count_;
    return item;
}

void TgListBase::RemoveAfter(TgListIter& it)
{
    TgListNode* at = it.Node();
    if (!at || !at->next)
        return;
    TgListNode* gone = at->next;
    at->next = gone->next;
    // Moving tail_ back keeps AddItem appending at the real end.
    if (tail_ == gone)
        tail_ = at;
    --count_;
    KvFree(gone);
}

void TgListBase::RemoveItem(void* item)
{
    // Only the first node holding item is removed; if none holds it, the list stays as it is.
    for (TgListIter it = Begin(); it.Node()->next; it.Next()) {
        if (it.Node()->next->item == item) {
            RemoveAfter(it);
            return;
        }
    }
}

void* TgListBase::ItemAfter(const TgListIter& it)
{
    TgListNode* at = it.Node();
    return at && at->next ? at->next->item : nullptr;
}

void TgListBase::RemoveAll()
{
    TgListNode* n = head_.next;
    while (n) {
        TgListNode* next = n->next;
        KvFree(n);
        n = next;
    }
    head_.next = nullptr;
    // tail_ must return to the sentinel for AddItem to work on the emptied list.
    tail_ = &head_;
    count_ = 0;
}
