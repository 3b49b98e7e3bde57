// The shared lists and texts of the page records, held against a model that copies everything.
#include "workspace_model/CowList.h"
#include "workspace_model/Layout.h"
#include "workspace_model/SharedText.h"

#include <gtest/gtest.h>

#include <random>

using namespace kestrilo;

namespace {

// One copy taken in the random run, with what it has to look like for the rest of that run.
struct Copy {
    CowList<Annotation> list;
    std::vector<std::optional<std::string>> model;  // the ids the copy held when taken
    // Read from the source list right after the copy is taken, so the later check against the
    // copy's own storageId also shows that copying keeps the identity.
    const void* storage;
    size_t size;
};

// Iterates through a const reference, so building the ids counts as reading and leaves the sharing
// between lists as it was.
std::vector<std::optional<std::string>> modelIdsOf(const CowList<Annotation>& list) {
    std::vector<std::optional<std::string>> ids;
    for (const Annotation& a : list) ids.push_back(a.id);
    return ids;
}

// The random test feeds this from one rising counter, so a new id differs from every earlier one
// and a write that went missing or hit the wrong element shows up in the id comparison.
Annotation named(int n) {
    Annotation a;
    a.id = "a" + std::to_string(n);
    return a;
}

}  // namespace

// Random writes on a list, with copies taken along the way: no copy ever changes, and a list's
// identity differs from a copy's exactly when the list was written after the copy.
TEST(CowList, CopiesNeverChangeAndIdentityFollowsWrites) {
    for (unsigned seed = 1; seed <= 20; ++seed) {
        SCOPED_TRACE(seed);
        // The standard fixes the output of mt19937 for a seed, and the plain % keeps it so; a
        // failing seed printed by the trace therefore repeats the same steps.
        std::mt19937 random(seed);
        CowList<Annotation> list;
        std::vector<std::optional<std::string>> model;
        std::vector<Copy> copies;
        std::vector<bool> writtenSince;
        int next = 0;
        for (int step = 0; step < 400; ++step) {
            const int op = static_cast<int>(random() % 7);
            bool wrote = true;
            switch (op) {
            case 0:
                list.push_back(named(++next));
                model.push_back("a" + std::to_string(next));
                break;
            case 1:
                // On an empty list there is no index to pick, and % 0 is undefined, so the step
                // turns into a read and must not mark the copies as written.
                if (model.empty()) { wrote = false; break; }
                {
                    const size_t i = random() % model.size();
                    list.mut(i).id = "m" + std::to_string(++next);
                    model[i] = "m" + std::to_string(next);
                }
                break;
            case 2:
                if (model.empty()) { wrote = false; break; }
                {
                    const size_t i = random() % model.size();
                    list.erase(i);
                    model.erase(model.begin() + static_cast<std::ptrdiff_t>(i));
                }
                break;
            case 3:
                // A new copy starts as unwritten: it shares its storage with the list until the
                // next write to the list.
                copies.push_back({list, model, list.storageId(), list.size()});
                writtenSince.push_back(false);
                wrote = false;
                break;
            case 4: {  // reads, through a const view, are no writes
                const CowList<Annotation>& view = list;
                size_t n = 0;
                for (const Annotation& a : view) n += a.id ? 1 : 0;
                EXPECT_EQ(n, model.size());
                wrote = false;
                break;
            }
            case 5:
                if (copies.empty()) { wrote = false; break; }
                {  // go back to an older copy, as undo does
                    const size_t c = random() % copies.size();
                    list = copies[c].list;
                    model = copies[c].model;
                    wrote = false;
                    // The flags cannot simply be cleared here. Copies taken with no write between
                    // them share one storage, so going back to one makes the list equal in
                    // identity to all of that set and different from the others.
                    for (size_t k = 0; k < writtenSince.size(); ++k) writtenSince[k] = !copies[k].list.sameStorage(list);
                }
                break;
            default:
                if (model.empty()) { wrote = false; break; }
                {  // replace a whole element
                    const size_t i = random() % model.size();
                    list.set(i, named(++next));
                    model[i] = "a" + std::to_string(next);
                }
                break;
            }
            // A write separates the list from all copies taken so far, also from those that
            // already differed.
            if (wrote)
                for (size_t k = 0; k < writtenSince.size(); ++k) writtenSince[k] = true;
            ASSERT_EQ(modelIdsOf(list), model);
            // Every copy is checked after every step, not only the newest, so a write that leaks
            // into an old copy is caught at the step that made it.
            for (size_t k = 0; k < copies.size(); ++k) {
                ASSERT_EQ(modelIdsOf(copies[k].list), copies[k].model) << "copy " << k << " changed";
                ASSERT_EQ(copies[k].list.storageId(), copies[k].storage);
                const bool same = copies[k].list.sameStorage(list);
                // Two empty lists are left out, since their identity says nothing about writes: a
                // push followed by an erase leaves the list empty again although it was written.
                const bool bothEmpty = copies[k].list.empty() && list.empty();
                if (!bothEmpty) {
                    ASSERT_EQ(same, !writtenSince[k]) << "copy " << k << " at step " << step;
                }
            }
        }
    }
}

TEST(CowList, WritingOneElementCopiesThatElementOnly) {
    CowList<Annotation> list{named(1), named(2), named(3)};
    const CowList<Annotation> copy = list;
    // Up to here both lists share one storage. This write gives list a storage of its own and a
    // new element 1, while elements 0 and 2 stay common to both.
    list.mut(1).x = 5;
    EXPECT_FALSE(list.sameStorage(copy));
    EXPECT_TRUE(list.sharesElement(0, copy, 0));
    EXPECT_FALSE(list.sharesElement(1, copy, 1));
    EXPECT_TRUE(list.sharesElement(2, copy, 2));
    EXPECT_EQ(copy[1].x, std::nullopt);
    // A list nobody else holds is written in place.
    const void* before = list.storageId();
    // After the earlier write list is the sole holder of its storage, so the identity stays.
    // Element 0 itself is still shared with copy at this point; only the list around it is not.
    list.mut(0).x = 1;
    EXPECT_EQ(list.storageId(), before);
}

TEST(CowList, PresenceIsKeptApartFromEmptiness) {
    Layout page;
    EXPECT_FALSE(page.items.isPresent());
    EXPECT_TRUE(page.items.empty());
    // Setting an empty vector is enough to make the list present, and the round trips below show
    // that both states survive encoding: a page without the field does not come back with an empty
    // list.
    page.setItemsv(std::vector<PlotItem>{});
    EXPECT_TRUE(page.items.isPresent());
    EXPECT_EQ(Layout::decode(page.encode()).items.isPresent(), true);
    EXPECT_EQ(Layout::decode(Layout().encode()).items.isPresent(), false);
}

TEST(SharedText, CopiesShareTheBytesAndCompareByPointerFirst) {
    Annotation image;
    // 50u << 20 is 52,428,800 characters, large enough that a copy per annotation would be felt at
    // once.
    image.dataUrl = "data:image/png;base64," + std::string(50u << 20, 'A');
    const Annotation copy = image;
    ASSERT_TRUE(copy.dataUrl->sharesStorageWith(*image.dataUrl));
    EXPECT_EQ(copy.dataUrl->data(), image.dataUrl->data()) << "a copy allocates no second 50 MB block";
    EXPECT_TRUE(copy == image);
    Annotation other = image;
    // Building a new string from the bytes forces a second block, so the equality below can no
    // longer be settled by the pointer and has to compare the contents.
    other.dataUrl = std::string(image.dataUrl->str());
    EXPECT_FALSE(other.dataUrl->sharesStorageWith(*image.dataUrl));
    EXPECT_TRUE(other == image) << "equal texts in separate storage are still equal";
}
