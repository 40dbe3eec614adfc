#pragma once
// The typed list over OListBase. An owning list stores copies of what is added
// and deletes its elements when destroyed; any other list stores the caller's
// pointers and never deletes them (except through deleteAll and
// removeAndDelete, which always delete). T is a class rooted in PXTObject, so
// deleting through T* reaches the element's own destructor.

#include "lib/base/OIterator.h"
#include "lib/base/OListBase.h"

#include <cstdio>
#include <cstdlib>
#include <type_traits>

template <class T> class OList : public OListBase {
public:
    using Function = void (*)(T*);
    using ConstFunction = void (*)(const T*);

    explicit OList(BOOL ownsElements) : OListBase(ownsElements) {}
    // Every element of other, first to last, goes through add: an owning copy
    // holds copies, another shares them. Leaves other's cursor on its last node.
    OList(OList<T>& other, BOOL ownsElements) : OListBase(ownsElements) {
        for (T* element = other.first(); element; element = other.next())
            add(element);
    }
    ~OList() override {
        if (ownsElements())
            deleteAll();
        else
            removeAll();
    }

    const char* className() const override { return "OList<T>"; }

    void deleteElement(void* element) override { delete static_cast<T*>(element); }

    using OListBase::find;
    using OListBase::findFromLast;
    using OListBase::findNode;
    using OListBase::findNodeFromLast;

    virtual T* first() { return static_cast<T*>(OListBase::first()); }
    virtual T* last() { return static_cast<T*>(OListBase::last()); }
    virtual T* next() { return static_cast<T*>(OListBase::next()); }
    virtual T* prev() { return static_cast<T*>(OListBase::prev()); }
    virtual T* find(T* element) { return static_cast<T*>(OListBase::find(element)); }
    virtual T* findFromLast(T* element) {
        return static_cast<T*>(OListBase::findFromLast(element));
    }
    virtual T* elementAt(LONG index) { return static_cast<T*>(OListBase::elementAt(index)); }
    virtual OListNode* firstNode() const { return head; }
    virtual OListNode* currentNode() const { return cursor; }
    virtual OListNode* lastNode() const { return tail; }
    virtual OListNode* findNode(T* element) { return OListBase::findNode(element); }
    virtual OListNode* findNodeFromLast(T* element) { return OListBase::findNodeFromLast(element); }

    // An owning list appends a copy and the caller keeps its object; another
    // list appends the element itself. Null is ignored.
    virtual void add(T* element) {
        if (!element)
            return;
        if (!ownsElements()) {
            addLast(element);
            return;
        }
        if constexpr (std::is_copy_constructible_v<T>) {
            addLast(new T(*element));
        } else {
            // A bug, not a condition to carry on after: the element would be lost.
            std::fputs("OList: an owning list needs elements that can be copied\n", stderr);
            std::abort();
        }
    }
    virtual OList<T>& appendIfAny(T* element) {
        if (element)
            add(element);
        return *this;
    }
    virtual OList<T>& appendChained(T* element) {
        add(element);
        return *this;
    }
    // Moves the cursor on and copies the element it reaches into target with
    // T's assignment; target is untouched at the end of the list.
    virtual OList<T>& extractNext(T& target) {
        if (T* element = next())
            target = *element;
        return *this;
    }
    virtual OList<T>& advance() {
        next();
        return *this;
    }

    // Walk the nodes without touching the cursor.
    virtual void forEachConst(ConstFunction function) const {
        for (OListNode* node = head; node; node = node->next)
            function(static_cast<const T*>(node->element));
    }
    virtual void forEachConst(OConstIterator<T>& iterator) const {
        for (OListNode* node = head; node; node = node->next)
            iterator.visit(static_cast<const T*>(node->element));
    }
    // Walk with the list's own cursor, which ends on the last node.
    virtual void forEach(Function function) {
        for (T* element = first(); element; element = next())
            function(element);
    }
    virtual void forEach(OIterator<T>& iterator) {
        for (T* element = first(); element; element = next())
            iterator.visit(element);
    }
};
