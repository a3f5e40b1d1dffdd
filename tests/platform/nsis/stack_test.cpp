/*
 * Tests the plugin stack module through its globals. g_stacktop points at a head pointer that the
 * fixture owns, and g_stringsize bounds every copy in or out. Use must run before any push so that
 * pushstring has a head. TearDown pops until popstring reports failure, so no node survives into
 * the next test. The parsing of myatoi is checked on its own with hex, octal, signed and
 * overflowing input.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "nsis/plugin.h"

namespace {
// A stack of this module with a given string size; every node left is popped (and freed) afterwards.
class StackTest : public ::testing::Test {
 protected:
  // Sets the size that every push truncates to and every pop reads within, and aims the module at
  // this fixture's head, so that pushes land in head_.
  void Use(int stringSize) {
    g_stringsize = stringSize;
    g_stacktop = &head_;
  }
  void SetUp() override { Use(1024); }
  void TearDown() override {
    // popstring(nullptr) returns 0 while it removes a node; the loop ends once the stack is empty
    // and it returns nonzero.
    while (popstring(nullptr) == 0) {
    }
    g_stacktop = nullptr;
  }
  std::u16string Pop(int max = 0) {
    // The buffer is prefilled with '#', so the result ends exactly at the terminator that
    // popstringn wrote, and any unwritten tail would show as '#'.
    std::u16string buffer(2048, u'#');
    EXPECT_EQ(popstringn(buffer.data(), max), 0);
    return buffer.substr(0, buffer.find(u'\0'));
  }
  StackNode* head_ = nullptr;
};

TEST(MyAtoi, ParsesTheWayTheInterfacePublishes) {
  struct Case {
    const char16_t* text;
    int value;
  };
  // A 0x or 0X prefix reads hex, and a leading 0 reads octal up to the first non-octal digit
  // ("0178" is 15). Parsing stops at the first character it cannot use, and only a leading minus
  // counts. "4294967297" is 2^32 + 1, which keeps 1 in 32 bits.
  const Case cases[] = {
      {u"0x1F", 31},      {u"0X1f", 31},
      {u"0xfFz", 255},    {u"0x", 0},
      {u"017", 15},       {u"0178", 15},
      {u"08", 8},         {u"0", 0},
      {u"-12abc", -12},   {u"abc", 0},
      {u"", 0},           {u"-", 0},
      {u"-0x10", 0},      {u" 5", 0},
      {u"+5", 0},         {u"2147483647", 2147483647},
      {u"4294967297", 1}, {u"-2147483648", -2147483647 - 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(myatoi(c.text), c.value)
        << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));
  }
  EXPECT_EQ(myatoi(nullptr), 0);
}

TEST_F(StackTest, PopOnAnEmptyOrMissingStackLeavesTheBufferAlone) {
  char16_t buffer[4] = {u'k', u'e', u'p', u'\0'};
  EXPECT_EQ(popstring(buffer), 1);
  EXPECT_EQ(std::u16string(buffer), u"kep");
  // On an empty stack popint has nothing to read and yields 0.
  EXPECT_EQ(popint(), 0);
  g_stacktop = nullptr;
  EXPECT_EQ(popstring(buffer), 1);
  EXPECT_EQ(std::u16string(buffer), u"kep");
  pushstring(u"lost");  // no stack head: nothing happens
  // With the head restored, head_ is still null, which shows that the push without a stack added
  // nothing.
  g_stacktop = &head_;
  EXPECT_EQ(head_, nullptr);
}

TEST_F(StackTest, PushIsLastInFirstOutAndPopIntReadsNumbers) {
  pushstring(u"0x1F");
  pushint(-17);
  pushstring(u"top");
  EXPECT_EQ(Pop(), u"top");
  EXPECT_EQ(popint(), -17);
  // The string pushed first comes out last and is parsed as hex: 0x1F gives 31.
  EXPECT_EQ(popint(), 31);
  EXPECT_EQ(head_, nullptr);
}

TEST_F(StackTest, PushCutsToTheStringSize) {
  Use(8);
  pushstring(u"LongNameXYZ");
  EXPECT_EQ(Pop(), u"LongNam");  // 7 units and the terminator
}

TEST_F(StackTest, PopCopiesAtMostMaxUnitsWithTheTerminator) {
  pushstring(u"abcdef");
  EXPECT_EQ(Pop(4), u"abc");
  pushstring(u"abcdef");
  std::u16string buffer(1, u'#');
  EXPECT_EQ(popstringn(buffer.data(), 1), 0);  // room for the terminator only
  EXPECT_EQ(buffer[0], u'\0');
}

TEST_F(StackTest, NodesOfAnotherHostAreReadWithinTheStringSize) {
  // A host may fill a node's whole text without a terminator; the pop stops at the string size.
  Use(4);
  // StackNodeBytes(4) sizes a node with room for exactly four text units, so filling all four
  // leaves no terminator inside the node.
  auto* node = static_cast<StackNode*>(std::calloc(1, StackNodeBytes(4)));
  for (int i = 0; i < 4; ++i) node->text[i] = u'x';
  node->next = nullptr;
  head_ = node;
  // Even with max 100 the copy is bounded by the string size of 4: three characters plus the
  // terminator.
  EXPECT_EQ(Pop(100), u"xxx");
  EXPECT_EQ(head_, nullptr);
}
}  // namespace
