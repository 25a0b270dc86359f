/*
 * Runs a table of stored values through the two functions that read the mip level setting, one as
 * an integer count and one as the sampler's float limit. Each case gets new services, stores its
 * value, then compares both results and requires that reading left no trace message.
 */
#include <gtest/gtest.h>

#include <functional>

#include "Base/Version.hpp"
#include "Graphics/TextureResource/Abstract.hpp"
#include "Identification.hpp"
#include "Settings.hpp"
#include "Support/PrimaryServicesTesting.hpp"
#include "Support/TraceCapture.hpp"

using namespace Ovl::Graphics::TextureResource;

/* The image count and the samplers' level of detail read one key: whichever wrote it first, both read it, and say nothing. */
TEST(MipMappingSettingTest, TheCountAndTheLevelOfDetailReadTheSameValue)
{
	constexpr auto Key{"Core/Graphics/Texture/MipMappingLevels"};

	// A stored 2.5 is cut to 2 as a count but kept whole as a limit. Zero and -3 both lift the
	// limit to 1000, yet give counts of 0 and 1.
	const struct
	{
		const char * label;
		std::function< void (Ovl::Settings &) > store;
		uint32_t count;
		float maxLod;
	} cases[] = {
		{"written by the samplers", [] (Ovl::Settings & settings) { settings.set(Key, 4.0F); }, 4, 4.0F},
		{"written as a count", [] (Ovl::Settings & settings) { settings.set(Key, 6U); }, 6, 6.0F},
		{"a fraction of a level", [] (Ovl::Settings & settings) { settings.set(Key, 2.5); }, 2, 2.5F},
		{"zero: every level", [] (Ovl::Settings & settings) { settings.set(Key, 0U); }, 0, 1000.0F},
		{"negative", [] (Ovl::Settings & settings) { settings.set(Key, -3); }, 1, 1000.0F},
		{"absent", [] (Ovl::Settings &) { }, 1, 1.0F},
	};

	for ( const auto & testCase : cases )
	{
		Ovl::Tests::PrimaryServicesHarness services{Ovl::Identification{"MipMappingSettingTest", Ovl::Base::Version{1, 0, 0}, "Ovalis", "ovalis.example"}, {}};
		auto & settings = services.settings();
		testCase.store(settings);
		// Capturing starts after the store, so only messages from the reads count.
		const Ovl::Tests::TraceCapture traces;

		EXPECT_EQ(mipMappingLevelsSetting(settings), testCase.count) << testCase.label;
		EXPECT_EQ(maxLodSetting(settings), testCase.maxLod) << testCase.label;
		// Read again to show that the float read did not disturb the stored value.
		EXPECT_EQ(mipMappingLevelsSetting(settings), testCase.count) << testCase.label;
		EXPECT_TRUE(traces.entries().empty()) << testCase.label << ": " << (traces.entries().empty() ? "" : traces.entries().front().message);
	}
}
