#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Graphics/GPUTimingsTable.hpp"

namespace Ovl::Graphics
{
	using Timing = Vulkan::GPUProfiling::Timing;

	/* The table's layout: the columns line up after 42 characters up to depth 20; deeper scopes keep indenting with an
	 * unpadded name; a name longer than its field pushes its own columns only. */
	TEST(GPUTimingsTable, TheColumnsLineUpUpToDepthTwenty)
	{
		const std::vector< Timing > timings{
			{"Frame", 1.25F, 1.5F, 2.0F, 12, 0},
			{"Shadows", 0.0625F, 0.125F, 10.5F, 3, 1},
			{"Deep", 0.001F, 0.0F, 123.456F, 1, 20},
			{"Deeper", 0.5F, 0.5F, 0.5F, 7, 25},
			{std::string(45, 'n'), 0.0F, 0.0F, 0.0F, 0, 0},
		};

		const auto text = formatGPUTimings(timings);
		const std::string expected =
			"GPU timings (ms):\n"
			"  Frame                                    last 1.250    avg 1.500    max 2.000    samples 12\n"
			"    Shadows                                last 0.062    avg 0.125    max 10.500   samples 3\n"
			"                                          Deep last 0.001    avg 0.000    max 123.456  samples 1\n" +
			std::string(52, ' ') + "Deeper last 0.500    avg 0.500    max 0.500    samples 7\n"
			"  " + std::string(45, 'n') + " last 0.000    avg 0.000    max 0.000    samples 0\n";
		EXPECT_EQ(text, expected);

		EXPECT_EQ(formatGPUTimings({}), "GPU timings (ms):\n");
	}
}
