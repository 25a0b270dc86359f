/*
 * Tests a type-erased value holder: how it identifies types, where it stores values and how it
 * copies, moves and releases them. Payload types that count their live instances show whether each
 * value is destroyed exactly once, in inline and in heap storage. These counters are static and
 * shared between tests, so each test must bring them back to zero.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Base/Any.hpp"
#include "Support/CapturedLog.hpp"

using Ovl::Base::Any;
using Ovl::Base::anyValue;

namespace
{
	constexpr auto ExpectedMessage = "A notification payload is not of the expected type (or is empty): the notification is ignored.";

	/* Counts live instances; the padding chooses between inline and heap storage. */
	template< size_t padding_v >
	struct Tracked
	{
		static inline int s_alive = 0;

		explicit Tracked (int initial) : value{initial} { ++s_alive; }
		Tracked (const Tracked & copy) : value{copy.value} { ++s_alive; }
		// A moved-from object still exists until its destructor runs, so the move adds to the
		// count like a copy does. The -1 marks the source, so reading it by mistake would show.
		Tracked (Tracked && other) noexcept : value{other.value} { other.value = -1; ++s_alive; }
		// With assignment deleted, the holder can only replace a value by destroying the old one
		// and constructing the new one.
		Tracked & operator= (const Tracked &) = delete;
		~Tracked () { --s_alive; }

		int value;
		std::array< char, padding_v > padding{};
	};

	using SmallTracked = Tracked< 28 >; /* 32 bytes */
	using LargeTracked = Tracked< 60 >; /* 64 bytes */
}

// The 4-byte value plus 28 bytes of padding lands exactly on the 32-byte limit, so the next line
// proves that the limit itself still counts as inline.
static_assert(sizeof(SmallTracked) == 32);
static_assert(Any::IsInline< SmallTracked >);
static_assert(!Any::IsInline< LargeTracked >);

TEST(AnyTest, TypedAccessToEmptyOrOtherTypeReturnsNullAndLogsOnce)
{
	const Ovl::Tests::CapturedLog log;

	const Any empty;
	EXPECT_TRUE(empty.empty());
	EXPECT_EQ(empty.typeID(), 0U);
	EXPECT_EQ(empty.data(), nullptr);
	EXPECT_EQ(anyValue< int32_t >(empty, "Tag1"), nullptr);

	/* Same size, other type. */
	const Any number{int32_t{7}};
	// float and uint32_t have the size of int32_t, so a check based on size alone would wrongly
	// accept them.
	EXPECT_EQ(anyValue< float >(number, "Tag2"), nullptr);
	EXPECT_EQ(anyValue< uint32_t >(number, "Tag2"), nullptr);

	const auto messages = log.entries();
	ASSERT_EQ(messages.size(), 3U);
	EXPECT_EQ(messages[0].tag, "Tag1");
	EXPECT_EQ(messages[1].tag, "Tag2");

	for ( const auto & entry : messages )
	{
		EXPECT_EQ(entry.severity, Ovl::Base::Severity::Error);
		EXPECT_EQ(entry.message, ExpectedMessage);
	}
}

TEST(AnyTest, TypedAccessToMatchingTypeReturnsValueWithoutLogging)
{
	const Ovl::Tests::CapturedLog log;

	const Any number{int32_t{42}};
	const Any text{std::string{"resource loaded"}};
	const Any size{std::array< uint32_t, 2 >{640, 480}};

	ASSERT_NE(anyValue< int32_t >(number, "Test"), nullptr);
	EXPECT_EQ(*anyValue< int32_t >(number, "Test"), 42);
	ASSERT_NE(anyValue< std::string >(text, "Test"), nullptr);
	EXPECT_EQ(*anyValue< std::string >(text, "Test"), "resource loaded");
	using Size = std::array< uint32_t, 2 >;
	ASSERT_NE(anyValue< Size >(size, "Test"), nullptr);
	EXPECT_EQ((*anyValue< Size >(size, "Test"))[1], 480U);
	EXPECT_TRUE(log.entries().empty());
}

TEST(AnyTest, TypeIdentifiersAreNonZeroAndDistinct)
{
	const std::array identifiers{
		Any::typeIdentifier< int32_t >(), Any::typeIdentifier< uint32_t >(), Any::typeIdentifier< float >(),
		Any::typeIdentifier< uint64_t >(), Any::typeIdentifier< std::string >(), Any::typeIdentifier< std::pair< std::string, std::string > >(),
	};

	for ( size_t index = 0; index < identifiers.size(); ++index )
	{
		EXPECT_NE(identifiers[index], 0U);

		for ( size_t other = index + 1; other < identifiers.size(); ++other )
		{
			EXPECT_NE(identifiers[index], identifiers[other]) << index << " vs " << other;
		}
	}

	// A top-level const does not change the identifier, so a value can be looked up through either
	// spelling.
	EXPECT_EQ(Any::typeIdentifier< const int32_t >(), Any::typeIdentifier< int32_t >());
	EXPECT_EQ(Any{std::string{"x"}}.typeID(), Any::typeIdentifier< std::string >());
}

TEST(AnyTest, PayloadsOfAtMost32BytesStayInline)
{
	// What counts is the size of the object itself, not of what it owns: a string of 100
	// characters keeps its text in its own allocation, while the string object still fits inline.
	const Any values[] = {
		Any{int32_t{1}},
		Any{uint64_t{2}},
		Any{1.5F},
		Any{std::string(100, 'x')},
		Any{std::vector< std::filesystem::path >{"a", "b"}},
		Any{std::make_shared< int >(3)},
		Any{std::array< float, 2 >{1.0F, 2.0F}},
		Any{SmallTracked{4}},
	};

	for ( const auto & value : values )
	{
		EXPECT_TRUE(value.isStoredInline());
	}

	// Two strings side by side exceed 32 bytes, so the pair goes to the heap.
	const Any pair{std::pair< std::string, std::string >{"a", "b"}};
	EXPECT_FALSE(pair.isStoredInline());
	EXPECT_NE(pair.data(), nullptr);
}

TEST(AnyTest, MoveEmptiesTheSourceAndKeepsTheValue)
{
	Any source{std::string(64, 'm')};
	Any target{std::move(source)};

	// A moved-from holder is fully reset, so its destructor has nothing left to release and the
	// value is not destroyed twice.
	EXPECT_TRUE(source.empty()); // NOLINT(bugprone-use-after-move)
	EXPECT_EQ(source.data(), nullptr);
	EXPECT_EQ(source.manager(), nullptr);
	EXPECT_EQ(source.typeID(), 0U);
	ASSERT_NE(target.get< std::string >(), nullptr);
	EXPECT_EQ(*target.get< std::string >(), std::string(64, 'm'));
	EXPECT_TRUE(target.isStoredInline());

	/* Clearing an empty Any calls nothing. */
	source.clear();
	EXPECT_TRUE(source.empty());
}

TEST(AnyTest, InlineValuesAreDestroyedExactlyOnce)
{
	ASSERT_EQ(SmallTracked::s_alive, 0);

	{
		Any first{SmallTracked{5}};
		// The temporary has already been destroyed at the end of the previous statement, leaving
		// only the held instance.
		EXPECT_EQ(SmallTracked::s_alive, 1);

		const Any copy{first};
		EXPECT_EQ(SmallTracked::s_alive, 2);
		EXPECT_NE(copy.data(), first.data());
		EXPECT_EQ(copy.get< SmallTracked >()->value, 5);

		const Any moved{std::move(first)};
		// Still 2: the move built a third instance and destroyed the one left in first.
		EXPECT_EQ(SmallTracked::s_alive, 2);
		EXPECT_EQ(moved.get< SmallTracked >()->value, 5);
	}

	EXPECT_EQ(SmallTracked::s_alive, 0);
}

TEST(AnyTest, HeapValuesAreCopiedIntoNewBlocksAndMovedWithoutOne)
{
	ASSERT_EQ(LargeTracked::s_alive, 0);

	{
		Any first{LargeTracked{9}};
		EXPECT_EQ(LargeTracked::s_alive, 1);
		EXPECT_FALSE(first.isStoredInline());

		const Any copy{first};
		EXPECT_EQ(LargeTracked::s_alive, 2);
		EXPECT_NE(copy.data(), first.data());
		EXPECT_EQ(copy.get< LargeTracked >()->value, 9);

		// Remembered before the move, since first gives up its pointer. The same address
		// afterwards shows that the block changed hands and the value was not constructed again.
		const void * block = first.data();
		const Any moved{std::move(first)};
		EXPECT_EQ(moved.data(), block);
		EXPECT_EQ(LargeTracked::s_alive, 2);
		EXPECT_TRUE(first.empty()); // NOLINT(bugprone-use-after-move)
	}

	EXPECT_EQ(LargeTracked::s_alive, 0);
}

TEST(AnyTest, PairOfStringsSurvivesCopyAndMove)
{
	const std::pair< std::string, std::string > errors{"shader.frag", std::string(80, 'e')};

	Any original{errors};
	const Any copy{original};
	const Any moved{std::move(original)};

	ASSERT_NE(copy.get< decltype(errors) >(), nullptr);
	ASSERT_NE(moved.get< decltype(errors) >(), nullptr);
	EXPECT_EQ(*copy.get< decltype(errors) >(), errors);
	EXPECT_EQ(*moved.get< decltype(errors) >(), errors);
}

TEST(AnyTest, SharedPointerReferenceCountReturnsAfterNotification)
{
	const auto object = std::make_shared< int >(1);
	ASSERT_EQ(object.use_count(), 1);

	{
		const Any payload{object};
		EXPECT_EQ(object.use_count(), 2);

		std::shared_ptr< int > kept = *payload.get< std::shared_ptr< int > >();
		EXPECT_EQ(object.use_count(), 3);

		// The inner copy adds one reference and the outer move adds none, so the count goes from 3
		// to 4: object, payload, kept and moved.
		const Any moved{Any{payload}};
		EXPECT_EQ(object.use_count(), 4);
	}

	EXPECT_EQ(object.use_count(), 1);
}

TEST(AnyTest, AssignmentReplacesTheHeldValue)
{
	Any target{std::string{"before"}};
	const Any other{LargeTracked{3}};

	target = other;
	EXPECT_EQ(target.get< std::string >(), nullptr);
	ASSERT_NE(target.get< LargeTracked >(), nullptr);
	EXPECT_EQ(target.get< LargeTracked >()->value, 3);
	// One instance is in other and one is the copy in target. Replacing target's value below must
	// destroy its copy and leave the one in other.
	EXPECT_EQ(LargeTracked::s_alive, 2);

	target = Any{int32_t{12}};
	EXPECT_EQ(LargeTracked::s_alive, 1);
	EXPECT_EQ(*target.get< int32_t >(), 12);

	auto & self = target;
	// Self-assignment must keep the value; clearing the target before reading the source would
	// lose it.
	target = self;
	EXPECT_EQ(*target.get< int32_t >(), 12);

	target = Any{};
	EXPECT_TRUE(target.empty());
}
