/*
 * Exercises the fixed-capacity vector with an element type that reports its constructions and
 * destructions to a shared static census. The census can also make a chosen construction throw,
 * which shows what the vector leaves behind after a failure. The fixture resets the census before
 * each test and checks afterwards that no element is left alive. Capacity errors are compared by
 * their exact message.
 */
#include "Base/StaticVector.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
	using Ovl::Base::StaticVector;

	/* Records every construction and destruction; can be told to throw on a coming construction. */
	struct Census
	{
		static inline int alive{0};
		static inline int constructions{0};
		static inline std::vector< int > destroyed;
		/* Number of further constructions that succeed before one throws; negative: never throw. */
		static inline int failAfter{-1};

		static void
		reset ()
		{
			alive = 0;
			constructions = 0;
			destroyed.clear();
			failAfter = -1;
		}

		static void
		construct ()
		{
			// With failAfter at 2, two constructions pass and the third throws. The trap then
			// disarms itself, so the cleanup and the rest of the test can build elements again.
			// Nothing is counted for the failed one, because an object whose constructor throws is
			// never destroyed.
			if ( failAfter == 0 )
			{
				failAfter = -1;

				throw std::runtime_error("element construction failed");
			}

			if ( failAfter > 0 )
			{
				--failAfter;
			}

			++alive;
			++constructions;
		}
	};

	class Counted
	{
		public:

			Counted () { Census::construct(); }

			explicit Counted (int id) : m_id{id} { Census::construct(); }

			Counted (const Counted & copy) : m_id{copy.m_id} { Census::construct(); }

			// Deliberately not noexcept, as it may throw. The source is marked with -1 after
			// construct() has succeeded, so a failed move leaves its id intact.
			Counted (Counted && other) : m_id{other.m_id}
			{
				Census::construct();
				other.m_id = -1;
			}

			Counted & operator= (const Counted & copy) = default;

			// Assignments build nothing, so they neither change the census nor use up failAfter.
			Counted &
			operator= (Counted && other) noexcept
			{
				m_id = other.m_id;
				other.m_id = -1;

				return *this;
			}

			~Counted ()
			{
				--Census::alive;
				// A moved-from element is recorded as -1, which sets it apart from the elements
				// the tests number themselves.
				Census::destroyed.push_back(m_id);
			}

			[[nodiscard]]
			int id () const noexcept { return m_id; }

			bool operator== (const Counted & other) const noexcept { return m_id == other.m_id; }

		private:

			int m_id{0};
	};

	constexpr size_t Capacity{4};

	using Vector = StaticVector< Counted, Capacity >;
	using FiveVector = StaticVector< Counted, 5 >;

	template< typename vector_t >
	std::vector< int >
	ids (const vector_t & vector)
	{
		std::vector< int > result;

		for ( const auto & item : vector )
		{
			result.push_back(item.id());
		}

		return result;
	}

	/* Every test checks that no element outlives its vector and none is destroyed twice. */
	class StaticVectorTest : public ::testing::Test
	{
		protected:

			void SetUp () override { Census::reset(); }

			// The vectors are locals of the test body, so they are gone by now; a positive count
			// is a leak, a negative one a double destruction.
			void TearDown () override { EXPECT_EQ(Census::alive, 0) << "elements leaked or destroyed twice"; }
	};

	// Another type of exception is not caught and fails the test, while a call that throws nothing
	// yields a text that matches no expected message.
	template< typename callable_t >
	std::string
	lengthErrorOf (callable_t && callable)
	{
		try
		{
			callable();
		}
		catch ( const std::length_error & error )
		{
			return error.what();
		}

		return "no length_error";
	}
}

TEST_F(StaticVectorTest, AppendingToAFullVectorThrowsAndChangesNothing)
{
	Vector vector{Counted{1}, Counted{2}, Counted{3}, Counted{4}};
	const Counted extra{5};
	const auto constructionsBefore = Census::constructions;

	EXPECT_EQ(lengthErrorOf([&] { vector.emplace_back(9); }), "StaticVector::emplace_back: Capacity exceeded!");
	EXPECT_EQ(lengthErrorOf([&] { vector.push_back(extra); }), "StaticVector::emplace_back: Capacity exceeded!");
	EXPECT_EQ(lengthErrorOf([&] { vector.push_back(Counted{6}); }), "StaticVector::emplace_back: Capacity exceeded!");

	EXPECT_EQ(ids(vector), (std::vector< int >{1, 2, 3, 4}));
	// The capacity check has to come before the element is built: 9 and the copy of extra are
	// never constructed, and Counted{6} is made by the caller.
	EXPECT_EQ(Census::constructions, constructionsBefore + 1) << "only the temporary of the third call was built";
}

TEST_F(StaticVectorTest, CapacityViolationsThrowTheirMessages)
{
	struct Case
	{
		const char * operation;
		std::function< void () > call;
		const char * message;
		/* Constructions made by the call's own arguments: the vector must add none. */
		int argumentConstructions;
	};

	// Parentheses choose the count constructor; braces would make a list of items. The last number
	// covers what the call builds for its arguments, such as the five list items.
	const std::vector< Case > cases{
		{"count constructor", [] { Vector vector(Capacity + 1, Counted{1}); }, "StaticVector::ctor(count, value): Capacity exceeded!", 1},
		{"list constructor", [] { Vector vector{Counted{1}, Counted{2}, Counted{3}, Counted{4}, Counted{5}}; },
			"StaticVector::ctor(initializer_list): Number of items exceeds capacity!", 5},
		{"resize", [] { Vector vector; vector.resize(Capacity + 1); }, "StaticVector::resize: Capacity exceeded!", 0},
		{"empty capacity", [] { StaticVector< Counted, 0 > vector; vector.emplace_back(); }, "StaticVector::emplace_back: Capacity exceeded!", 0},
	};

	for ( const auto & testCase : cases )
	{
		const auto constructionsBefore = Census::constructions;

		EXPECT_EQ(lengthErrorOf(testCase.call), testCase.message) << testCase.operation;
		EXPECT_EQ(Census::constructions - constructionsBefore, testCase.argumentConstructions) << testCase.operation;
		EXPECT_EQ(Census::alive, 0) << testCase.operation;
	}
}

TEST_F(StaticVectorTest, ExactCapacityIsAccepted)
{
	Vector counted(Capacity, Counted{7});
	EXPECT_EQ(ids(counted), (std::vector< int >{7, 7, 7, 7}));
	EXPECT_TRUE(counted.full());

	Vector resized{Counted{1}};
	resized.resize(Capacity);
	// Elements added by resize() are default-built, so their id is 0.
	EXPECT_EQ(ids(resized), (std::vector< int >{1, 0, 0, 0}));

	EXPECT_EQ(lengthErrorOf([&] { resized.resize(Capacity + 1); }), "StaticVector::resize: Capacity exceeded!");
	EXPECT_EQ(ids(resized), (std::vector< int >{1, 0, 0, 0}));
}

TEST_F(StaticVectorTest, ShrinkingDestroysTheTailInIncreasingOrder)
{
	Vector vector{Counted{1}, Counted{2}, Counted{3}, Counted{4}};
	// Forgets the temporaries of the initializer list, which were copied into the vector and then
	// destroyed.
	Census::destroyed.clear();

	vector.resize(1);
	EXPECT_EQ(Census::destroyed, (std::vector< int >{2, 3, 4}));
	EXPECT_EQ(ids(vector), (std::vector< int >{1}));
	EXPECT_EQ(Census::alive, 1);

	vector.push_back(Counted{5});
	vector.push_back(Counted{6});
	Census::destroyed.clear();

	vector.clear();
	// The tail is destroyed from front to back, and clear() keeps the same order.
	EXPECT_EQ(Census::destroyed, (std::vector< int >{1, 5, 6}));
	EXPECT_TRUE(vector.empty());
}

TEST_F(StaticVectorTest, DestructionReleasesOwnedResources)
{
	auto shared = std::make_shared< int >(42);

	{
		StaticVector< std::shared_ptr< int >, 6 > vector{shared, shared, shared};
		// The local handle and three copies make 4; after resize(1) one copy is left, which makes
		// 2.
		EXPECT_EQ(shared.use_count(), 4);

		vector.resize(1);
		EXPECT_EQ(shared.use_count(), 2);
	}

	EXPECT_EQ(shared.use_count(), 1);

	Census::destroyed.clear();
	{
		Vector vector{Counted{1}, Counted{2}, Counted{3}};
		Census::destroyed.clear();
	}
	EXPECT_EQ(Census::destroyed, (std::vector< int >{1, 2, 3}));
}

TEST_F(StaticVectorTest, SwapOfSizesTwoAndFive)
{
	FiveVector small{Counted{1}, Counted{2}};
	FiveVector large{Counted{10}, Counted{20}, Counted{30}, Counted{40}, Counted{50}};

	small.swap(large);

	EXPECT_EQ(ids(small), (std::vector< int >{10, 20, 30, 40, 50}));
	EXPECT_EQ(ids(large), (std::vector< int >{1, 2}));
	// Two elements are exchanged in place and three move across, so the total stays 2 + 5.
	EXPECT_EQ(Census::alive, 7);

	// The unqualified call reaches the free function through argument-dependent lookup.
	swap(small, large);
	EXPECT_EQ(ids(small), (std::vector< int >{1, 2}));
	EXPECT_EQ(ids(large), (std::vector< int >{10, 20, 30, 40, 50}));
	EXPECT_EQ(Census::alive, 7);
}

TEST_F(StaticVectorTest, SwapWithAThrowingMoveKeepsBothVectorsWhole)
{
	Vector small{Counted{1}};
	Vector large{Counted{10}, Counted{20}, Counted{30}};

	/* The common element swaps through one moved temporary, then the second surplus move throws. */
	Census::failAfter = 2;

	EXPECT_THROW(small.swap(large), std::runtime_error);
	EXPECT_EQ(small.size(), 1U);
	EXPECT_EQ(large.size(), 3U);
	// The temporary and the copy of the first surplus element pass, and the next move throws. The
	// copy already placed in small must then be destroyed, which leaves 1 + 3 alive.
	EXPECT_EQ(Census::alive, 4);
}

TEST_F(StaticVectorTest, CopyAssignmentReplacesOrKeepsContents)
{
	Vector target{Counted{1}, Counted{2}, Counted{3}};
	const Vector empty;

	Census::destroyed.clear();
	target = empty;
	EXPECT_TRUE(target.empty());
	EXPECT_EQ(Census::alive, 0);
	std::erase(Census::destroyed, -1);
	EXPECT_EQ(Census::destroyed, (std::vector< int >{1, 2, 3})) << "moved-from shells aside, each element destroyed once";

	const Vector source{Counted{4}, Counted{5}, Counted{6}};
	target = source;
	EXPECT_EQ(ids(target), (std::vector< int >{4, 5, 6}));
	EXPECT_EQ(ids(source), (std::vector< int >{4, 5, 6}));

	/* A failing copy leaves the target as it was. */
	const Vector other{Counted{7}, Counted{8}};
	// The copy of 7 passes and that of 8 throws, so the copies must be built before the target is
	// touched.
	Census::failAfter = 1;
	EXPECT_THROW(target = other, std::runtime_error);
	EXPECT_EQ(ids(target), (std::vector< int >{4, 5, 6}));

	target = target;
	EXPECT_EQ(ids(target), (std::vector< int >{4, 5, 6}));
}

TEST_F(StaticVectorTest, MovesTransferElementsAndEmptyTheSource)
{
	Vector source{Counted{1}, Counted{2}};
	Vector moved{std::move(source)};

	EXPECT_EQ(ids(moved), (std::vector< int >{1, 2}));
	EXPECT_TRUE(source.empty());

	Vector target{Counted{9}, Counted{9}, Counted{9}};
	target = std::move(moved);
	EXPECT_EQ(ids(target), (std::vector< int >{1, 2}));
	EXPECT_TRUE(moved.empty());
	// The three former elements of target are gone and the two moved ones remain.
	EXPECT_EQ(Census::alive, 2);
}

TEST_F(StaticVectorTest, ThrowingElementConstructorLeavesOnlyLiveElements)
{
	/* Constructors destroy what they built before the exception leaves. */
	Census::failAfter = 2;
	// The argument Counted{1} uses up one construction and the first copy the other, so the second
	// copy throws.
	EXPECT_THROW(Vector(3, Counted{1}), std::runtime_error);
	EXPECT_EQ(Census::alive, 0);

	{
		const std::initializer_list< Counted > items{Counted{1}, Counted{2}, Counted{3}};
		// Set once the list exists, so the trap counts the vector's own copies. The three list
		// items live on until the block ends, which is why 3 are alive below.
		Census::failAfter = 1;
		EXPECT_THROW(Vector{items}, std::runtime_error);
		EXPECT_EQ(Census::alive, 3);
	}

	/* resize keeps the elements built before the failure, and counts them. */
	Vector grown{Counted{5}};
	Census::failAfter = 1;
	EXPECT_THROW(grown.resize(4), std::runtime_error);
	// The element 5 and the one built before the failure.
	EXPECT_EQ(grown.size(), 2U);
	EXPECT_EQ(Census::alive, 2);

	/* emplace_back whose element throws leaves the size as it was. */
	Census::failAfter = 0;
	EXPECT_THROW(grown.emplace_back(8), std::runtime_error);
	EXPECT_EQ(grown.size(), 2U);
}

TEST_F(StaticVectorTest, EmplaceBackForwardsAndConverts)
{
	enum StageFlag : uint32_t
	{
		Vertex = 0x1,
		Fragment = 0x10
	};

	// Two elements of value 7; with braces this would be the list 2, 7.
	StaticVector< uint32_t, 16 > masks(2, 7U);
	auto & added = masks.emplace_back(Fragment);
	EXPECT_EQ(added, 0x10U);
	EXPECT_EQ(masks.size(), 3U);
	EXPECT_EQ(masks.back(), 0x10U);
	EXPECT_EQ(masks.front(), 7U);

	StaticVector< std::string, 6 > names{"Core", "Scene"};
	// Both arguments reach the string constructor that takes a count and a character.
	names.emplace_back(3, 'x');
	std::string moved{"moved"};
	names.push_back(std::move(moved));
	EXPECT_EQ(names[2], "xxx");
	EXPECT_EQ(names[3], "moved");
	EXPECT_EQ(names.size(), 4U);
	EXPECT_EQ(names.capacity(), 6U);

	/* An argument that refers into the vector itself. */
	names.push_back(names[0]);
	EXPECT_EQ(names.back(), "Core");

	const StaticVector< std::string, 6 > copy{names};
	EXPECT_EQ(copy, names);
}
