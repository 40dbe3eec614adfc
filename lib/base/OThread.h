#pragma once
// Work on a thread of its own: a member function of an object (dispatched
// virtually when it is virtual), or a plain function with one untyped
// argument. Construction never starts the thread.
//
// The object and the argument must outlive the thread; the thread object's
// destructor ends a thread that still runs.

#include "lib/base/OThreadBase.h"

template <class T> class OThread : public OThreadBase {
public:
    using Member = int (T::*)();
    using Function = int (*)(void*);

    OThread(T* object, Member member, ULONG stackSize, BOOL pmQueue)
        : OThreadBase(stackSize, pmQueue), member(member), object(object), function(nullptr),
          argument(nullptr) {}
    OThread(Function function, ULONG stackSize, BOOL pmQueue, void* argument)
        : OThreadBase(stackSize, pmQueue), member(nullptr), object(nullptr), function(function),
          argument(argument) {}

    ~OThread() override { endThread(); }

    const char* className() const override { return "OThread<T>"; }

protected:
    // A function wins over an object; with neither the thread does nothing.
    int run() override {
        if (function)
            return function(argument);
        if (!object || !member)
            return 0;
        return (object->*member)();
    }

    Member member;
    T* object;
    Function function;
    void* argument;
};
