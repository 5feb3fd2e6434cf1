// Appending to the tree's lists: a header with Count, First and Last over records linked by
// Next (and Prev where the record has one).
#pragma once

template <typename List, typename Entry>
void AppendToList(List* list, Entry* entry)
{
    if constexpr (requires { entry->Prev; })
        entry->Prev = list->Last;
    if (list->Last != nullptr)
        list->Last->Next = entry;
    else
        list->First = entry;
    list->Last = entry;
    ++list->Count;
}
