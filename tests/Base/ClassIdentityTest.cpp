#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string_view>
#include <type_traits>
#include <utility>

#include "Base/ClassIdentity.hpp"

using Ovl::Base::ObservableTrait;

namespace
{
	/* The hashes below were computed outside the engine (64-bit FNV-1a of the identifier's bytes). */
	constexpr uint64_t PlainUID{0xADF643DA1A78E692ULL};
	constexpr uint64_t LabelledUID{0xBAD3F40EF625973BULL};
	constexpr uint64_t KindUID{0x70105ADFE6EFB041ULL};

	class Plain final : public ObservableTrait
	{
		public:

			OVL_DECLARE_CLASS_IDENTITY("PlainObservable");
	};

	/* A resource-like base: observable, with a label of its own. */
	class LabelledBase : public ObservableTrait
	{
		public:

			[[nodiscard]]
			virtual const char * classLabel () const noexcept = 0;
	};

	class Labelled : public LabelledBase
	{
		public:

			OVL_DECLARE_RESOURCE_IDENTITY("LabelledObservable");
	};

	/* A kind of Labelled: answers its own identifier and Labelled's. */
	class Kind : public Labelled
	{
		public:

			OVL_DECLARE_RESOURCE_IDENTITY("KindOfLabelled", Labelled);
	};

	/* A kind of Kind: the chain reaches Labelled through Kind's is(). */
	class Leaf final : public Kind
	{
		public:

			OVL_DECLARE_RESOURCE_IDENTITY("LeafOfKind", Kind);
	};

	/* A class answering another one's identity, as a container answers its resource class's. */
	template< typename identity_t >
	class StandIn final : public ObservableTrait
	{
		public:

			OVL_DECLARE_IDENTITY_OF(identity_t);
	};

	/* What the classes rely on at compile time: the identifier as a constant `const char *` (trace tags, static
	 * checks against other constants) and the hash as a constant. */
	static_assert(std::is_same_v< decltype(Plain::ClassId), const char * const >);
	static_assert(std::string_view{Plain::ClassId} == "PlainObservable");
	static_assert(Plain::ClassUID == PlainUID);
	static_assert(Labelled::ClassUID == LabelledUID);
	static_assert(Kind::ClassUID == KindUID);
	static_assert(Leaf::ClassUID == ObservableTrait::getClassUID("LeafOfKind"));
	constexpr auto TracerTag{Kind::ClassId};
	static_assert(std::string_view{TracerTag} == "KindOfLabelled");
	/* A kind does not take its base's constants: it hides them with its own. */
	static_assert(Kind::ClassUID != Labelled::ClassUID);
}

TEST(ClassIdentityTest, IsAnswersTheClassAndTheBasesItNamesThroughABasePointer)
{
	const Plain plain;
	const Labelled labelled;
	const Kind kind;
	const Leaf leaf;
	const StandIn< Labelled > standIn;

	const std::array< uint64_t, 5 > identifiers{Plain::ClassUID, Labelled::ClassUID, Kind::ClassUID, Leaf::ClassUID, 0};

	struct Case
	{
		const char * what;
		const ObservableTrait * object;
		uint64_t classUID;
		/* is() of each identifier above, in that order. */
		std::array< bool, 5 > accepts;
	};

	const std::array< Case, 5 > cases{{
		{"plain", &plain, PlainUID, {true, false, false, false, false}},
		{"labelled", &labelled, LabelledUID, {false, true, false, false, false}},
		{"kind", &kind, KindUID, {false, true, true, false, false}},
		{"leaf", &leaf, Leaf::ClassUID, {false, true, true, true, false}},
		{"stand-in", &standIn, LabelledUID, {false, true, false, false, false}}
	}};

	for ( const auto & testCase : cases )
	{
		EXPECT_EQ(testCase.object->classUID(), testCase.classUID) << testCase.what;

		for ( size_t index = 0; index < identifiers.size(); ++index )
		{
			EXPECT_EQ(testCase.object->is(identifiers[index]), testCase.accepts[index]) << testCase.what << " is " << identifiers[index];
		}
	}
}

TEST(ClassIdentityTest, ClassLabelIsTheMostDerivedIdentifier)
{
	const Labelled labelled;
	const Kind kind;
	const Leaf leaf;

	const std::array< std::pair< const LabelledBase *, std::string_view >, 3 > cases{{
		{&labelled, "LabelledObservable"},
		{&kind, "KindOfLabelled"},
		{&leaf, "LeafOfKind"}
	}};

	for ( const auto & [object, label] : cases )
	{
		EXPECT_EQ(object->classLabel(), label);
		EXPECT_EQ(object->classUID(), ObservableTrait::getClassUID(label)) << label;
	}
}
