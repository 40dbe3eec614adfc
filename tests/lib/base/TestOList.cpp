/*
 * Checks a doubly linked list with a built-in cursor, in its sharing form, which stores the
 * caller's pointers, and its owning form, which stores copies. Helpers walk the nodes directly, so
 * looking at the contents leaves the cursor where the test put it. Several tests place the cursor
 * first and then check whether an operation moved it. Ownership is checked by counting
 * destructions, and the string list built on the same class is tested last.
 */
#include "lib/base/List.h"
#include "lib/base/OList.h"

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// An element that counts its destructions, so ownership mistakes show up as
// wrong counts (and double deletes under the sanitizer build).
struct Item : PXTObject {
    explicit Item(int value, int* deaths = nullptr) : value(value), deaths(deaths) {}
    // A copy takes the counter's address along, so the death of a copy made by an owning list
    // counts in the same place.
    Item(const Item&) = default;
    Item& operator=(const Item&) = default;
    ~Item() override {
        if (deaths)
            ++*deaths;
    }
    int value;
    int* deaths;
};

// The element values from head to tail, walking the nodes (never the cursor).
std::vector<int> values(const OList<Item>& list) {
    std::vector<int> out;
    for (OListNode* n = list.firstNode(); n; n = n->next)
        out.push_back(static_cast<Item*>(n->element)->value);
    return out;
}

// The links must agree in both directions and with the count.
void expectConsistent(const OList<Item>& list) {
    ULONG n = 0;
    // Starts as null, so the first node must have no predecessor. In an empty list it is still
    // null at the end, as the last node must be.
    OListNode* prev = nullptr;
    for (OListNode* node = list.firstNode(); node; node = node->next) {
        EXPECT_EQ(node->prev, prev);
        EXPECT_NE(node->element, nullptr);
        prev = node;
        ++n;
    }
    EXPECT_EQ(list.lastNode(), prev);
    EXPECT_EQ(list.count(), n);
    EXPECT_EQ(list.isEmpty(), n == 0);
}

class ThreeItems : public ::testing::Test {
protected:
    Item a{1}, b{2}, c{3};
    // Not owning, because the elements are members of the fixture and must never be deleted by the
    // list.
    OList<Item> list{FALSE};
    void SetUp() override {
        list.addLast(&a);
        list.addLast(&b);
        list.addLast(&c);
    }
};

TEST(OListCursor, EmptyList) {
    OList<Item> list(FALSE);
    EXPECT_EQ(list.first(), nullptr);
    EXPECT_EQ(list.last(), nullptr);
    EXPECT_EQ(list.next(), nullptr);
    EXPECT_EQ(list.prev(), nullptr);
    EXPECT_EQ(list.elementAt(1), nullptr);
    EXPECT_EQ(list.currentNode(), nullptr);
    list.rewind();
    EXPECT_EQ(list.currentNode(), nullptr);
    EXPECT_TRUE(list.isEmpty());
    EXPECT_FALSE(list.ownsElements());
    EXPECT_STREQ(list.className(), "OList<T>");
}

TEST(OListCursor, NextAndPrevStayAtTheEnds) {
    Item a{1}, b{2};
    OList<Item> list(FALSE);
    list.addLast(&a);
    list.addLast(&b);
    EXPECT_EQ(list.first(), &a);
    EXPECT_EQ(list.next(), &b);
    EXPECT_EQ(list.next(), nullptr);
    // The null from next() does not mean the cursor has left the list: it is still on b, so prev()
    // goes to a and not back to b.
    EXPECT_EQ(list.currentNode()->element, &b);
    EXPECT_EQ(list.prev(), &a);
    EXPECT_EQ(list.prev(), nullptr);
    EXPECT_EQ(list.currentNode()->element, &a);
    EXPECT_EQ(list.last(), &b);
}

TEST(OListCursor, AddFirstIntoEmptyListLeavesNoCursor) {
    Item a{1}, b{2};
    OList<Item> list(FALSE);
    list.addFirst(&a);
    EXPECT_EQ(list.count(), 1u);
    // addFirst leaves the cursor unset even when the list was empty, so next() and prev() give
    // null until rewind(). addLast into an empty list does set it, as the second half shows.
    EXPECT_EQ(list.currentNode(), nullptr);
    EXPECT_EQ(list.next(), nullptr);
    EXPECT_EQ(list.prev(), nullptr);
    list.rewind();
    EXPECT_EQ(list.currentNode()->element, &a);

    OList<Item> other(FALSE);
    other.addLast(&a);
    EXPECT_EQ(other.currentNode()->element, &a);
    other.addLast(&b); // cursor stays on the first
    EXPECT_EQ(other.currentNode()->element, &a);
}

TEST_F(ThreeItems, ElementAt) {
    // Puts the cursor on c, away from the front, so a move by the calls below would be seen.
    list.last();
    // Positions count from 1, so 0 is already outside.
    EXPECT_EQ(list.elementAt(0), nullptr);
    EXPECT_EQ(list.elementAt(-1), nullptr);
    EXPECT_EQ(list.elementAt(1), &a);
    EXPECT_EQ(list.currentNode()->element, &c); // index 1 does not move it
    EXPECT_EQ(list.elementAt(2), &b);
    EXPECT_EQ(list.currentNode()->element, &b);
    EXPECT_EQ(list.elementAt(5), nullptr);
    // A position beyond the end gives null, yet the walk leaves the cursor on the last node.
    EXPECT_EQ(list.currentNode()->element, &c);
}

TEST_F(ThreeItems, FindNeverMovesTheCursor) {
    Item stranger{9};
    list.addLast(&a); // a twice: at the front and at the back
    list.elementAt(2);
    EXPECT_EQ(list.find(&c), &c);
    // Both ends hold the same pointer, so the element cannot tell which node was found. The two
    // node searches below can.
    EXPECT_EQ(list.findFromLast(&a), &a);
    EXPECT_EQ(list.findNode(&a), list.firstNode());
    EXPECT_EQ(list.findNodeFromLast(&a), list.lastNode());
    EXPECT_EQ(list.find(&stranger), nullptr);
    EXPECT_EQ(list.findNode(static_cast<Item*>(nullptr)), nullptr);
    EXPECT_EQ(list.currentNode()->element, &b);
}

TEST_F(ThreeItems, Insertions) {
    Item d{4}, e{5}, f{6}, g{7}, h{8}, stranger{9};
    list.elementAt(2);
    list.insertAfter(&a, &d);          // in the middle
    list.insertAfter(&c, &e);          // after the last: appended
    list.insertAfter(&stranger, &f);   // unknown position: appended
    list.insertAfter(nullptr, &g);     // no position: in front
    list.insertAfterNode(nullptr, &h); // no node: in front
    list.insertAfter(&a, static_cast<Item*>(nullptr));
    list.addLast(static_cast<Item*>(nullptr)); // null is never stored
    list.addFirst(static_cast<Item*>(nullptr));
    // From 1 2 3 the steps give 1 4 2 3, then 5 and 6 at the back, then 7 and finally 8 in front.
    // The three null insertions add nothing.
    EXPECT_EQ(values(list), (std::vector<int>{8, 7, 1, 4, 2, 3, 5, 6}));
    EXPECT_EQ(list.currentNode()->element, &b);
    expectConsistent(list);

    OList<Item> empty(FALSE);
    // The position is unknown in an empty list, so the element is simply put in.
    empty.insertAfter(&a, &d);
    EXPECT_EQ(values(empty), std::vector<int>{4});
    EXPECT_EQ(empty.currentNode(), nullptr); // it went in through addFirst
}

TEST(OListRemove, MovesTheCursorOffTheNode) {
    struct Case {
        // The cursor's place before and after the removal, both counted in values 1 to 3, which
        // match the original positions.
        int cursorAt; // 1-based positions
        int removed;
        int cursorAfter;
        std::vector<int> left;
    } cases[] = {
        {2, 2, 1, {1, 3}},
        {1, 1, 2, {2, 3}}, // no previous node: the next one
        {3, 3, 2, {1, 2}},
        {3, 1, 3, {2, 3}}, // elsewhere: the cursor stays
    };
    for (const Case& c : cases) {
        Item items[] = {Item(1), Item(2), Item(3)};
        OList<Item> list(FALSE);
        for (Item& item : items)
            list.addLast(&item);
        // Only first() and next() place the cursor, so the setup does not depend on elementAt.
        list.first();
        for (int i = 1; i < c.cursorAt; ++i)
            list.next();
        // In the first row the cursor is on 2 and 2 is removed, so it falls back to 1.
        list.remove(&items[c.removed - 1]);
        EXPECT_EQ(values(list), c.left);
        ASSERT_NE(list.currentNode(), nullptr);
        EXPECT_EQ(static_cast<Item*>(list.currentNode()->element)->value, c.cursorAfter);
        expectConsistent(list);
    }
}

TEST(OListRemove, OnlyTheFrontMostDuplicateGoes) {
    Item a{1}, b{2};
    OList<Item> list(FALSE);
    list.addLast(&a);
    list.addLast(&b);
    list.addLast(&a);
    list.remove(&a);
    // The 1 that is left is the one from the back; had the rear node gone, the order would be 1,
    // 2.
    EXPECT_EQ(values(list), (std::vector<int>{2, 1}));
    list.remove(&b);
    list.remove(&a);
    EXPECT_EQ(list.count(), 0u);
    EXPECT_EQ(list.firstNode(), nullptr);
    EXPECT_EQ(list.lastNode(), nullptr);
    EXPECT_EQ(list.currentNode(), nullptr);
    list.remove(&a); // on an empty list: nothing
    expectConsistent(list);
}

TEST(OListOwnership, WhoDeletesWhat) {
    struct Case {
        const char* name;
        BOOL owning;
        // Each action deletes the list itself, so the list must not be touched after the call.
        void (*act)(OList<Item>*);
        int deathsByList;      // destructions the list caused
        bool originalsDeleted; // the caller's own items among them
    } cases[] = {
        {"destroy non-owning", FALSE, [](OList<Item>* l) { delete l; }, 0, false},
        // An owning list holds copies: they die once each, the originals live on.
        {"destroy owning", TRUE, [](OList<Item>* l) { delete l; }, 3, false},
        {"deleteAll non-owning", FALSE,
         [](OList<Item>* l) {
             l->deleteAll();
             EXPECT_EQ(l->count(), 0u);
             EXPECT_EQ(l->currentNode(), nullptr);
             delete l;
         },
         3, true},
        {"removeAll owning", TRUE,
         [](OList<Item>* l) {
             // The copies are left alone, and so become the caller's to delete.
             std::vector<Item*> copies;
             // The addresses must be collected before removeAll(), which drops the nodes but
             // leaves the copies alive with no other pointer to them.
             for (OListNode* n = l->firstNode(); n; n = n->next)
                 copies.push_back(static_cast<Item*>(n->element));
             l->removeAll();
             EXPECT_EQ(l->count(), 0u);
             delete l;
             for (Item* copy : copies) {
                 // The counter is detached first, so these deletions by the test are not charged
                 // to the list.
                 copy->deaths = nullptr;
                 delete copy;
             }
         },
         0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int deaths = 0;
        std::vector<Item*> originals;
        auto* list = new OList<Item>(c.owning);
        for (int i = 1; i <= 3; ++i) {
            // On the heap, because deleteAll() on a sharing list deletes the caller's own items.
            originals.push_back(new Item(i, &deaths));
            list->add(originals.back());
        }
        EXPECT_EQ(list->count(), 3u);
        // The search goes by address, so an owning list, which holds copies, does not find the
        // original.
        EXPECT_EQ(list->find(originals[0]) != nullptr, !c.owning);
        c.act(list);
        EXPECT_EQ(deaths, c.deathsByList);
        if (!c.originalsDeleted) {
            for (Item* item : originals)
                delete item;
            // Exactly three more deaths show that the originals were still alive and that none had
            // been deleted by the list.
            EXPECT_EQ(deaths, c.deathsByList + 3);
        }
    }
}

TEST(OListOwnership, RemoveAndDeleteDeletesEvenAStranger) {
    int deaths = 0;
    Item kept(1);
    OList<Item> list(FALSE);
    list.addLast(&kept);
    // This item was never in the list, and it is deleted all the same.
    list.removeAndDelete(new Item(2, &deaths));
    EXPECT_EQ(deaths, 1);
    auto* member = new Item(3, &deaths);
    list.addLast(member);
    list.removeAndDelete(member);
    EXPECT_EQ(deaths, 2);
    // Only the stack item is left; passing it to removeAndDelete would delete memory that was
    // never on the heap.
    EXPECT_EQ(values(list), std::vector<int>{1});
}

TEST(OListOwnership, OwningAddStoresACopy) {
    Item e(7);
    OList<Item> list(TRUE);
    list.add(&e);
    // The null adds nothing and the chain goes on, so with the add before it three copies are
    // stored.
    list.appendIfAny(nullptr).appendChained(&e).appendIfAny(&e);
    e.value = 8;
    // The original was changed to 8 after the copies were made, and they still read 7.
    EXPECT_EQ(values(list), (std::vector<int>{7, 7, 7}));
    list.add(nullptr);
    EXPECT_EQ(list.count(), 3u);
}

TEST(OListCopy, CopyConstruction) {
    Item a(1), b(2);
    OList<Item> source(FALSE);
    source.addLast(&a);
    source.addLast(&b);
    // Puts the source's cursor at the front, so its move during the copying can be seen.
    source.first();

    OList<Item> shared(source, FALSE);
    EXPECT_EQ(shared.first(), &a);
    // Copying walks the source with its own cursor and leaves it on the last node, so code that
    // needs the position must set it again.
    EXPECT_EQ(source.currentNode(), source.lastNode());

    OList<Item> copied(source, TRUE);
    EXPECT_EQ(values(copied), (std::vector<int>{1, 2}));
    // The owning copy holds new elements with equal values, while the sharing one above has the
    // same pointers.
    EXPECT_NE(copied.first(), &a);
}

TEST_F(ThreeItems, ExtractNextAndAdvance) {
    Item target(0);
    list.first();
    // Steps to the next element and copies its value into target: from a to b, hence 2.
    list.extractNext(target);
    EXPECT_EQ(target.value, 2);
    EXPECT_NE(&target, &b);
    // advance() goes on to c, so there is no next element. The target is left as it was, and
    // callers cannot tell that from a successful read by the target alone.
    list.advance().extractNext(target); // already at the end: target kept
    EXPECT_EQ(target.value, 2);
    EXPECT_EQ(list.currentNode()->element, &c);
}

struct Sum : OIterator<Item> {
    int total = 0;
    void visit(Item* element) override { total += element->value; }
};

struct ConstSum : OConstIterator<Item> {
    int total = 0;
    void visit(const Item* element) override { total += element->value; }
};

// At namespace scope because the lambdas below capture nothing and so could not reach a local
// total.
int functionTotal = 0;

TEST_F(ThreeItems, ForEachMovesTheCursorForEachConstDoesNot) {
    // A cursor in the middle shows both that the const walk covers the whole list and that it
    // leaves the cursor alone.
    list.elementAt(2);
    ConstSum constSum;
    list.forEachConst(constSum);
    functionTotal = 0;
    list.forEachConst([](const Item* e) { functionTotal += e->value; });
    EXPECT_EQ(constSum.total, 6);
    EXPECT_EQ(functionTotal, 6);
    EXPECT_EQ(list.currentNode()->element, &b);

    Sum sum;
    // Sets the cursor to the front, so the full sum of 6 does not depend on where forEach starts.
    list.first();
    list.forEach(sum);
    EXPECT_EQ(sum.total, 6);
    EXPECT_EQ(list.currentNode()->element, &c);
    functionTotal = 0;
    list.first();
    list.forEach([](Item* e) { functionTotal += e->value; });
    EXPECT_EQ(functionTotal, 6);
    EXPECT_EQ(list.currentNode()->element, &c);
    EXPECT_STREQ(sum.className(), "OIterator<T>");
    EXPECT_STREQ(constSum.className(), "OConstIterator<T>");
}

TEST(StringList, OwnsCopiesAndPrints) {
    List<OString> names;
    EXPECT_TRUE(names.ownsElements());
    EXPECT_STREQ(names.className(), "List<OString>");
    OString mine("two");
    names.add("one");
    // Null elements are skipped in a chain, so only "two" is added here.
    names.appendChained(&mine).appendIfAny(nullptr).appendChained(nullptr);
    names.add(static_cast<const char*>(nullptr)); // a string without text
    names.add("");
    mine.setText("changed");
    // Four strings: "one", "two", the one without text and the empty one. A null text is stored as
    // an element, unlike a null element.
    EXPECT_EQ(names.count(), 4u);
    // The search may find the stored copy with the same text, but never the caller's own object.
    EXPECT_NE(names.find(&mine), &mine);

    std::ostringstream captured;
    std::streambuf* old = std::cout.rdbuf(captured.rdbuf());
    names.printAll();
    std::cout.rdbuf(old);
    // Four strings give three lines: of the string without text and the empty one, only one
    // produces a line.
    EXPECT_EQ(captured.str(), "one\ntwo\n\n");

    OString target;
    names.first();
    names.extractNext(target);
    // Still "two", although the original was changed after it had been added.
    EXPECT_STREQ(target.getText(), "two");
}

} // namespace
