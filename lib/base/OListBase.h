#pragma once
// The untyped core of the library's one container: a doubly linked list of
// element pointers with its iteration cursor inside the list object.
//
// Elements are compared by identity only and may be stored twice. The cursor is
// shared by every user of the list: a forEach, an elementAt or a copy made in
// the middle of someone's first()/next() loop moves that loop's position. No
// lock: a list is used by one thread at a time.

#include "lib/base/PXTObject.h"
#include "platform/dos/OsTypes.h"

struct OListNode {
    OListNode* next;
    OListNode* prev;
    // Never null while the node is linked.
    void* element;
};

class OListBase : public PXTObject {
public:
    explicit OListBase(BOOL ownsElements);
    OListBase(const OListBase&) = delete;
    OListBase& operator=(const OListBase&) = delete;
    // Frees whatever nodes are left. Deleting owned elements needs their type,
    // so the typed list does that in its own destructor.
    ~OListBase() override;

    const char* className() const override { return "OListBase"; }
    virtual void deleteElement(void* element) = 0;

    // The cursor operations are not virtual: the typed list replaces them by
    // forms returning T*, which C++ cannot declare as overrides of void*.
    // first(), last() and elementAt(2 and more) set the cursor; next() and
    // prev() stay put at either end and return null with a null cursor.
    void* first();
    void* last();
    void* next();
    void* prev();
    // Counts from 1. Index 1 leaves the cursor alone; larger indexes walk with
    // first()/next() and leave the cursor where the walk stopped.
    void* elementAt(LONG index);

    // Searches that never move the cursor.
    virtual void* find(void* element);
    virtual void* findFromLast(void* element);
    virtual OListNode* findNode(void* element);
    virtual OListNode* findNodeFromLast(void* element);

    // Deletes every element with deleteElement, whatever ownsElements says.
    virtual void deleteAll();
    // A null element is never stored. addFirst leaves the cursor alone, even
    // on an empty list; the first addLast into an empty list sets it.
    virtual void addFirst(void* element);
    virtual void addLast(void* element);
    virtual void insertAfter(void* positionElement, void* element);
    virtual void insertAfterNode(OListNode* node, void* element);
    // Unlinks the node nearest the front that holds the element, without
    // deleting the element. A cursor on it moves to the previous node, or to
    // the next when there is none.
    virtual void remove(void* element);
    // Deletes the element even when it was not in the list.
    virtual void removeAndDelete(void* element);

    void rewind();
    BOOL isEmpty() const { return nodeCount == 0; }
    ULONG count() const { return nodeCount; }
    BOOL ownsElements() const { return owning; }
    // Frees every node and leaves the elements alone.
    void removeAll();

protected:
    // Set at construction and never changed.
    const BOOL owning;
    ULONG nodeCount;
    // Grows with every change of the list's nodes, so that a subclass can
    // tell whether something it derived from them is still current.
    ULONG revision = 0;
    OListNode* cursor;
    OListNode* head;
    OListNode* tail;

private:
    // Unlinks and frees the node, moving the cursor off it.
    void unlink(OListNode* node);
};
