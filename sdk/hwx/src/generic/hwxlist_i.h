// A circular doubly linked list of records linked by their next and prev
// members: the head links to itself when the list is empty.
#pragma once

template <typename Entry>
void _HwxListInitHead(Entry* head) {
  head->next = head;
  head->prev = head;
}

template <typename Entry>
bool _HwxListEmpty(const Entry* head) {
  return head->next == head;
}

// Inserts entry before head (at the list's end).
template <typename Entry>
void _HwxListAddTail(Entry* entry, Entry* head) {
  entry->next = head;
  entry->prev = head->prev;
  head->prev->next = entry;
  head->prev = entry;
}

// Unlinks entry and clears both its links.
template <typename Entry>
void _HwxListDelete(Entry* entry) {
  entry->prev->next = entry->next;
  entry->next->prev = entry->prev;
  entry->next = nullptr;
  entry->prev = nullptr;
}
