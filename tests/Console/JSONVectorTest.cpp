#include <gtest/gtest.h>

#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "Console/JSONVector.hpp"

using Ovl::Base::Math::Vector;

/* Nine significant digits for each finite component, null for the others, and the stream left as it was. */
TEST(JSONVectorTest, ComponentsAreWrittenWithNineDigitsAndNonFiniteOnesAsNull)
{
	constexpr float Infinity = std::numeric_limits< float >::infinity();

	struct Case
	{
		Vector< 3, float > vector;
		const char * text;
	};

	const std::vector< Case > cases{
		{{1.0F, 0.5F, 2.0F}, "[1,0.5,2]"},
		{{0.1F, 1.5F, -0.0F}, "[0.100000001,1.5,-0]"},
		{{123456789.0F, 1e-7F, -3.25F}, "[123456792,1.00000001e-07,-3.25]"},
		{{std::numeric_limits< float >::quiet_NaN(), Infinity, -Infinity}, "[null,null,null]"},
	};

	for ( const auto & [vector, text] : cases )
	{
		std::ostringstream stream;
		stream.precision(3);
		Ovl::Console::writeJSONVector(stream, vector);
		EXPECT_EQ(stream.str(), text);
		EXPECT_EQ(stream.precision(), 3);
	}
}
