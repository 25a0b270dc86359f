/*
 * A variant holds one value together with its kind and gives it back only through the accessor of
 * that same kind. A read of another kind converts nothing: it logs one error and returns a neutral
 * value. One table of samples, with a check for the right value and one for the neutral value,
 * drives the tests that go through the kinds and their pairs. The log is captured around the
 * reads, so both missing and extra messages are noticed. The remaining tests cover construction
 * from other C++ types, printing and values read from JSON.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "Base/FastJSON.hpp"
#include "Base/Variant.hpp"
#include "Support/CapturedLog.hpp"

using Ovl::Base::Severity;
using Ovl::Base::Variant;
using Type = Variant::Type;

namespace
{
	using Vector2 = Variant::Vector2Float;
	using Vector3 = Variant::Vector3Float;
	using Vector4 = Variant::Vector4Float;
	using Matrix2 = Variant::Matrix2Float;
	using Matrix3 = Variant::Matrix3Float;
	using Matrix4 = Variant::Matrix4Float;
	using Frame = Variant::CartesianFrameFloat;
	using Color = Variant::ColorFloat;

	// Builds the text a refused read must log, with the requested kind first and the held kind
	// second.
	std::string
	mismatch (const char * requested, const char * held)
	{
		return std::string{"requested '"} + requested + "' but the variant holds '" + held + "'.";
	}

	// Fills the matrix with 1 to 16 in storage order; column 2, row 1 is element 9 and holds 10.
	// With every element different, a swapped or lost one changes the comparison.
	Matrix4
	sampleMatrix4 ()
	{
		Matrix4 matrix;

		for ( size_t column = 0; column < 4; ++column )
		{
			for ( size_t row = 0; row < 4; ++row )
			{
				matrix[column * 4 + row] = static_cast< float >(column * 4 + row + 1);
			}
		}

		return matrix;
	}

	// Compares the position, two axes and the scale with exact equality. That is right here
	// because values are only stored and read back, not computed.
	bool
	sameFrame (const Frame & lhs, const Frame & rhs)
	{
		return lhs.position() == rhs.position() && lhs.upwardVector() == rhs.upwardVector() && lhs.backwardVector() == rhs.backwardVector() &&
			lhs.scalingFactor() == rhs.scalingFactor();
	}

	/* One kind: a variant holding a sample value of it, and a check that its own accessor returns that
	 * value (or, on a variant of another kind, the neutral value). */
	struct KindCase
	{
		Type type;
		// This name must match to_cstring for the kind, since it also goes into the expected error
		// messages.
		const char * name;
		Variant sample;
		std::function< bool (const Variant &) > readsSample;
		std::function< bool (const Variant &) > readsNeutral;
	};

	// Gives one entry for each of the 20 kinds other than Null. Each sample must differ from the
	// neutral value of its kind, or a refused read would look like a successful one. Neutral means
	// zero, false, the identity matrix, opaque black, or a frame at the origin with unit scale. A
	// new kind needs an entry here to be covered by the tests that loop over this table.
	std::vector< KindCase >
	allKinds ()
	{
		// Position, axes and scale all differ from the neutral frame. The check below captures the
		// frame by value because it is called after this function has returned.
		const Frame frame{Vector3{1, 2, 3}, Vector3{1, 0, 0}, Vector3{0, 1, 0}, Vector3{2, 2, 2}};

		return {
			{Type::Integer8, "Integer8", Variant{int8_t{-7}}, [] (const Variant & v) { return v.asInteger8() == -7; }, [] (const Variant & v) { return v.asInteger8() == 0; }},
			{Type::UnsignedInteger8, "UnsignedInteger8", Variant{uint8_t{250}}, [] (const Variant & v) { return v.asUnsignedInteger8() == 250; }, [] (const Variant & v) { return v.asUnsignedInteger8() == 0; }},
			{Type::Integer16, "Integer16", Variant{int16_t{-30000}}, [] (const Variant & v) { return v.asInteger16() == -30000; }, [] (const Variant & v) { return v.asInteger16() == 0; }},
			{Type::UnsignedInteger16, "UnsignedInteger16", Variant{uint16_t{65000}}, [] (const Variant & v) { return v.asUnsignedInteger16() == 65000; }, [] (const Variant & v) { return v.asUnsignedInteger16() == 0; }},
			{Type::Integer32, "Integer32", Variant{int32_t{-2000000000}}, [] (const Variant & v) { return v.asInteger32() == -2000000000; }, [] (const Variant & v) { return v.asInteger32() == 0; }},
			{Type::UnsignedInteger32, "UnsignedInteger32", Variant{uint32_t{4000000000U}}, [] (const Variant & v) { return v.asUnsignedInteger32() == 4000000000U; }, [] (const Variant & v) { return v.asUnsignedInteger32() == 0; }},
			{Type::Integer64, "Integer64", Variant{std::numeric_limits< int64_t >::min()}, [] (const Variant & v) { return v.asInteger64() == std::numeric_limits< int64_t >::min(); }, [] (const Variant & v) { return v.asInteger64() == 0; }},
			{Type::UnsignedInteger64, "UnsignedInteger64", Variant{std::numeric_limits< uint64_t >::max()}, [] (const Variant & v) { return v.asUnsignedInteger64() == std::numeric_limits< uint64_t >::max(); }, [] (const Variant & v) { return v.asUnsignedInteger64() == 0; }},
			{Type::Float, "Float", Variant{0.1F}, [] (const Variant & v) { return v.asFloat() == 0.1F; }, [] (const Variant & v) { return v.asFloat() == 0.0F; }},
			{Type::Double, "Double", Variant{0.1}, [] (const Variant & v) { return v.asDouble() == 0.1; }, [] (const Variant & v) { return v.asDouble() == 0.0; }},
			{Type::LongDouble, "LongDouble", Variant{0.1L}, [] (const Variant & v) { return v.asLongDouble() == 0.1L; }, [] (const Variant & v) { return v.asLongDouble() == 0.0L; }},
			{Type::Boolean, "Boolean", Variant{true}, [] (const Variant & v) { return v.asBool(); }, [] (const Variant & v) { return !v.asBool(); }},
			{Type::Vector2Float, "Vector2Float", Variant{Vector2{1, -2}}, [] (const Variant & v) { return v.asVector2Float() == Vector2{1, -2}; }, [] (const Variant & v) { return v.asVector2Float() == Vector2{0, 0}; }},
			{Type::Vector3Float, "Vector3Float", Variant{Vector3{1, 2, 3}}, [] (const Variant & v) { return v.asVector3Float() == Vector3{1, 2, 3}; }, [] (const Variant & v) { return v.asVector3Float() == Vector3{0, 0, 0}; }},
			{Type::Vector4Float, "Vector4Float", Variant{Vector4{1, 2, 3, 4}}, [] (const Variant & v) { return v.asVector4Float() == Vector4{1, 2, 3, 4}; }, [] (const Variant & v) { return v.asVector4Float() == Vector4{0, 0, 0, 0}; }},
			{Type::Matrix2Float, "Matrix2Float", Variant{Matrix2{std::array< float, 4 >{1, 2, 3, 4}}}, [] (const Variant & v) { return v.asMatrix2Float() == Matrix2{std::array< float, 4 >{1, 2, 3, 4}}; }, [] (const Variant & v) { return v.asMatrix2Float() == Matrix2{std::array< float, 4 >{1, 0, 0, 1}}; }},
			{Type::Matrix3Float, "Matrix3Float", Variant{Matrix3{std::array< float, 9 >{1, 2, 3, 4, 5, 6, 7, 8, 9}}}, [] (const Variant & v) { return v.asMatrix3Float() == Matrix3{std::array< float, 9 >{1, 2, 3, 4, 5, 6, 7, 8, 9}}; }, [] (const Variant & v) { return v.asMatrix3Float() == Matrix3{std::array< float, 9 >{1, 0, 0, 0, 1, 0, 0, 0, 1}}; }},
			{Type::Matrix4Float, "Matrix4Float", Variant{sampleMatrix4()}, [] (const Variant & v) { return v.asMatrix4Float() == sampleMatrix4(); }, [] (const Variant & v) { return v.asMatrix4Float() == Matrix4{std::array< float, 16 >{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}}; }},
			{Type::CartesianFrameFloat, "CartesianFrameFloat", Variant{frame}, [frame] (const Variant & v) { return sameFrame(v.asCartesianFrameFloat(), frame); },
				[] (const Variant & v) { return sameFrame(v.asCartesianFrameFloat(), Frame{Vector3{0, 0, 0}, Vector3{0, 1, 0}, Vector3{0, 0, 1}, Vector3{1, 1, 1}}); }},
			{Type::Color, "Color", Variant{Color{0.25F, 0.5F, 0.75F, 0.5F}}, [] (const Variant & v) { return v.asColor() == Color{0.25F, 0.5F, 0.75F, 0.5F}; }, [] (const Variant & v) { return v.asColor() == Color{0, 0, 0, 1}; }},
		};
	}

	// A new stream for each call keeps the formatting left by one value from changing the text of
	// the next.
	std::string
	printed (const Variant & variant)
	{
		std::ostringstream stream;
		stream << variant;

		return stream.str();
	}

	// Prints a value with its own stream operator. It gives the expected text for the larger
	// types, so their tests compare the two outputs and do not fix the layout.
	template< typename value_t >
	std::string
	printedDirectly (const value_t & value)
	{
		std::ostringstream stream;
		stream << value;

		return stream.str();
	}
}

TEST(VariantTest, DefaultHoldsNull)
{
	const Variant variant;

	EXPECT_EQ(variant.type(), Type::Null);
	EXPECT_STREQ(Variant::to_cstring(variant.type()), "Null");
}

TEST(VariantTest, EachKindKeepsItsValueAndReadsBackWithoutMessage)
{
	// The capture spans the whole loop, so a message from any read, copy or assignment shows up in
	// the final check.
	const Ovl::Tests::CapturedLog log;

	for ( const auto & kind : allKinds() )
	{
		SCOPED_TRACE(kind.name);

		EXPECT_EQ(kind.sample.type(), kind.type);
		EXPECT_STREQ(Variant::to_cstring(kind.type), kind.name);
		EXPECT_TRUE(kind.readsSample(kind.sample));

		/* Copies and assignments carry both the kind and the value. */
		const Variant copy{kind.sample};
		EXPECT_EQ(copy.type(), kind.type);
		EXPECT_TRUE(kind.readsSample(copy));

		// The target starts as another value, so assignment has to replace what was there. For
		// most entries the kind changes too; for Integer8 only the value does, from 1 to -7.
		Variant assigned{int8_t{1}};
		assigned = kind.sample;
		EXPECT_EQ(assigned.type(), kind.type);
		EXPECT_TRUE(kind.readsSample(assigned));
	}

	EXPECT_EQ(log.size(), 0U);
}

// Tries each of the 20 accessors on the 20 holders of another kind, 400 refused reads in all.
TEST(VariantTest, EveryOtherKindIsRefusedWithOneMessageAndTheNeutralValue)
{
	const auto kinds = allKinds();
	// Null is added by hand because the table has no entry for it: it has no value and no
	// accessor.
	std::vector< Variant > holders{Variant{}};

	for ( const auto & kind : kinds )
	{
		holders.push_back(kind.sample);
	}

	for ( const auto & reader : kinds )
	{
		for ( const auto & holder : holders )
		{
			// The matching kind would succeed without a message, and the previous test covers it.
			if ( holder.type() == reader.type )
			{
				continue;
			}

			SCOPED_TRACE(std::string{reader.name} + " of " + Variant::to_cstring(holder.type()));

			// A new capture for each pair keeps earlier errors out of the count.
			const Ovl::Tests::CapturedLog log;

			// The check calls the accessor once. A second call inside it would log a second error
			// and break the count below.
			EXPECT_TRUE(reader.readsNeutral(holder));
			// The size and the count together mean that the expected error is the only message.
			ASSERT_EQ(log.size(), 1U);
			EXPECT_EQ(log.count(Severity::Error, "Variant", mismatch(reader.name, Variant::to_cstring(holder.type()))), 1U);
		}
	}
}

// These pairs are the ones where C++ itself would convert, or where the values have a similar
// shape. The variant must refuse them all the same, even where nothing would be lost, as from
// Integer32 to Integer64.
TEST(VariantTest, NoConversionBetweenNearbyKinds)
{
	struct Case
	{
		const char * label;
		Variant variant;
		std::function< bool (const Variant &) > readIsNeutral;
		std::string message;
	};

	// The held values are not neutral ones: if 42 were converted to Integer64, the read would give
	// 42 and the check for 0 would fail. A default Matrix3 is the identity, the same neutral value
	// as in the table.
	const std::vector< Case > cases{
		{"Integer32 as Integer64", Variant{42}, [] (const Variant & v) { return v.asInteger64() == 0; }, mismatch("Integer64", "Integer32")},
		{"Integer32 as Float", Variant{42}, [] (const Variant & v) { return v.asFloat() == 0.0F; }, mismatch("Float", "Integer32")},
		{"Float as Double", Variant{1.5F}, [] (const Variant & v) { return v.asDouble() == 0.0; }, mismatch("Double", "Float")},
		{"Double as LongDouble", Variant{1.5}, [] (const Variant & v) { return v.asLongDouble() == 0.0L; }, mismatch("LongDouble", "Double")},
		{"UnsignedInteger8 as Integer8", Variant{uint8_t{5}}, [] (const Variant & v) { return v.asInteger8() == 0; }, mismatch("Integer8", "UnsignedInteger8")},
		{"Integer32 as Boolean", Variant{1}, [] (const Variant & v) { return !v.asBool(); }, mismatch("Boolean", "Integer32")},
		{"Null as Float", Variant{}, [] (const Variant & v) { return v.asFloat() == 0.0F; }, mismatch("Float", "Null")},
		{"Matrix4Float as Matrix3Float", Variant{sampleMatrix4()}, [] (const Variant & v) { return v.asMatrix3Float() == Matrix3{}; }, mismatch("Matrix3Float", "Matrix4Float")},
		{"Vector4Float as Color", Variant{Vector4{1, 1, 1, 1}}, [] (const Variant & v) { return v.asColor() == Color{0, 0, 0, 1}; }, mismatch("Color", "Vector4Float")},
		{"Boolean as Color", Variant{true}, [] (const Variant & v) { return v.asColor() == Color{0, 0, 0, 1}; }, mismatch("Color", "Boolean")},
	};

	for ( const auto & testCase : cases )
	{
		SCOPED_TRACE(testCase.label);

		const Ovl::Tests::CapturedLog log;

		EXPECT_TRUE(testCase.readIsNeutral(testCase.variant));
		EXPECT_EQ(log.count(Severity::Error, "Variant", testCase.message), 1U);
		EXPECT_EQ(log.size(), 1U);
	}
}

TEST(VariantTest, OtherSpellingsOfTheHeldTypesGiveTheirKinds)
{
	EXPECT_EQ(Variant{short{-3}}.type(), Type::Integer16);
	EXPECT_EQ(Variant{3}.type(), Type::Integer32);
	EXPECT_EQ(Variant{3U}.type(), Type::UnsignedInteger32);
	// The types long and long long are distinct even where both have 64 bits, and int64_t can be
	// an alias of only one of them. Both spellings must still give Integer64.
	EXPECT_EQ(Variant{3L}.type(), Type::Integer64);
	EXPECT_EQ(Variant{-3LL}.type(), Type::Integer64);
	EXPECT_EQ(Variant{3ULL}.type(), Type::UnsignedInteger64);
	// The sign has to survive as well as the kind.
	EXPECT_EQ(Variant{-3LL}.asInteger64(), -3);
	EXPECT_EQ(Variant{3.0}.type(), Type::Double);
	EXPECT_EQ(Variant{3.0F}.type(), Type::Float);

	/* A plain char would silently become a number of some width. */
	static_assert(!std::is_constructible_v< Variant, char >);
	// A pointer converts to bool by a standard conversion, so without this rule a string literal
	// could end up held as true.
	static_assert(!std::is_constructible_v< Variant, const char * >);
}

TEST(VariantTest, AsWithoutARequestedNameStillReports)
{
	const Ovl::Tests::CapturedLog log;

	// The name passed in is used for the message. A null one is printed as empty, while the
	// neutral value is returned as usual.
	EXPECT_EQ(Variant{}.as< float >(nullptr), 0.0F);
	EXPECT_EQ(log.count(Severity::Error, "Variant", "requested '' but the variant holds 'Null'."), 1U);
}

TEST(VariantTest, NamesOutsideTheTableAreNull)
{
	// A cast can bring in a number that matches no enumerator, up to the largest 8-bit value, and
	// the lookup must still return a usable string.
	for ( const unsigned int value : {21U, 22U, 128U, 255U} )
	{
		EXPECT_STREQ(Variant::to_cstring(static_cast< Type >(value)), "Null") << value;
	}
}

TEST(VariantTest, PrintsEachKind)
{
	const Frame frame{Vector3{1, 2, 3}, Vector3{1, 0, 0}, Vector3{0, 1, 0}, Vector3{2, 2, 2}};

	struct Case
	{
		Variant variant;
		std::string expected;
	};

	// The 8-bit integers must print as numbers: 65 gives "65" and not the letter "A". The limits
	// of the 64-bit types would show a detour through a narrower or signed type. A color built
	// from three components gets an alpha of 1.
	const std::vector< Case > cases{
		{Variant{}, "Null"},
		{Variant{int8_t{65}}, "65"},
		{Variant{int8_t{-128}}, "-128"},
		{Variant{uint8_t{65}}, "65"},
		{Variant{uint8_t{255}}, "255"},
		{Variant{int16_t{-300}}, "-300"},
		{Variant{uint16_t{65535}}, "65535"},
		{Variant{int32_t{-70000}}, "-70000"},
		{Variant{uint32_t{4294967295U}}, "4294967295"},
		{Variant{std::numeric_limits< int64_t >::min()}, "-9223372036854775808"},
		{Variant{std::numeric_limits< uint64_t >::max()}, "18446744073709551615"},
		{Variant{1.5F}, "1.5"},
		{Variant{0.1}, "0.1"},
		{Variant{2.25L}, "2.25"},
		{Variant{true}, "1"},
		{Variant{false}, "0"},
		{Variant{Vector2{1, -2}}, "Vector2([      1.00000000,      -2.00000000])"},
		{Variant{Vector3{1, 2, 3}}, printedDirectly(Vector3{1, 2, 3})},
		{Variant{Vector4{1, 2, 3, 4}}, printedDirectly(Vector4{1, 2, 3, 4})},
		{Variant{Matrix2{}}, printedDirectly(Matrix2{})},
		{Variant{Matrix3{}}, printedDirectly(Matrix3{})},
		{Variant{sampleMatrix4()}, printedDirectly(sampleMatrix4())},
		{Variant{frame}, printedDirectly(frame)},
		{Variant{Color{1, 0.5F, 0}}, "Color(1.0000, 0.5000, 0.0000, 1.0000)"},
	};

	for ( const auto & testCase : cases )
	{
		SCOPED_TRACE(Variant::to_cstring(testCase.variant.type()));

		EXPECT_EQ(printed(testCase.variant), testCase.expected);
	}
}

// Printing neither resets nor restores the stream's formatting, so one variant can change how the
// next one looks.
TEST(VariantTest, PrintingFollowsAndChainsTheStreamState)
{
	std::ostringstream stream;

	/* The vector leaves fixed notation with 8 decimals on the stream; the float after it follows. */
	stream << Variant{Vector2{0.5F, 0}} << ' ' << Variant{1.5F} << ' ' << std::boolalpha << Variant{true} << ' ' << Variant{int8_t{7}};

	// The float prints as 1.50000000 and not as 1.5 because of the state the vector left behind.
	// The integer keeps its plain "7", since fixed notation and precision do not apply to
	// integers.
	EXPECT_EQ(stream.str(), "Vector2([      0.50000000,       0.00000000]) 1.50000000 true 7");
	// The settings are still on the stream after the last value, so a caller who needs others must
	// set them again.
	EXPECT_EQ(stream.precision(), 8);
	EXPECT_TRUE((stream.flags() & std::ios_base::fixed) != 0);
}

TEST(VariantTest, ValuesReadFromJsonKeepTheirKind)
{
	// The tint has components outside the range 0 to 1 and no alpha, to show what the reader makes
	// of them before the variant stores the color.
	const auto root = Ovl::Base::FastJSON::getRootFromString(R"({"Scale":1.5,"Visible":true,"Offset":[1,2,3],"Tint":[2,-1,0.5]})", 16, false);
	// The root is dereferenced below, so the test has to stop here if parsing failed.
	ASSERT_TRUE(root.has_value());

	const auto scale = Ovl::Base::FastJSON::getValue< float >(*root, "Scale");
	const auto visible = Ovl::Base::FastJSON::getValue< bool >(*root, "Visible");
	const auto offset = Ovl::Base::FastJSON::getValue< Vector3 >(*root, "Offset");
	const auto tint = Ovl::Base::FastJSON::getValue< Color >(*root, "Tint");
	ASSERT_TRUE(scale && visible && offset && tint);

	// The capture begins after the JSON reads, so it covers the variants alone.
	const Ovl::Tests::CapturedLog log;

	const Variant scaleVariant{*scale};
	const Variant visibleVariant{*visible};
	const Variant offsetVariant{*offset};
	const Variant tintVariant{*tint};

	EXPECT_EQ(scaleVariant.type(), Type::Float);
	EXPECT_EQ(scaleVariant.asFloat(), 1.5F);
	EXPECT_EQ(visibleVariant.type(), Type::Boolean);
	EXPECT_TRUE(visibleVariant.asBool());
	EXPECT_EQ(offsetVariant.type(), Type::Vector3Float);
	EXPECT_EQ(offsetVariant.asVector3Float(), (Vector3{1, 2, 3}));
	EXPECT_EQ(tintVariant.type(), Type::Color);
	// The reader has clamped 2 to 1 and -1 to 0, kept 0.5 and filled in an alpha of 1.
	EXPECT_EQ(tintVariant.asColor(), (Color{1, 0, 0.5F, 1}));
	// This check has to come before the refused read below, which adds a message to the same log.
	EXPECT_EQ(log.size(), 0U);

	/* A float read from JSON is still refused as a double. */
	EXPECT_EQ(scaleVariant.asDouble(), 0.0);
	EXPECT_EQ(log.count(Severity::Error, "Variant", mismatch("Double", "Float")), 1U);
}
