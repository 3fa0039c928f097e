/*
 * Tests of the array list and the component list passes: how capacity grows, which reads are
 * fatal, how removal orders the items, and in what order an owning list destroys them. They also
 * check that ExecuteAll reads the item count once. Tracked appends its id to destroyedLog when it
 * is destroyed, which lets a test see which items a list deleted and in what order.
 */
#include <vector>

#include "test_classes.h"

using namespace kx;

namespace {

// Null outside the destruction test, so Tracked objects destroyed anywhere else log nothing.
std::vector<int>* destroyedLog = nullptr;

struct Tracked : KObject {
  int id;
  explicit Tracked(int i) : id(i) {}
  ~Tracked() override {
    if (destroyedLog) destroyedLog->push_back(id);
  }
};

}  // namespace

TEST(ArrayList, CapacityGrowsInTheDocumentedSteps) {
  struct Step { int adds; int capacity; };
  // Capacity is 4 for up to 4 items and grows by 4 to 12. After that it grows by 16 to 28, 44, 60
  // and 76, and then to 95 and 118.
  const Step steps[] = {{1, 4}, {4, 4}, {5, 8}, {9, 12}, {13, 28}, {29, 44}, {45, 60}, {61, 76}, {77, 95}, {96, 118}};
  for (const Step& s : steps) {
    // A list made with true holds plain references: the clearing test below shows it destroys
    // nothing. That is why null items are fine here.
    TKArrayList list(true);
    for (int i = 0; i < s.adds; i++) list.Add(nullptr);
    EXPECT_EQ(list.Capacity, s.capacity) << s.adds << " items";
    EXPECT_EQ(list.Count, s.adds);
  }
}

TEST(ArrayList, CheckedReadsAreFatalOutsideTheItems) {
  TKArrayList list(true);
  EXPECT_FATAL(list.GetItem(0), "KArrayList bad index");
  EXPECT_FATAL(list.Last(), "KArrayList bad index");
  EXPECT_FATAL(list.Pop(), "KArrayList bad index");
  list.Add(&list);
  EXPECT_EQ(list.GetItem(0), &list);
  EXPECT_FATAL(list.GetItem(-1), "KArrayList bad index");
  EXPECT_FATAL(list.GetItem(1), "KArrayList bad index");
}

TEST(ArrayList, RemovalKeepsOrderSwapRemoveDoesNot) {
  int a, b, c, d;
  TKArrayList list(true);
  for (int* p : {&a, &b, &c, &d}) list.Add(p);
  list.RemoveAt(1);
  EXPECT_EQ(list.GetItem(1), &c);
  EXPECT_EQ(list.GetItem(2), &d);
  list.SwapRemove(0);  // last moves into the hole
  EXPECT_EQ(list.Count, 2);
  EXPECT_EQ(list.GetItem(0), &d);
  EXPECT_EQ(list.GetItem(1), &c);
  list.SwapRemove(1);  // removing the last moves nothing
  EXPECT_EQ(list.Count, 1);
  EXPECT_EQ(list.GetItem(0), &d);
  EXPECT_EQ(list.IndexOf(&a), -1);
}

TEST(ArrayList, OwningListDestroysFromLastToFirst) {
  std::vector<int> log;
  destroyedLog = &log;
  {
    TKArrayList list;
    for (int i = 0; i < 3; i++) list.Add(new Tracked(i));
    // Remove on an owning list destroys the item it removes, so id 1 is logged at once.
    list.Remove(list.GetItem(1));
    EXPECT_EQ(log, std::vector<int>({1}));
    // Clear destroys from last to first: 2 and then 0.
    list.Clear();
    EXPECT_EQ(log, std::vector<int>({1, 2, 0}));
    // Left in the list on purpose, so the list's destructor is seen destroying it.
    list.Add(new Tracked(7));
  }
  EXPECT_EQ(log, std::vector<int>({1, 2, 0, 7}));
  TKArrayList refs(true);
  Tracked kept(9);
  refs.Add(&kept);
  // A reference list's Clear leaves kept alive, so the log stays at four entries.
  refs.Clear();
  EXPECT_EQ(log.size(), 4u);
  destroyedLog = nullptr;
}

TEST_F(CoreTest, ExecuteAllRunsCommandsUpdatesOthersAndReadsCountOnce) {
  TTestAll* owner = CreateComponent<TTestAll>();
  TKComponentList* list = owner->List;
  TTestAll* first = CreateComponent<TTestAll>(list);
  // The first command appends a new item during the pass. That item stays unexecuted, which shows
  // the pass read Count once, before it started.
  first->onExecute = [](TTestAll* self) { CreateComponent<TTestAll>(self->OwnerList); };
  TTestAll* second = CreateComponent<TTestAll>(list);
  list->ExecuteAll();
  ASSERT_EQ(list->Count, 3);
  EXPECT_EQ(first->executed, 1);
  EXPECT_EQ(second->executed, 1);
  EXPECT_EQ(list->At<TTestAll>(2)->executed, 0);  // appended during the pass
  first->onExecute = nullptr;
  list->UpdateAll();  // an update pass executes nothing
  EXPECT_EQ(first->executed, 1);
  delete owner;
}
