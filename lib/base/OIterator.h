#pragma once
// Visitors for OList<T>::forEach and forEachConst: derive, implement visit,
// and pass an instance. The list calls visit once per element, in list order.

#include "lib/base/PXTObject.h"

template <class T> class OIterator : public PXTObject {
public:
    const char* className() const override { return "OIterator<T>"; }
    virtual void visit(T* element) = 0;
};

template <class T> class OConstIterator : public PXTObject {
public:
    const char* className() const override { return "OConstIterator<T>"; }
    virtual void visit(const T* element) = 0;
};
