/*
 * Keeps untyped element pointers in a doubly linked list with one built-in cursor. first, last,
 * next and prev move the cursor, while the find functions walk the nodes and leave it alone.
 * Adding and removing keep head, tail and nodeCount in step and raise revision. Elements are
 * destroyed through deleteElement, which the typed list supplies; the remove functions without
 * "Delete" in their name free just the nodes.
 */
#include "lib/base/OListBase.h"

OListBase::OListBase(BOOL ownsElements)
    : owning(ownsElements), nodeCount(0), cursor(nullptr), head(nullptr), tail(nullptr) {}

OListBase::~OListBase() {
    // Frees nodes only: the derived part is already gone, so a derived destructor must have
    // deleted owned elements before this.
    removeAll();
}

void* OListBase::first() {
    if (!head)
        return nullptr;
    cursor = head;
    return cursor->element;
}

void* OListBase::last() {
    if (!tail)
        return nullptr;
    cursor = tail;
    return cursor->element;
}

void* OListBase::next() {
    // At the end the cursor stays on the last node, so prev then gives the element before it.
    if (!cursor || !cursor->next)
        return nullptr;
    cursor = cursor->next;
    return cursor->element;
}

void* OListBase::prev() {
    if (!cursor || !cursor->prev)
        return nullptr;
    cursor = cursor->prev;
    return cursor->element;
}

// Positions count from 1. Index 1 leaves the cursor alone, while a higher one moves it: index 5 in
// a list of three returns null with the cursor on the third node.
void* OListBase::elementAt(LONG index) {
    if (!head || index < 1)
        return nullptr;
    if (index == 1)
        return head->element;
    void* element = first();
    for (LONG i = 1; i < index && element; ++i)
        element = next();
    return element;
}

void* OListBase::find(void* element) {
    OListNode* node = findNode(element);
    return node ? node->element : nullptr;
}

void* OListBase::findFromLast(void* element) {
    OListNode* node = findNodeFromLast(element);
    return node ? node->element : nullptr;
}

OListNode* OListBase::findNode(void* element) {
    if (!element)
        return nullptr;
    // Compares addresses, not contents, and gives the first match. An owning list that stored a
    // copy does not find the caller's original.
    for (OListNode* node = head; node; node = node->next)
        if (node->element == element)
            return node;
    return nullptr;
}

OListNode* OListBase::findNodeFromLast(void* element) {
    if (!element)
        return nullptr;
    for (OListNode* node = tail; node; node = node->prev)
        if (node->element == element)
            return node;
    return nullptr;
}

void OListBase::deleteAll() {
    // Unlink first, so that an element's destructor that looks at the list
    // sees a consistent one.
    OListNode* node = tail;
    head = tail = cursor = nullptr;
    nodeCount = 0;
    ++revision;
    // Runs from last to first. An element must not be in the list twice, since it is deleted once
    // for each node.
    while (node) {
        OListNode* before = node->prev;
        void* element = node->element;
        delete node;
        deleteElement(element);
        node = before;
    }
}

void OListBase::addFirst(void* element) {
    if (!element)
        return;
    auto* node = new OListNode{head, nullptr, element};
    if (head)
        head->prev = node;
    else
        tail = node;
    head = node;
    ++nodeCount;
    ++revision;
}

void OListBase::addLast(void* element) {
    if (!element)
        return;
    auto* node = new OListNode{nullptr, tail, element};
    if (tail) {
        tail->next = node;
    } else {
        head = node;
        // The first node also becomes the current one, so next goes on to the second element
        // without a call of first.
        cursor = node;
    }
    tail = node;
    ++nodeCount;
    ++revision;
}

void OListBase::insertAfter(void* positionElement, void* element) {
    if (!element)
        return;
    // No position means the front; a position that is not in the list means the end.
    if (!positionElement || !head) {
        addFirst(element);
        return;
    }
    OListNode* node = findNode(positionElement);
    if (node)
        insertAfterNode(node, element);
    else
        addLast(element);
}

void OListBase::insertAfterNode(OListNode* node, void* element) {
    if (!element)
        return;
    if (!node) {
        addFirst(element);
        return;
    }
    // addLast also moves tail, which the code below does not do.
    if (!node->next) {
        addLast(element);
        return;
    }
    auto* added = new OListNode{node->next, node, element};
    // The following node must be relinked before node->next is overwritten, as it is reached
    // through that pointer.
    node->next->prev = added;
    node->next = added;
    ++nodeCount;
    ++revision;
}

void OListBase::unlink(OListNode* node) {
    // The cursor must leave the node before it is freed. In A, B, C with the cursor on B, removing
    // B puts it on A, and next gives C. Removing the head puts it on the new head.
    if (cursor == node)
        cursor = node->prev ? node->prev : node->next;
    if (node->prev)
        node->prev->next = node->next;
    else
        head = node->next;
    if (node->next)
        node->next->prev = node->prev;
    else
        tail = node->prev;
    --nodeCount;
    ++revision;
    delete node;
}

void OListBase::remove(void* element) {
    if (!element || !head)
        return;
    OListNode* node = findNode(element);
    if (node)
        unlink(node);
}

void OListBase::removeAndDelete(void* element) {
    if (!element || !head)
        return;
    // Unlinked before it is deleted, so the element's destructor no longer finds this node in the
    // list.
    remove(element);
    deleteElement(element);
}

void OListBase::rewind() {
    // The first element is now current, so next gives the second one.
    cursor = head;
}

void OListBase::removeAll() {
    OListNode* node = tail;
    while (node) {
        // Read before the node is freed.
        OListNode* before = node->prev;
        delete node;
        node = before;
    }
    head = tail = cursor = nullptr;
    nodeCount = 0;
    ++revision;
}
