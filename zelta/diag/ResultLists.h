// Result lists that belong to the caller once handed out: the library remembers each list it
// handed out until the caller frees it, frees only those (an unknown or repeated pointer is
// ignored), and the teardown frees what was never freed. A new request never touches an
// earlier list.
#pragma once

#include <algorithm>
#include <vector>

#include "CoreLog.h"

template <typename Node>
class ResultLists {
public:
    // onFree: called with each node before it is freed (a log line), may be null.
    explicit ResultLists(void (*onFree)(const Node*) = nullptr) : onFree_(onFree) {}

    void Keep(Node* list)
    {
        if (list != nullptr && std::find(lists_.begin(), lists_.end(), list) == lists_.end())
            lists_.insert(lists_.begin(), list);
    }
    // false (nothing done) for a list not handed out or freed already.
    bool Free(Node* list)
    {
        auto it = std::find(lists_.begin(), lists_.end(), list);
        if (list == nullptr || it == lists_.end())
            return false;
        lists_.erase(it);
        FreeNodes(list);
        return true;
    }
    // The list handed out last and not yet freed.
    Node* Current() const { return lists_.empty() ? nullptr : lists_.front(); }
    void FreeAll()
    {
        for (Node* list : lists_)
            FreeNodes(list);
        lists_.clear();
    }
    // Frees a chain that was never handed out.
    void FreeNodes(Node* node) const
    {
        while (node != nullptr) {
            Node* next = node->Next;
            if (onFree_ != nullptr)
                onFree_(node);
            CoreFree(node);
            node = next;
        }
    }

private:
    void (*onFree_)(const Node*);
    std::vector<Node*> lists_;
};

// Appends node at the tail of the chain that starts at head.
template <typename Node>
void AppendNode(Node*& head, Node* node)
{
    if (node == nullptr)
        return;
    node->Next = nullptr;
    Node** link = &head;
    while (*link != nullptr)
        link = &(*link)->Next;
    *link = node;
}
