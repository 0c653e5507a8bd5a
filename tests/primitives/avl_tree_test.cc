/*
 * Exercises an AVL tree of heap-allocated ints through its insert, find, remove, clear and
 * iterator calls. The fixture gives the tree a free callback that logs each released pointer in
 * two containers, reached through globals because the callback receives nothing but the data.
 * Tests then compare that log, the in-order walk and a recursive check of the balances with the
 * expected state. Data that a call hands back or refuses belongs to the test, which frees it
 * itself; what is still in the tree is released in TearDown.
 */
#include "primitives/avl_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <vector>

namespace apkscan {
namespace {

// Elements are heap ints; the free callback records every pointer it gets.
std::map<void*, int>* g_freed = nullptr;
std::vector<int>* g_freedOrder = nullptr;

// The searched key comes first and the stored element second. Comparing instead of subtracting
// avoids overflow for ints far apart.
int32_t CompareInts(const void* key, const void* data) {
  const int a = *static_cast<const int*>(key);
  const int b = *static_cast<const int*>(data);
  return a < b ? -1 : (a > b ? 1 : 0);
}

// A compare callback whose key is a long long, not an element.
int32_t CompareLongKey(const void* key, const void* data) {
  const long long a = *static_cast<const long long*>(key);
  const int b = *static_cast<const int*>(data);
  return a < b ? -1 : (a > b ? 1 : 0);
}

// The value is read for the order log before the memory goes. The globals may be null, in which
// case the data is just freed.
void FreeInt(void* data) {
  if (g_freed != nullptr) ++(*g_freed)[data];
  if (g_freedOrder != nullptr) g_freedOrder->push_back(*static_cast<int*>(data));
  std::free(data);
}

// Uses malloc because FreeInt and the tests release with free().
int* NewInt(int v) {
  int* p = static_cast<int*>(std::malloc(sizeof(int)));
  *p = v;
  return p;
}

class AvlTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must precede the first insertion, since a duplicate already calls FreeInt, which logs
    // through these pointers.
    g_freed = &freed;
    g_freedOrder = &freedOrder;
    AvlInit(&tree, CompareInts, FreeInt);
  }
  void TearDown() override {
    // Releases what the test left in the tree while the logs still exist. A test must therefore
    // not free data that is still in the tree. The globals are then reset so that no later
    // callback reaches a destroyed fixture.
    AvlClearFree(&tree);
    g_freed = nullptr;
    g_freedOrder = nullptr;
  }

  // A failed ASSERT leaves this helper but not the calling test, which goes on with its next line.
  void Insert(int v) { ASSERT_EQ(AvlInsert(&tree, NewInt(v)), kAvlOk); }

  // Collects the keys in iteration order and checks at each stop that the iterator's path stays
  // within its fixed stack.
  std::vector<int> Walk() const {
    std::vector<int> out;
    AvlIterator it;
    for (AvlIterBegin(&tree, &it); !AvlIterAtEnd(&it); AvlIterNext(&it)) {
      EXPECT_LE(it.depth, kAvlStackDepth);
      out.push_back(*static_cast<int*>(AvlIterGet(&it)));
    }
    return out;
  }

  // Height of the subtree; checks every stored balance against the real
  // height difference, the order of the keys and the node count.
  int CheckNode(const AvlNode* n, const int* low, const int* high, int* nodes) const {
    // An empty subtree has height 0, so a leaf has height 1 and balance 0.
    if (n == nullptr) return 0;
    ++*nodes;
    const int v = *static_cast<const int*>(n->data);
    // A null bound means no limit on that side. The strict comparisons also catch equal keys.
    if (low != nullptr) {
      EXPECT_LT(*low, v);
    }
    if (high != nullptr) {
      EXPECT_LT(v, *high);
    }
    // The node's key becomes the upper bound on its left and the lower bound on its right. Each
    // key is thus checked against all its ancestors, which finds misplaced nodes that a comparison
    // with the parent alone would miss.
    const int hl = CheckNode(n->left, low, &v, nodes);
    const int hr = CheckNode(n->right, &v, high, nodes);
    // Balance is right height minus left height: +1 is right-heavy, -1 left-heavy.
    EXPECT_EQ(n->balance, hr - hl) << "at " << v;
    EXPECT_LE(std::abs(hr - hl), 1) << "at " << v;
    return 1 + std::max(hl, hr);
  }

  // Returns the height, so callers can also bound it. The nodes reached from the root must match
  // the stored count, which shows a node lost in a rotation.
  int CheckTree() const {
    int nodes = 0;
    const int height = CheckNode(tree.root, nullptr, nullptr, &nodes);
    EXPECT_EQ(nodes, tree.count);
    EXPECT_EQ(AvlCount(&tree), tree.count);
    return height;
  }

  AvlTree tree;
  std::map<void*, int> freed;
  std::vector<int> freedOrder;
};

TEST_F(AvlTreeTest, EmptyTree) {
  EXPECT_EQ(tree.root, nullptr);
  EXPECT_EQ(AvlCount(&tree), 0);
  const int key = 5;
  EXPECT_EQ(AvlFind(&tree, &key), nullptr);
  EXPECT_EQ(AvlRemove(&tree, &key), nullptr);
  EXPECT_FALSE(AvlRemoveFree(&tree, &key));
  AvlIterator it;
  AvlIterBegin(&tree, &it);
  EXPECT_TRUE(AvlIterAtEnd(&it));
  AvlIterNext(&it);  // nothing at the end
  EXPECT_TRUE(AvlIterAtEnd(&it));
  // Both ways of clearing must accept a tree that is already empty, and release nothing.
  AvlClearFree(&tree);
  AvlClear(&tree);
  EXPECT_TRUE(freed.empty());
}

TEST_F(AvlTreeTest, AscendingInsertsStayBalanced) {
  for (int i = 1; i <= 1000; ++i) Insert(i);
  EXPECT_EQ(AvlCount(&tree), 1000);
  const int height = CheckTree();
  // 1000 keys need at least 10 levels, as 2^10 - 1 = 1023, so the limit allows one level more.
  EXPECT_LE(height, 11);  // 1.44 log2(1000) is about 14; ascending inserts give a near-perfect tree
  std::vector<int> expected(1000);
  for (int i = 0; i < 1000; ++i) expected[i] = i + 1;
  EXPECT_EQ(Walk(), expected);
  for (int key : {1, 500, 1000}) {
    void* found = AvlFind(&tree, &key);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(*static_cast<int*>(found), key);
  }
  for (int key : {0, 1001, -7}) EXPECT_EQ(AvlFind(&tree, &key), nullptr);
}

TEST_F(AvlTreeTest, DuplicateInsertReleasesTheNewDataOnce) {
  Insert(1);
  Insert(2);
  // The temporary key lives until the end of the full expression, so it is still valid while
  // AvlFind runs.
  int* stored = static_cast<int*>(AvlFind(&tree, &*std::make_unique<int>(2)));
  int* dup = NewInt(2);
  EXPECT_EQ(AvlInsert(&tree, dup), kAvlOk);
  EXPECT_EQ(AvlCount(&tree), 2);
  EXPECT_EQ(freed.size(), 1u);
  // `dup` has been freed by now; its address serves as a map key and is not dereferenced.
  EXPECT_EQ(freed[dup], 1);
  const int key = 2;
  EXPECT_EQ(AvlFind(&tree, &key), stored);  // the first one stays
  CheckTree();
}

// Each case gives an insertion order and the root it must end with. In {50, 30, 70, 20, 40, 35},
// adding 35 below 40 makes 50 too heavy on the left while 30 leans right. A double rotation lifts
// 40 to the root, 35 goes to 30 and 50 keeps only 70.
TEST_F(AvlTreeTest, RotationCasesOnInsertion) {
  struct Case {
    const char* what;
    std::vector<int> keys;
    int root;
  };
  const Case cases[] = {
      {"left-left", {3, 2, 1}, 2},
      {"left-right", {3, 1, 2}, 2},
      {"right-right", {1, 2, 3}, 2},
      {"right-left", {1, 3, 2}, 2},
      {"left-right below the root, grandchild left-heavy", {50, 30, 70, 20, 40, 80, 35}, 50},
      {"left-right at the root, grandchild left-heavy", {50, 30, 70, 20, 40, 35}, 40},
      {"left-right at the root, grandchild right-heavy", {50, 30, 70, 20, 40, 45}, 40},
      {"right-left at the root, grandchild right-heavy", {20, 10, 50, 40, 60, 45}, 40},
      {"right-left at the root, grandchild left-heavy", {20, 10, 50, 40, 60, 35}, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AvlClearFree(&tree);
    for (int k : c.keys) Insert(k);
    CheckTree();
    ASSERT_NE(tree.root, nullptr);
    EXPECT_EQ(*static_cast<int*>(tree.root->data), c.root);
    std::vector<int> sorted = c.keys;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(Walk(), sorted);
  }
}

// Each case removes one key and checks the new root and its balance. In {2, 1, 4, 3, 5}, removing
// 1 leaves 2 with a right side of height 2; one rotation makes 4 the root, with 2 and 3 on the
// left and 5 on the right, so the balance is -1.
TEST_F(AvlTreeTest, RemovalCases) {
  struct Case {
    const char* what;
    std::vector<int> keys;
    int remove;
    int root;
    // This and `root` are not looked at when the removal empties the tree.
    int rootBalance;
  };
  const Case cases[] = {
      // The sibling of the shrunk side is balanced: single rotation, the
      // height is unchanged and the balances become -1/+1.
      {"balanced sibling on the right", {2, 1, 4, 3, 5}, 1, 4, -1},
      {"balanced sibling on the left", {4, 2, 5, 1, 3}, 5, 2, 1},
      {"right-heavy sibling", {2, 1, 3, 4}, 1, 3, 0},
      {"left-right double rotation", {3, 1, 4, 2}, 4, 2, 0},
      {"node with two children", {4, 2, 6, 1, 3, 5, 7}, 4, 3, 0},
      {"root with two children, predecessor has a left child", {5, 2, 8, 1, 4, 9, 3}, 5, 4, 0},
      {"leaf", {2, 1, 3}, 3, 2, -1},
      {"last element", {1}, 1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AvlClearFree(&tree);
    // Has to follow AvlClearFree, which logs the elements of the case before; otherwise the count
    // of one release below would not hold.
    freed.clear();
    for (int k : c.keys) Insert(k);
    CheckTree();
    // Taken before the removal, because afterwards the pointer is good for comparing addresses but
    // not for reading.
    const int* target = static_cast<int*>(AvlFind(&tree, &c.remove));
    ASSERT_NE(target, nullptr);
    EXPECT_TRUE(AvlRemoveFree(&tree, &c.remove));
    // Exactly the removed element's data is released, even when its node
    // stays and takes its predecessor's data.
    ASSERT_EQ(freed.size(), 1u);
    EXPECT_EQ(freed.begin()->first, target);
    CheckTree();
    std::vector<int> expected;
    for (int k : c.keys) {
      if (k != c.remove) expected.push_back(k);
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Walk(), expected);
    if (expected.empty()) {
      EXPECT_EQ(tree.root, nullptr);
    } else {
      EXPECT_EQ(*static_cast<int*>(tree.root->data), c.root);
      EXPECT_EQ(tree.root->balance, c.rootBalance);
    }
    // Removing a missing key must report false and leave the count as it was.
    const int absent = 1000;
    EXPECT_FALSE(AvlRemoveFree(&tree, &absent));
    EXPECT_EQ(AvlCount(&tree), static_cast<int32_t>(expected.size()));
  }
}

// AvlRemove gives the data to the caller without the free callback, here for a node with two
// children. The log must still be empty before the test frees the int itself.
TEST_F(AvlTreeTest, PlainRemovalHandsTheDataBack) {
  for (int k : {4, 2, 6, 1, 3}) Insert(k);
  const int key = 2;
  void* removed = AvlRemove(&tree, &key);
  ASSERT_NE(removed, nullptr);
  EXPECT_EQ(*static_cast<int*>(removed), 2);
  EXPECT_TRUE(freed.empty());
  std::free(removed);
  EXPECT_EQ(AvlRemove(&tree, &key), nullptr);
  EXPECT_EQ(Walk(), (std::vector<int>{1, 3, 4, 6}));
  CheckTree();
}

// The With forms take a key of another type, as long as the given compare orders it the same way
// as the tree's own.
TEST_F(AvlTreeTest, WithVariantsUseTheGivenCompare) {
  for (int k : {10, 20, 30}) Insert(k);
  const long long key20 = 20, key25 = 25, key30 = 30;
  void* found = AvlFindWith(&tree, &key20, CompareLongKey);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(*static_cast<int*>(found), 20);
  EXPECT_EQ(AvlFindWith(&tree, &key25, CompareLongKey), nullptr);
  void* removed = AvlRemoveWith(&tree, &key20, CompareLongKey);
  ASSERT_NE(removed, nullptr);
  std::free(removed);
  EXPECT_TRUE(AvlRemoveFreeWith(&tree, &key30, CompareLongKey));
  // Only 30 is logged: 20 was handed back by AvlRemoveWith and freed by the test.
  EXPECT_EQ(freed.size(), 1u);
  EXPECT_FALSE(AvlRemoveFreeWith(&tree, &key25, CompareLongKey));
  EXPECT_EQ(Walk(), (std::vector<int>{10}));
}

TEST_F(AvlTreeTest, ClearFreeReleasesEachElementOnceInAscendingOrder) {
  std::vector<int> keys;
  for (int i = 0; i < 300; ++i) keys.push_back((i * 7919) % 1009);
  std::set<int> unique(keys.begin(), keys.end());
  for (int k : keys) Insert(k);  // duplicates are released at once
  const size_t duplicates = keys.size() - unique.size();
  EXPECT_EQ(freed.size(), duplicates);
  // Drops what the insertions logged, so the checks below see just the releases made by
  // AvlClearFree.
  freed.clear();
  freedOrder.clear();
  AvlClearFree(&tree);
  EXPECT_EQ(tree.root, nullptr);
  EXPECT_EQ(AvlCount(&tree), 0);
  EXPECT_EQ(freed.size(), unique.size());
  for (const auto& entry : freed) EXPECT_EQ(entry.second, 1);
  // A std::set iterates in ascending order, so this compares the release order as well as the
  // values.
  EXPECT_EQ(freedOrder, std::vector<int>(unique.begin(), unique.end()));
  AvlClearFree(&tree);  // the emptied tree: nothing more
  EXPECT_EQ(freed.size(), unique.size());
}

TEST_F(AvlTreeTest, ClearLeavesTheDataAlone) {
  // Keeps the pointers, since after AvlClear the tree no longer leads to them and the test must
  // free them.
  std::vector<int*> data;
  for (int k = 0; k < 50; ++k) {
    data.push_back(NewInt(k));
    ASSERT_EQ(AvlInsert(&tree, data.back()), kAvlOk);
  }
  AvlClear(&tree);
  EXPECT_EQ(tree.root, nullptr);
  EXPECT_EQ(AvlCount(&tree), 0);
  EXPECT_TRUE(freed.empty());
  for (int* p : data) std::free(p);
}

// Random inserts and removals against std::set: after every step the
// contents agree; at checkpoints every balance is the real height
// difference and the walk is in order; every datum is released exactly once.
TEST_F(AvlTreeTest, RandomOperationsAgainstStdSet) {
  for (uint32_t seed : {1u, 2u, 3u, 12345u}) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    std::set<int> model;
    std::map<void*, int> live;  // data pointer -> key, for the release check
    freed.clear();
    // A small range gives many duplicates and successful removals: with inserts and removals
    // equally frequent, the tree hovers around half the range, about 300 keys. The large range
    // mostly misses and lets the tree grow.
    const int range = seed == 12345u ? 100000 : 600;
    const int steps = 20000;
    int handedBack = 0;
    for (int step = 0; step < steps; ++step) {
      const int key = static_cast<int>(rng() % static_cast<uint32_t>(range));
      // 0 to 4 inserts, 5 to 7 removes and frees, 8 and 9 removes and hands the data back.
      const uint32_t op = rng() % 10;
      if (op < 5) {
        int* p = NewInt(key);
        // Must be asked before the insertion, which releases the new int at once if the key is
        // already there.
        const bool present = model.count(key) != 0;
        ASSERT_EQ(AvlInsert(&tree, p), kAvlOk);
        if (present) {
          ASSERT_EQ(freed[p], 1);  // released at once
          // Expected releases are taken out of the log so that it is empty after each step. It
          // also matters because malloc may give the same address again, whose count must then
          // start from zero.
          freed.erase(p);
        } else {
          model.insert(key);
          live[p] = key;
        }
      } else if (op < 8) {
        void* target = AvlFind(&tree, &key);
        ASSERT_EQ(target != nullptr, model.count(key) != 0);
        EXPECT_EQ(AvlRemoveFree(&tree, &key), target != nullptr);
        if (target != nullptr) {
          ASSERT_EQ(freed[target], 1);
          freed.erase(target);
          live.erase(target);
          model.erase(key);
        }
      } else {
        void* removed = AvlRemove(&tree, &key);
        ASSERT_EQ(removed != nullptr, model.count(key) != 0);
        if (removed != nullptr) {
          EXPECT_EQ(*static_cast<int*>(removed), key);
          live.erase(removed);
          model.erase(key);
          std::free(removed);
          ++handedBack;
        }
      }
      ASSERT_TRUE(freed.empty());
      ASSERT_EQ(AvlCount(&tree), static_cast<int32_t>(model.size()));
      // The full check visits the whole tree, so it runs on every thousandth step and on the last.
      if (step % 1000 == 0 || step == steps - 1) {
        CheckTree();
        ASSERT_EQ(Walk(), std::vector<int>(model.begin(), model.end()));
      }
    }
    EXPECT_GT(handedBack, 0);
    AvlClearFree(&tree);
    // What the model still held must be released by the clear, each element once and nothing else.
    EXPECT_EQ(freed.size(), live.size());
    for (const auto& entry : live) EXPECT_EQ(freed[entry.first], 1);
  }
}

TEST_F(AvlTreeTest, IteratorOverALargeTree) {
  const int n = 200000;
  // 48271 shares no factor with 200000 = 2^6 * 5^5, so no key repeats. The product reaches about
  // 9.65 billion, hence the long long.
  for (long long i = 0; i < n; ++i) Insert(static_cast<int>(i * 48271 % n));  // a permutation of 0..n-1
  const int height = CheckTree();
  EXPECT_LE(height, 26);  // 1.44 log2(200000)
  int expected = 0;
  int maxDepth = 0;
  AvlIterator it;
  for (AvlIterBegin(&tree, &it); !AvlIterAtEnd(&it); AvlIterNext(&it)) {
    maxDepth = std::max(maxDepth, static_cast<int>(it.depth));
    // Counting up from 0 proves order and completeness together, without building a second list.
    ASSERT_EQ(*static_cast<int*>(AvlIterGet(&it)), expected++);
  }
  EXPECT_EQ(expected, n);
  EXPECT_LE(maxDepth, height);
}

// A tree at the size where 32 levels may no longer hold refuses the next
// element, leaving it with the caller.
TEST_F(AvlTreeTest, RefusesAnElementPastTheSupportedSize) {
  Insert(1);
  const int32_t realCount = tree.count;
  // Raising the count by hand reaches the limit without creating that many nodes; the tree still
  // holds one. The real count is put back before the test ends.
  tree.count = kAvlMaxElements;
  int* p = NewInt(2);
  EXPECT_EQ(AvlInsert(&tree, p), kAvlFull);
  EXPECT_TRUE(freed.empty());
  tree.count = realCount;
  EXPECT_EQ(Walk(), std::vector<int>{1});
  // A refused element was not taken over, so the test still owns it.
  std::free(p);
}

// At that size the tree is still within its supported range, so an element
// equal to one present is released and the insertion succeeds, as at any
// other size.
TEST_F(AvlTreeTest, DuplicateAtTheSupportedSizeIsStillReleased) {
  Insert(1);
  const int32_t realCount = tree.count;
  tree.count = kAvlMaxElements;
  int* dup = NewInt(1);
  EXPECT_EQ(AvlInsert(&tree, dup), kAvlOk);
  EXPECT_EQ(freed[dup], 1);
  // A released duplicate does not change the count, even at the limit.
  EXPECT_EQ(tree.count, kAvlMaxElements);
  // Must come before CheckTree, which compares the count with the one node really present.
  tree.count = realCount;
  EXPECT_EQ(Walk(), std::vector<int>{1});
  CheckTree();
}

}  // namespace
}  // namespace apkscan
