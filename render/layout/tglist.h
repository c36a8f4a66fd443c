// TgList: a singly linked list of pointers with a sentinel head; it owns its nodes only.
#pragma once

#include <cstddef>

#include "render/layout/kvmem.h"

struct TgListNode {
    void* item;
    TgListNode* next;
};

// Stands on a node; the item it reaches is the one of the node after it.
class TgListIter {
public:
    explicit TgListIter(TgListNode* at) : at_(at) {}
    void Next()
    {
        if (at_)
            at_ = at_->next;
    }
    TgListNode* Node() const { return at_; }

private:
    TgListNode* at_;
};

class TgListBase {
public:
    TgListBase() = default;
    ~TgListBase() { RemoveAll(); }
    TgListBase(const TgListBase&) = delete;
    TgListBase& operator=(const TgListBase&) = delete;

    size_t Count() const { return count_; }
    TgListIter Begin() { return TgListIter(&head_); }
    void RemoveAll();

protected:
    void* AddItem(void* item);
    void RemoveAfter(TgListIter& it);
    void RemoveItem(void* item);
    static void* ItemAfter(const TgListIter& it);

private:
    TgListNode head_{nullptr, nullptr};
    TgListNode* tail_ = &head_;
    size_t count_ = 0;
};

template <class T>
class TgList : public TgListBase {
public:
    // Appends; returns the item, nullptr when no node can be allocated.
    T* Add(T* item) { return static_cast<T*>(AddItem(item)); }
    // Removes the node after the iterator's node.
    void Remove(TgListIter& it) { RemoveAfter(it); }
    // Removes the first node holding item.
    void Remove(T* item) { RemoveItem(item); }
    T* GetAt(const TgListIter& it) const { return static_cast<T*>(ItemAfter(it)); }
};
