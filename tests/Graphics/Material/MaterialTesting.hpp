#pragma once

#include <string>

#include <gtest/gtest.h>
#include <json/value.h>

#include "Base/FastJSON.hpp"

namespace Ovl::Tests
{
	/** @brief A JSON text written by a material test (a description, a "Data" object); null, with a failure, when it does not parse. */
	inline
	Json::Value
	parseJSON (const std::string & text)
	{
		const auto root = Base::FastJSON::getRootFromString(text, 64, false);
		EXPECT_TRUE(root.has_value()) << text;

		return root.value_or(Json::Value{});
	}
}
